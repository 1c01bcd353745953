#include "window/inspector/JobInspectorHeading.h"

#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/WrappingRow.h"
#include "viewblocks/panels/InspectorText.h"
#include "window/inspector/InspectorLookups.h"
#include "window/inspector/JobInspectorMetadata.h"
#include "window/inspector/JobTaskActions.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int tileSide = 46;
constexpr int glyphSide = 40;
constexpr qreal tileRadius = 11;
constexpr qreal tileSymbolPoints = 23;
constexpr qreal badgePoints = 11.5;
constexpr qreal badgeSymbolPoints = 12;
constexpr qreal badgeSymbolGap = 4;
constexpr int badgeInsetH = 11;
constexpr int badgeInsetV = 7;
constexpr int titleLines = 3;

QString officeSymbol()
{
    return QStringLiteral("building.2");
}

QString questionSymbol()
{
    return QStringLiteral("questionmark.bubble");
}

QString closeSymbol()
{
    return QStringLiteral("xmark");
}

} // namespace

// The agent's figure, or the office building when the task has no agent, on a faint plate.
class JobInspectorHeading::IdentityTile : public QWidget {
public:
    explicit IdentityTile(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"identityTile"_s);
        setFixedSize(tileSide, tileSide);
        glyph_ = new AgentGlyph(glyphSide, std::nullopt, this);
        glyph_->move((tileSide - glyphSide) / 2, (tileSide - glyphSide) / 2);
    }

    void setDesk(const Desk* desk)
    {
        glyph_->setVisible(desk != nullptr);
        if (desk)
            glyph_->setAgent(*desk, OfficeColors::mint());
        update();
    }

    AgentGlyph* glyph() const { return glyph_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), tileRadius, tileRadius);
        painter.fillPath(plate, OfficeColors::withAlpha(Qt::white, 0.035));
        if (glyph_->isVisibleTo(this))
            return;
        const QPointF corner = QRectF(rect()).center() - QPointF(tileSymbolPoints / 2, tileSymbolPoints / 2);
        painter.drawPixmap(corner,
                           OfficeIcons::pixmap(officeSymbol(), OfficeColors::mint(), tileSymbolPoints, devicePixelRatioF()));
    }

private:
    AgentGlyph* glyph_ = nullptr;
};

