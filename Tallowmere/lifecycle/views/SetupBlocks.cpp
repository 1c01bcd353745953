#include "lifecycle/views/SetupBlocks.h"

#include "accounts/AccountStatus.h"
#include "lifecycle/views/SetupPageParts.h"

#include "accounts/Providers.h"
#include "lifecycle/CompanySetup.h"
#include "platform/MotionPreference.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor-art/OfficeIsometricRoomArt.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace lifecycle {

OfficeStyle selectedStyle(const OfficeStore& store, const CompanySetupDraft& draft)
{
    if (draft.officeStyle)
        return *draft.officeStyle;
    const QList<Office>& offices = store.state().offices;
    const auto office = std::ranges::find(offices, draft.officeID, &Office::id);
    if (office != offices.end() && office->officeStyle)
        return *office->officeStyle;
    return OfficeStyle::automatic;
}

QString effectiveModel(const OfficeStore& store, const CompanySetupDraft& draft)
{
    // An explicit choice always wins, even one that only looks empty.
    if (!draft.model.isEmpty())
        return draft.model;
    if (const auto recommendation = accounts::directorModelRecommendation(store, draft.provider))
        return recommendation->model.id;
    return {};
}

std::optional<AvailableModel> catalogueEntry(const OfficeStore& store, const CompanySetupDraft& draft)
{
    const QString model = effectiveModel(store, draft);
    const QList<AvailableModel> catalogue = accounts::status(store).modelCatalogs().value(draft.provider);
    const auto found = std::ranges::find(catalogue, model, &AvailableModel::id);
    if (found == catalogue.end())
        return std::nullopt;
    return *found;
}

Desk previewDirector(const OfficeStore& store, const CompanySetupDraft& draft)
{
    Desk desk;
    if (const Desk* lead = coordinator(store, draft.officeID)) {
        desk = *lead;
    } else {
        desk.id = draft.id;
        desk.officeID = draft.officeID;
        desk.access = Access::review;
        desk.kind = DeskKind::coordinator;
    }
    desk.name = draft.leadName.isEmpty() ? u"Your director"_s : draft.leadName;
    desk.provider = draft.provider;
    desk.model = effectiveModel(store, draft);
    return desk;
}

} // namespace lifecycle

namespace {

constexpr int hoverMilliseconds = 120;
constexpr int pressMilliseconds = 80;

// Draws the button and everything in it a little brighter and at a lower opacity, as its look
// asks; at rest it draws it untouched.
class SetupCardLook : public QGraphicsEffect {
public:
    explicit SetupCardLook(const SetupCardButton* button) : QGraphicsEffect(nullptr), button_(button) {}

protected:
    void draw(QPainter* painter) override
    {
        const qreal brightness = button_->brightness();
        const qreal opacity = button_->opacity();
        if (brightness <= 0 && opacity >= 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (brightness > 0) {
            QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Adds the same amount to every colour channel, in premultiplied form.
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = line[x];
                    const int alpha = qAlpha(pixel);
                    const int lift = qRound(brightness * alpha);
                    line[x] = qRgba(std::min(qRed(pixel) + lift, alpha), std::min(qGreen(pixel) + lift, alpha),
                                    std::min(qBlue(pixel) + lift, alpha), alpha);
                }
            }
            source = QPixmap::fromImage(image);
        }
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        painter->drawPixmap(offset, source);
        painter->restore();
    }

private:
    const SetupCardButton* button_;
};

} // namespace

