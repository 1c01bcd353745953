#include "portfolio/views/PortfolioLabels.h"

#include "model/OfficeDrivers.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// Office names and their kinds are joined with a middle dot between spaces.
const QString separator = u" \u00b7 "_s;
// The fixed light steel blue of records from a remote office.
const QColor remoteColour(154, 184, 203);
// The pages' text, light on their dark surfaces.
const QColor lightText(236, 236, 236);

constexpr qreal tagTextSize = 10.5;
constexpr qreal tagDot = 4;
constexpr qreal tagGap = 5;
constexpr qreal tagPaddingH = 8;
constexpr qreal tagPaddingV = 5;

const Office* findOffice(const OfficeStore& store, const QUuid& id)
{
    const QList<Office>& offices = store.state().offices;
    const auto found = std::ranges::find(offices, id, &Office::id);
    return found == offices.end() ? nullptr : &*found;
}

QHBoxLayout* row(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* box = new QHBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

void showSymbol(QLabel& label, const QString& symbol, const QColor& colour, qreal points)
{
    label.setPixmap(OfficeIcons::pixmap(symbol, colour, points, label.devicePixelRatioF()));
}

// The place of a symbol before a text in `font` that may wrap: as high as its first line, beside it.
QLabel* symbolBeside(QBoxLayout& line, QWidget* owner, const QFont& font, qreal points)
{
    auto* symbol = new QLabel(owner);
    symbol->setObjectName(u"symbol"_s);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setFixedSize(qCeil(points), std::max(qCeil(points), QFontMetrics(font).height()));
    line.addWidget(symbol, 0, Qt::AlignTop);
    return symbol;
}

} // namespace

// ---- Status looks -------------------------------------------------------------------------------

PortfolioStatusLook PortfolioStatusLook::of(ProjectStatus status)
{
    switch (status) {
    case ProjectStatus::planned: return {u"Planned"_s, OfficeColors::muted()};
    case ProjectStatus::active: return {u"Active"_s, OfficeColors::mint()};
    case ProjectStatus::blocked: return {u"Blocked"_s, OfficeColors::orange()};
    case ProjectStatus::completed: return {u"Completed"_s, OfficeColors::green()};
    }
    return {u"Planned"_s, OfficeColors::muted()};
}

PortfolioStatusLook PortfolioStatusLook::of(ResultStatus status)
{
    switch (status) {
    case ResultStatus::draft: return {u"Draft"_s, OfficeColors::muted()};
    case ResultStatus::inReview: return {u"In review"_s, OfficeColors::mint()};
    case ResultStatus::changesRequested: return {u"Changes requested"_s, OfficeColors::orange()};
    case ResultStatus::approved: return {u"Approved"_s, OfficeColors::green()};
    }
    return {u"Draft"_s, OfficeColors::muted()};
}

// ---- Source label -------------------------------------------------------------------------------

QString PortfolioSourceLabel::localTitle(const std::optional<QUuid>& officeID, const OfficeStore& store)
{
    const Office* office = officeID ? findOffice(store, *officeID) : nullptr;
    if (!office || !office->isLocal()) {
        const QList<Office>& offices = store.state().offices;
        const auto local = std::ranges::find_if(offices, &Office::isLocal);
        office = local == offices.end() ? nullptr : &*local;
    }
    return u"Local"_s + separator + (office ? office->name : u"This computer"_s);
}

QString PortfolioSourceLabel::title(const QUuid& officeID, const OfficeStore& store)
{
    const Office* office = findOffice(store, officeID);
    if (!office)
        return u"Office unavailable"_s;
    if (office->driver == officeDriver::openClaw && office->openClaw && office->openClaw->leadName) {
        const QString lead = office->openClaw->leadName->trimmed();
        if (!lead.isEmpty())
            return office->name + separator + lead;
    }
    return office->name;
}

QString PortfolioSourceLabel::sourceTitle(const QUuid& officeID, const OfficeStore& store)
{
    QString kind = u"Remote"_s;
    if (findOffice(store, officeID))
        kind = portfolioSource::source(officeID, store.state().offices) == PortfolioSourceScope::tessik ? u"Tessik"_s
                                                                                                       : u"OpenClaw"_s;
    return kind + separator + title(officeID, store);
}

