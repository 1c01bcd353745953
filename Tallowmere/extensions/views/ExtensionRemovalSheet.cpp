#include "extensions/views/ExtensionRemovalSheet.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int sheetWidth = 540;
constexpr qreal buttonRadius = 9;

const QColor sheetText(232, 230, 224);
const QColor issueColour(239, 172, 164);

// A rounded shape filled and, when `border` is valid, outlined inside its edge.
void drawShape(QPainter& painter, const QRectF& frame, qreal radius, const QColor& fill, const QColor& border = {})
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = border.isValid() ? frame.adjusted(0.5, 0.5, -0.5, -0.5) : frame;
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, fill);
    if (border.isValid()) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
}

// The symbol of the extension on a faint accent tile at the head of the sheet.
class SymbolTile : public QWidget {
public:
    SymbolTile(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol)
    {
        setObjectName(u"removalSymbol"_s);
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawShape(painter, QRectF(rect()), 12, OfficeColors::withAlpha(OfficeColors::mint(), 0.09));
        const QPixmap picture = OfficeIcons::pixmap(symbol_, OfficeColors::mint(), 21, devicePixelRatioF());
        const QSizeF size = picture.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), picture);
    }

private:
    QString symbol_;
};

// The note on what removal keeps: a faint light card with a line border.
class NoteCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawShape(painter, QRectF(rect()), 10, QColor::fromRgbF(1, 1, 1, 0.035f), OfficeColors::line());
    }
};

// The footer on the rail colour.
class Footer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), OfficeColors::rail()); }
};

SpacedLabel* spacedLabel(const QString& name, const QString& text, const QFont& font, const QColor& colour,
                         qreal lineGap, QWidget* parent)
{
    auto* label = new SpacedLabel(font, colour, lineGap, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

// A symbol before a column of a title over a detail, the symbol on the title's first line moved
// down a little.
QWidget* symbolRow(const QString& name, const QString& symbol, qreal symbolSize, int symbolColumn, int spacing,
                   const QString& title, const QFont& titleFont, const QString& detail, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins({});
    box->setSpacing(spacing);
    QLabel* picture = kit::symbolLabel(symbol, OfficeColors::muted(), symbolSize, row);
    picture->setObjectName(u"rowSymbol"_s);
    picture->setFixedWidth(std::max(symbolColumn, picture->width()));
    picture->setProperty("symbol", symbol);
    picture->setContentsMargins(0, 2, 0, 0);
    picture->setFixedHeight(picture->height() + 2);
    box->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(spacedLabel(u"rowTitle"_s, title, titleFont, sheetText, 0, row));
    texts->addWidget(spacedLabel(u"rowDetail"_s, detail, OfficeFonts::system(12), OfficeColors::muted(), 3, row));
    box->addLayout(texts, 1);
    return row;
}

} // namespace

// ---- Destructive button -------------------------------------------------------------------------

ExtensionRemovalButtonStyle ExtensionRemovalButtonStyle::of(bool hovered, bool pressed, bool enabled)
{
    ExtensionRemovalButtonStyle style;
    style.fill = OfficeColors::withAlpha(QColor(186, 78, 67), hovered ? 0.27 : 0.18);
    style.border = OfficeColors::withAlpha(QColor(222, 128, 115), hovered ? 0.65 : 0.4);
    style.text = QColor(255, 184, 173);
    style.opacity = !enabled ? 0.45 : pressed ? 0.75 : 1.0;
    return style;
}

ExtensionRemovalButton::ExtensionRemovalButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFont(OfficeFonts::system(12.5, QFont::DemiBold));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Return never removes: the button has no keyboard shortcut of its own.
    setAutoDefault(false);
    setDefault(false);
}

QSize ExtensionRemovalButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * 15, std::max(20, metrics.height()) + 2 * 9};
}

void ExtensionRemovalButton::paintEvent(QPaintEvent*)
{
    const ExtensionRemovalButtonStyle now = look();
    QPainter painter(this);
    painter.setOpacity(now.opacity);
    drawShape(painter, QRectF(rect()), buttonRadius, now.fill, now.border);
    if (hasFocus()) {
        // Keyboard users need to see which button Space presses.
        painter.setPen(QPen(OfficeColors::withAlpha(now.border, 0.9), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), buttonRadius - 1.5, buttonRadius - 1.5);
    }
    painter.setPen(now.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void ExtensionRemovalButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void ExtensionRemovalButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

bool ExtensionRemovalButton::hitButton(const QPoint& position) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), buttonRadius, buttonRadius);
    return shape.contains(QPointF(position));
}

// ---- Sheet --------------------------------------------------------------------------------------

QList<ExtensionRemovalEffect> ExtensionRemovalSheet::effects(const QString& name, int grantCount)
{
    QList<ExtensionRemovalEffect> list{
        {u"link"_s, u"Disconnect from this office"_s, name + u" will no longer be available to this office\u2019s agents."_s}};
    if (grantCount >= 1)
        list.append({u"person.crop.circle.badge.minus"_s,
                     grantCount == 1 ? u"Remove 1 agent access grant"_s
                                     : u"Remove "_s + QString::number(grantCount) + u" agent access grants"_s,
                     u"Access granted through this connection will be removed."_s});
    return list;
}