SetupCardButton::SetupCardButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    OfficeColors::setTextColour(this, labelColour());
    setGraphicsEffect(new SetupCardLook(this));

    const auto makeAnimation = [this](int milliseconds, qreal* progress) {
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(milliseconds);
        animation->setEasingCurve(QEasingCurve::OutQuad);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, progress](const QVariant& value) {
            *progress = value.toReal();
            if (graphicsEffect())
                graphicsEffect()->update();
            update();
        });
        return animation;
    };
    hoverAnimation_ = makeAnimation(hoverMilliseconds, &hoverProgress_);
    pressAnimation_ = makeAnimation(pressMilliseconds, &pressProgress_);
    connect(this, &QAbstractButton::pressed, this, &SetupCardButton::followState);
    connect(this, &QAbstractButton::released, this, &SetupCardButton::followState);
    connect(&MotionPreference::shared(), &MotionPreference::reduceMotionChanged, this, [this](bool reduce) {
        if (!reduce)
            return;
        for (QVariantAnimation* animation : {hoverAnimation_, pressAnimation_})
            if (animation->state() == QAbstractAnimation::Running)
                animation->setCurrentTime(animation->duration());
    });
}

QColor SetupCardButton::labelColour()
{
    return QColor(232, 230, 223);
}

void SetupCardButton::followState()
{
    moveLook(hoverAnimation_, hoverProgress_, hovered_ && isEnabled());
    moveLook(pressAnimation_, pressProgress_, isDown() && isEnabled());
}

void SetupCardButton::moveLook(QVariantAnimation* animation, qreal& progress, bool on)
{
    const qreal target = on ? 1.0 : 0.0;
    const bool running = animation->state() == QAbstractAnimation::Running;
    if (running ? animation->endValue().toReal() == target : progress == target)
        return;
    animation->stop();
    // A disabled button drops its look at once, so that it never shows a hover it cannot answer.
    if (MotionPreference::shared().reduceMotion() || !isEnabled()) {
        progress = target;
        if (graphicsEffect())
            graphicsEffect()->update();
        update();
        return;
    }
    animation->setStartValue(progress);
    animation->setEndValue(target);
    animation->start();
}

void SetupCardButton::paintEvent(QPaintEvent*) {}

void SetupCardButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    followState();
    QAbstractButton::enterEvent(event);
}

void SetupCardButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    followState();
    QAbstractButton::leaveEvent(event);
}

void SetupCardButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        followState();
}

SetupField::SetupField(const QString& title, bool optional, QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(9);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(7);
    title_ = setupPage::label(u"fieldTitle"_s, title, OfficeFonts::system(11.5, QFont::DemiBold), this);
    labelRow->addWidget(title_, 0, Qt::AlignVCenter);
    if (optional) {
        optional_ = setupPage::label(u"optionalMark"_s, u"Optional"_s, OfficeFonts::system(10.5), this,
                                     OfficeColors::muted());
        labelRow->addWidget(optional_, 0, Qt::AlignVCenter);
    }
    labelRow->addStretch(1);
    column_->addLayout(labelRow);
}

void SetupField::addContent(QWidget* content)
{
    column_->addWidget(content);
}

void SetupField::addContent(QLayout* content)
{
    column_->addLayout(content);
}

namespace {

// The line between a disclosure's header and its content, inset at both ends.
class DisclosureLine : public QWidget {
public:
    explicit DisclosureLine(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(16, 0, std::max(0, width() - 32), 1), OfficeColors::line());
    }
};

} // namespace

SetupDisclosure::SetupDisclosure(const QString& title, const QString& subtitle, bool expanded, QWidget* parent)
    : QWidget(parent), expanded_(expanded)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new SetupCardButton(this);
    header_->setObjectName(u"disclosureHeader"_s);
    header_->setAccessibleName(title);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* label = new QHBoxLayout(header_);
    label->setContentsMargins(16, 16, 16, 16);
    label->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    auto* titleLabel = new QLabel(title, header_);
    titleLabel->setObjectName(u"disclosureTitle"_s);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(OfficeFonts::system(12.5, QFont::Medium));
    QLabel* subtitleLabel =
        setupPage::label(u"disclosureSubtitle"_s, subtitle, OfficeFonts::system(10.5), header_, OfficeColors::muted());
    subtitleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    label->addLayout(texts, 1);
    chevron_ = new QLabel(header_);
    chevron_->setObjectName(u"disclosureChevron"_s);
    label->addWidget(chevron_, 0, Qt::AlignVCenter);
    column->addWidget(header_);

    separator_ = new DisclosureLine(this);
    column->addWidget(separator_);
    content_ = new QWidget(this);
    content_->setObjectName(u"disclosureContent"_s);
    contentColumn_ = new QVBoxLayout(content_);
    contentColumn_->setContentsMargins(16, 16, 16, 16);
    contentColumn_->setSpacing(18);
    column->addWidget(content_);

    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    refresh();
}