// The status's symbol and words in its colour, on a faint capsule of the same colour.
class JobInspectorHeading::StatusBadge : public QWidget {
public:
    explicit StatusBadge(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"jobStatus"_s);
        setFont(OfficeFonts::system(badgePoints, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setBadge(const Badge& badge)
    {
        // Every refresh of the sheet comes here; only new words change the badge's size.
        if (badge == badge_)
            return;
        const bool resized = badge.text != badge_.text;
        badge_ = badge;
        setAccessibleName(badge.text);
        if (resized)
            updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        const qreal width = badgeSymbolPoints + badgeSymbolGap + metrics.horizontalAdvance(badge_.text);
        return QSize(qCeil(width) + 2 * badgeInsetH, qCeil(std::max(metrics.height(), badgeSymbolPoints)) + 2 * badgeInsetV);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(rect());
        QPainterPath capsule;
        capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
        painter.fillPath(capsule, OfficeColors::withAlpha(badge_.colour, 0.08));
        const QRectF label = body.adjusted(badgeInsetH, badgeInsetV, -badgeInsetH, -badgeInsetV);
        painter.drawPixmap(QPointF(label.left(), label.center().y() - badgeSymbolPoints / 2),
                           OfficeIcons::pixmap(badge_.symbol, badge_.colour, badgeSymbolPoints, devicePixelRatioF()));
        painter.setPen(badge_.colour);
        painter.setFont(font());
        painter.drawText(label.adjusted(badgeSymbolPoints + badgeSymbolGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         badge_.text);
    }

private:
    Badge badge_;
};

JobInspectorHeading::Badge JobInspectorHeading::badge(JobStatus status, bool waitingForAnswer)
{
    const QColor colour = kit::statusColour(status);
    if (waitingForAnswer)
        return {tr("Answer needed"), questionSymbol(), colour};
    return {statusLabel(status), kit::statusSymbol(status), colour};
}

JobInspectorHeading::JobInspectorHeading(OfficeStore& store, const Job& job, std::function<void()> close,
                                         std::function<void()> handoff, QWidget* parent)
    : QWidget(parent), store_(&store), close_(std::move(close))
{
    setObjectName(u"jobInspectorHeading"_s);
    auto* band = new QVBoxLayout(this);
    band->setContentsMargins(26, 21, 26, 21);
    band->setSpacing(17);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    tile_ = new IdentityTile(this);
    identity->addWidget(tile_, 0, Qt::AlignVCenter);
    auto* who = new QVBoxLayout;
    who->setSpacing(4);
    name_ = new ElidedLabel(OfficeFonts::system(14, QFont::DemiBold), QColor(), this);
    name_->setObjectName(u"agentName"_s);
    who->addWidget(name_);
    created_ = new ElidedLabel(OfficeFonts::system(11), QColor(), this);
    created_->setObjectName(u"jobCreated"_s);
    who->addWidget(created_);
    identity->addLayout(who, 1);
    identity->addSpacing(12);
    status_ = new StatusBadge(this);
    identity->addWidget(status_, 0, Qt::AlignVCenter);
    closeButton_ = new OfficeQuietButton(QString(), true, this);
    closeButton_->setObjectName(u"closeTask"_s);
    closeButton_->setSymbol(closeSymbol());
    // The symbol alone, in an 18-point square.
    closeButton_->setLabelPadding(3, 1);
    closeButton_->setAccessibleName(tr("Close task"));
    closeButton_->setToolTip(tr("Close task · Esc"));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (close_)
            close_();
    });
    identity->addWidget(closeButton_, 0, Qt::AlignVCenter);
    band->addLayout(identity);

    // Escape leaves the sheet while it is the active window; a sheet opened over it takes Escape
    // for itself.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, closeButton_, &QAbstractButton::click);

    title_ = new QLabel(this);
    title_->setObjectName(u"jobTitle"_s);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    title_->setCursor(Qt::IBeamCursor);
    title_->setMinimumWidth(1);
    QFont titleFont = OfficeFonts::system(23, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.45);
    title_->setFont(titleFont);
    title_->setMaximumHeight(titleLines * QFontMetrics(titleFont).lineSpacing());
    band->addWidget(title_);

    details_ = new WrappingRow(this);
    details_->setObjectName(u"metadataAndActions"_s);
    QBoxLayout* details = details_->row();
    details->setSpacing(12);
    metadata_ = new JobInspectorMetadata(store, job, details_);
    details->addWidget(metadata_, 0, Qt::AlignVCenter);
    details->addStretch(1);
    actions_ = new JobTaskActions(store, job, std::move(handoff), details_);
    details->addWidget(actions_, 0, Qt::AlignVCenter);
    connect(actions_, &JobTaskActions::editRequested, this, &JobInspectorHeading::editRequested);
    connect(actions_, &JobTaskActions::steerRequested, this, &JobInspectorHeading::steerRequested);
    band->addWidget(details_);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { applyColours(); });
    refresh(job);
}

QAbstractButton* JobInspectorHeading::closeButton() const
{
    return closeButton_;
}

bool JobInspectorHeading::actionsBelowLabels() const
{
    return details_->stacked();
}

void JobInspectorHeading::refresh(const Job& job)
{
    job_ = job;
    if (!store_)
        return;
    const OfficeStore& store = *store_;
    name_->setText(inspector::agentName(store, job));
    created_->setText(inspector::shortDayAndTime(job.created));
    badge_ = badge(job.status, inspector::waitingForAnswer(store, job.id));
    title_->setText(job.title);
    title_->setToolTip(job.title);
    metadata_->refresh(job);
    actions_->refresh(job);
    applyColours();
}

void JobInspectorHeading::applyColours()
{
    const Desk* desk = store_ ? store_->desk(job_.deskID) : nullptr;
    tile_->setDesk(desk);
    OfficeColors::setTextColour(created_, OfficeColors::muted());
    // The status colours are the theme's too.
    badge_.colour = kit::statusColour(job_.status);
    status_->setBadge(badge_);
}

void JobInspectorHeading::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OfficeColors::withAlpha(OfficeColors::rail(), 0.75));
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobInspectorHeading.cpp"