ExtensionRemovalSheet::ExtensionRemovalSheet(QString name, QString symbol, QString officeName, int grantCount,
                                             std::function<ExtensionExpected<void>()> remove, QWidget* parent)
    : QDialog(parent), remove_(std::move(remove))
{
    setObjectName(u"extensionRemovalSheet"_s);
    setWindowTitle(u"Remove "_s + name + u"?"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setPalette(office::darkPalette(palette()));
    OfficeColors::fillBackground(this, OfficeColors::panel());
    OfficeColors::setTextColour(this, sheetText);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins({});
    column->setSpacing(0);

    // Header: the symbol tile beside the title over the office.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(26, 26, 26, 26);
    header->setSpacing(15);
    header->addWidget(new SymbolTile(symbol, this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    QFont titleFont = OfficeFonts::system(21, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    titles->addWidget(spacedLabel(u"removalTitle"_s, u"Remove "_s + name + u"?"_s, titleFont, sheetText, 0, this));
    titles->addWidget(
        spacedLabel(u"removalSubtitle"_s, u"From "_s + officeName, OfficeFonts::system(12), OfficeColors::muted(), 0, this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Consequences: what goes, what stays, and the last failure.
    auto* consequences = new QVBoxLayout;
    consequences->setContentsMargins(26, 0, 26, 26);
    consequences->setSpacing(19);
    auto* effectRows = new QVBoxLayout;
    effectRows->setSpacing(16);
    for (const ExtensionRemovalEffect& effect : effects(name, grantCount))
        effectRows->addWidget(symbolRow(u"removalEffect"_s, effect.symbol, 15, 22, 12, effect.title,
                                        OfficeFonts::system(13, QFont::DemiBold), effect.detail, this));
    consequences->addLayout(effectRows);

    auto* note = new NoteCard(this);
    note->setObjectName(u"recoveryNote"_s);
    auto* noteBox = new QVBoxLayout(note);
    noteBox->setContentsMargins(15, 15, 15, 15);
    noteBox->addWidget(symbolRow(u"recoveryRow"_s, u"archivebox"_s, 13, 0, 10, u"Kept for recovery"_s,
                                 OfficeFonts::system(12, QFont::DemiBold),
                                 u"Installed files and system keychain credentials stay on this computer. Shared "
                                 u"tools are not uninstalled."_s,
                                 note));
    consequences->addWidget(note);

    issueRow_ = new QWidget(this);
    issueRow_->setObjectName(u"removalIssue"_s);
    auto* issueBox = new QHBoxLayout(issueRow_);
    issueBox->setContentsMargins({});
    issueBox->setSpacing(6);
    const QFont issueFont = OfficeFonts::system(12);
    QLabel* issueSymbol = kit::symbolLabel(u"exclamationmark.circle"_s, issueColour, 12, issueRow_);
    issueSymbol->setFixedHeight(std::max(issueSymbol->height(), QFontMetrics(issueFont).height()));
    issueBox->addWidget(issueSymbol, 0, Qt::AlignTop);
    issueText_ = spacedLabel(u"removalIssueText"_s, {}, issueFont, issueColour, 0, issueRow_);
    issueBox->addWidget(issueText_, 1);
    issueRow_->hide();
    consequences->addWidget(issueRow_);
    column->addLayout(consequences);

    column->addWidget(new Divider(this));

    // Footer: "Cancel" (also Escape) and the destructive button.
    auto* footer = new Footer(this);
    footer->setObjectName(u"removalFooter"_s);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(26, 18, 26, 18);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancelButton_ = new OfficeQuietButton(u"Cancel"_s, false, footer);
    cancelButton_->setObjectName(u"cancelRemoval"_s);
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    removeButton_ = new ExtensionRemovalButton(u"Remove from office"_s, footer);
    removeButton_->setObjectName(u"confirmRemoval"_s);
    removeButton_->setAccessibleName(u"Remove "_s + name + u" from "_s + officeName);
    buttons->addWidget(removeButton_, 0, Qt::AlignVCenter);
    column->addWidget(footer);

    connect(cancelButton_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(removeButton_, &QAbstractButton::clicked, this, &ExtensionRemovalSheet::confirm);
    fitHeight();
}

void ExtensionRemovalSheet::confirm()
{
    if (!remove_)
        return;
    const ExtensionExpected<void> removed = remove_();
    if (removed) {
        accept();
        return;
    }
    issue_ = removed.error().message();
    showIssue();
}

void ExtensionRemovalSheet::showIssue()
{
    issueText_->setText(issue_.value_or(QString()));
    issueRow_->setAccessibleName(u"Removal failed: "_s + issue_.value_or(QString()));
    issueRow_->setVisible(issue_.has_value());
    fitHeight();
}

void ExtensionRemovalSheet::fitHeight()
{
    layout()->activate();
    setFixedHeight(layout()->totalHeightForWidth(sheetWidth));
}

} // namespace lnh