void SetupDisclosure::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    refresh();
    Q_EMIT expandedChanged(expanded_);
}

QString SetupDisclosure::chevronSymbol() const
{
    return expanded_ ? u"chevron.up"_s : u"chevron.down"_s;
}

void SetupDisclosure::refresh()
{
    chevron_->setPixmap(OfficeIcons::pixmap(chevronSymbol(), OfficeColors::muted(), 10, devicePixelRatioF()));
    header_->setAccessibleDescription(expanded_ ? u"Expanded"_s : u"Collapsed"_s);
    separator_->setVisible(expanded_);
    content_->setVisible(expanded_);
}

void SetupDisclosure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    painter.fillPath(body, QColor::fromRgbF(1, 1, 1, 0.018f));
    painter.setPen(QPen(OfficeColors::withAlpha(OfficeColors::line(), 0.75), 1));
    painter.drawPath(body);
}

SetupSelectionMark::SetupSelectionMark(bool selected, QWidget* parent) : QLabel(parent), selected_(selected)
{
    setObjectName(u"selectionMark"_s);
    setFixedSize(15, 15);
    refresh();
}

void SetupSelectionMark::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    refresh();
}

QString SetupSelectionMark::symbol() const
{
    return selected_ ? u"checkmark.circle.fill"_s : u"circle"_s;
}

void SetupSelectionMark::refresh()
{
    const QColor colour = selected_ ? OfficeColors::mint() : OfficeColors::withAlpha(OfficeColors::muted(), 0.45);
    setPixmap(OfficeIcons::pixmap(symbol(), colour, 15, devicePixelRatioF()));
}

namespace {

// The room art's box for a floor of that world size: its width and depth side by side with the
// margins, and half of them plus the walls' height.
QSizeF artBox(const QSizeF& worldSize)
{
    const qreal span = worldSize.width() + worldSize.height();
    return {span + 80, span * 0.5 + 128 + 72};
}

} // namespace

SetupThemePreview::SetupThemePreview(OfficeStyle style, const Desk& director, const QString& company, QWidget* parent)
    : QWidget(parent), style_(style), director_(director), company_(company), plan_(style, {director}, std::nullopt)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SetupThemePreview::setPreview(OfficeStyle style, const Desk& director, const QString& company)
{
    if (style == style_ && director == director_ && company == company_)
        return;
    style_ = style;
    director_ = director;
    company_ = company;
    plan_ = OfficeFloorPlan(style, {director}, std::nullopt);
    update();
}

QRectF SetupThemePreview::placement(const QSizeF& offered, const QSizeF& worldSize)
{
    const QSizeF box = artBox(worldSize);
    const qreal scale = std::min(offered.width() / box.width(), offered.height() / box.height());
    const QSizeF scaled = box * std::max<qreal>(scale, 0);
    return {QPointF((offered.width() - scaled.width()) / 2, (offered.height() - scaled.height()) / 2), scaled};
}

QSize SetupThemePreview::sizeHint() const
{
    return artBox(plan_.worldSize).toSize() / 2;
}

void SetupThemePreview::paintEvent(QPaintEvent*)
{
    const QRectF area = placement();
    if (area.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(area.topLeft());
    const qreal scale = area.width() / artBox(plan_.worldSize).width();
    painter.scale(scale, scale);
    OfficeIsometricRoomArt::paint(painter, plan_, 0, company_);
}

} // namespace lnh