PortfolioSourceLabel::PortfolioSourceLabel(std::optional<QUuid> remoteOfficeID, OfficeStore& store,
                                           std::optional<QUuid> homeOfficeID, bool compact, QWidget* parent)
    : QWidget(parent), remoteOfficeID_(remoteOfficeID), store_(&store), homeOfficeID_(homeOfficeID), compact_(compact)
{
    setObjectName(u"sourceLabel"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QFont font = OfficeFonts::system(compact ? 10 : 11, QFont::Medium);
    QHBoxLayout* line = row(this, 5, compact ? QMargins() : QMargins(9, 6, 9, 6));
    symbol_ = symbolBeside(*line, this, font, compact ? 10 : 11);
    text_ = new SpacedLabel(font, QColor(), 0, this);
    text_->setObjectName(u"sourceText"_s);
    text_->setMaximumLines(2);
    line->addWidget(text_, 1);
    connect(&store, &OfficeStore::changed, this, [this] { refresh(); });

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &PortfolioSourceLabel::refresh);
    refresh();
}

QString PortfolioSourceLabel::text() const
{
    return text_->text();
}

QString PortfolioSourceLabel::symbol() const
{
    return remoteOfficeID_ ? u"network"_s : u"desktopcomputer"_s;
}

QColor PortfolioSourceLabel::colour() const
{
    return remoteOfficeID_ ? remoteColour : OfficeColors::muted();
}

void PortfolioSourceLabel::refresh()
{
    if (!store_)
        return;
    const QString shown = remoteOfficeID_ ? sourceTitle(*remoteOfficeID_, *store_) : localTitle(homeOfficeID_, *store_);
    text_->setText(shown);
    text_->setColour(colour());
    showSymbol(*symbol_, symbol(), colour(), compact_ ? 10 : 11);
    setAccessibleName(shown);
    updateGeometry();
}

void PortfolioSourceLabel::paintEvent(QPaintEvent*)
{
    if (compact_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, OfficeColors::withAlpha(Qt::white, 0.035));
}

// ---- Status tag ---------------------------------------------------------------------------------

PortfolioStatusTag::PortfolioStatusTag(const QString& title, const QColor& colour, QWidget* parent)
    : QWidget(parent), title_(title), colour_(colour)
{
    setObjectName(u"statusTag"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void PortfolioStatusTag::setLook(const QString& title, const QColor& colour)
{
    if (title == title_ && colour == colour_)
        return;
    title_ = title;
    colour_ = colour;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QFont PortfolioStatusTag::labelFont() const
{
    return OfficeFonts::sized(font(), tagTextSize, QFont::Medium);
}

QSize PortfolioStatusTag::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const qreal width = tagPaddingH + tagDot + tagGap + metrics.horizontalAdvance(title_) + tagPaddingH;
    const qreal height = tagPaddingV + std::max(metrics.height(), tagDot) + tagPaddingV;
    return {qCeil(width), qCeil(height)};
}

void PortfolioStatusTag::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, OfficeColors::withAlpha(colour_, 0.075));
    const qreal middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(tagPaddingH, middle - tagDot / 2, tagDot, tagDot));
    painter.setFont(labelFont());
    painter.setPen(colour_);
    const qreal textLeft = tagPaddingH + tagDot + tagGap;
    painter.drawText(QRectF(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title_);
}

// ---- Section ------------------------------------------------------------------------------------

PortfolioSection::PortfolioSection(const QString& title, std::optional<int> count, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content)
{
    setObjectName(u"portfolioSection"_s);
    QVBoxLayout* box = column(this, 12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    title_ = kit::textLabel(u"sectionTitle"_s, title, OfficeFonts::system(12, QFont::DemiBold), QColor(), this);
    heading->addWidget(title_, 0, Qt::AlignVCenter);
    QFont countFont = OfficeFonts::system(10);
    countFont.setStyleHint(QFont::Monospace);
    countFont.setFamilies({u"monospace"_s});
    count_ = kit::textLabel(u"sectionCount"_s, QString(), countFont, OfficeColors::muted(), this);
    heading->addWidget(count_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    box->addLayout(heading);
    if (content_) {
        content_->setParent(this);
        box->addWidget(content_);
    }
    setCount(count);
}

QString PortfolioSection::title() const
{
    return title_->text();
}

QString PortfolioSection::countText() const
{
    return count_->isHidden() ? QString() : count_->text();
}

void PortfolioSection::setCount(std::optional<int> count)
{
    count_->setText(count ? QString::number(*count) : QString());
    count_->setVisible(count.has_value());
}

// ---- Fact ---------------------------------------------------------------------------------------

PortfolioFact::PortfolioFact(const QString& title, const QString& value, const QString& symbol, QWidget* parent)
    : QWidget(parent), symbol_(symbol)
{
    setObjectName(u"portfolioFact"_s);
    QVBoxLayout* box = column(this, 8);
    title_ = kit::textLabel(u"factTitle"_s, title, OfficeFonts::system(10.5), OfficeColors::muted(), this);
    box->addWidget(title_);
    auto* line = new QHBoxLayout;
    line->setSpacing(5);
    const QFont font = OfficeFonts::system(12, QFont::Medium);
    QLabel* symbolLabel = symbolBeside(*line, this, font, 12);
    showSymbol(*symbolLabel, symbol, lightText, 12);
    value_ = new SpacedLabel(font, lightText, 0, this);
    value_->setObjectName(u"factValue"_s);
    value_->setMaximumLines(2);
    value_->setText(value);
    line->addWidget(value_, 1);
    box->addLayout(line);
}

QString PortfolioFact::title() const
{
    return title_->text();
}

QString PortfolioFact::value() const
{
    return value_->text();
}

// ---- Empty state --------------------------------------------------------------------------------

namespace {

// The symbol centred on a faint accent tile with rounded corners.
class SymbolTile : public QWidget {
public:
    SymbolTile(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol)
    {
        setObjectName(u"emptySymbol"_s);
        setFixedSize(66, 66);
        connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 17, 17);
        painter.fillPath(tile, OfficeColors::withAlpha(OfficeColors::mint(), 0.06));
        constexpr qreal points = 31;
        const QPointF corner = QRectF(rect()).center() - QPointF(points / 2, points / 2);
        painter.drawPixmap(corner, OfficeIcons::pixmap(symbol_, OfficeColors::mint(), points, devicePixelRatioF()));
    }

private:
    QString symbol_;
};

} // namespace

PortfolioEmptyState::PortfolioEmptyState(const QString& symbol, const QString& title, const QString& detail,
                                         const QString& actionTitle, std::function<void()> action, QWidget* parent)
    : QWidget(parent), symbol_(symbol)
{
    setObjectName(u"portfolioEmptyState"_s);
    // The column, at most 400 wide, centred in all the room the pane gives.
    QVBoxLayout* outer = column(this, 0, QMargins(32, 32, 32, 32));
    outer->addStretch(1);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    auto* block = new QWidget(this);
    block->setMaximumWidth(400);
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout* box = column(block, 20);
    box->addWidget(new SymbolTile(symbol, block), 0, Qt::AlignLeft);
    QFont titleFont = OfficeFonts::system(25, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title_ = kit::textLabel(u"emptyTitle"_s, title, titleFont, QColor(), block, true);
    box->addWidget(title_);
    detail_ = new SpacedLabel(OfficeFonts::system(13), OfficeColors::muted(), 6, block);
    detail_->setObjectName(u"emptyDetail"_s);
    detail_->setText(detail);
    box->addWidget(detail_);
    button_ = new OfficePrimaryButton(actionTitle, block);
    button_->setObjectName(u"emptyAction"_s);
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    box->addWidget(button_, 0, Qt::AlignLeft);
    // Far more stretch than the room either side, so that the column takes its full width first.
    centred->addWidget(block, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
}

QString PortfolioEmptyState::title() const
{
    return title_->text();
}

QString PortfolioEmptyState::detail() const
{
    return detail_->text();
}

// ---- Issue --------------------------------------------------------------------------------------

PortfolioIssue::PortfolioIssue(const QString& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"portfolioIssue"_s);
    QHBoxLayout* line = row(this, 5);
    const QFont font = OfficeFonts::system(11.5);
    QLabel* symbol = symbolBeside(*line, this, font, 11.5);
    showSymbol(*symbol, u"exclamationmark.circle"_s, OfficeColors::orange(), 11.5);
    message_ = kit::textLabel(u"issueMessage"_s, message, font, OfficeColors::orange(), this, true);
    line->addWidget(message_, 1);
}

void PortfolioIssue::setMessage(const QString& message)
{
    message_->setText(message);
}

QString PortfolioIssue::message() const
{
    return message_->text();
}

} // namespace lnh
