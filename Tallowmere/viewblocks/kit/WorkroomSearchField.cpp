#include "viewblocks/kit/WorkroomSearchField.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal textSize = 12;
constexpr qreal symbolPoints = 13;
constexpr qreal surfaceRadius = 8;

// The magnifying glass before the field, muted in the current theme.
class SearchSymbol : public QWidget {
public:
    explicit SearchSymbol(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"searchSymbol"_s);
        setFixedSize(int(symbolPoints), int(symbolPoints));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0,
                           OfficeIcons::pixmap(u"magnifyingglass"_s, OfficeColors::muted(), symbolPoints, devicePixelRatioF()));
    }
};

} // namespace

WorkroomSearchField::WorkroomSearchField(const QString& title, QWidget* parent) : QWidget(parent), title_(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);

    row->addWidget(new SearchSymbol(this));

    edit_ = new QLineEdit(this);
    edit_->setObjectName(u"searchText"_s);
    edit_->setFrame(false);
    edit_->setPlaceholderText(title);
    edit_->setAccessibleName(title);
    edit_->setFont(OfficeFonts::sized(font(), textSize));
    // The surface is this widget's; the field itself draws only its text.
    edit_->setStyleSheet(u"background: transparent;"_s);
    edit_->setTextMargins(0, 0, 0, 0);
    row->addWidget(edit_, 1);

    const QSize clearBox(int(symbolPoints) + 2, int(symbolPoints) + 2);
    clear_ = new OfficeSymbolButton(u"xmark.circle.fill"_s, symbolPoints, clearBox, this);
    clear_->setObjectName(u"clearSearch"_s);
    clear_->setAccessibleName(tr("Clear search"));
    clear_->setVisible(false);
    row->addWidget(clear_);

    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Any character counts, a space too.
        clear_->setVisible(!text.isEmpty());
        Q_EMIT textChanged(text);
    });
    connect(clear_, &QAbstractButton::clicked, edit_, &QLineEdit::clear);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { applyColours(); });
    applyColours();
}

QString WorkroomSearchField::text() const
{
    return edit_->text();
}

void WorkroomSearchField::setText(const QString& text)
{
    if (edit_->text() != text)
        edit_->setText(text);
}

void WorkroomSearchField::applyColours()
{
    // On the field itself: its style sheet would not take an inherited text colour.
    QPalette field = edit_->palette();
    field.setColor(QPalette::Text, QColor(255, 255, 255, qRound(0.92 * 255)));
    field.setColor(QPalette::PlaceholderText, OfficeColors::withAlpha(OfficeColors::muted(), 0.85));
    edit_->setPalette(field);
    update();
}

void WorkroomSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), surfaceRadius, surfaceRadius);
    painter.fillPath(surface, OfficeColors::desk());
    // The border lies inside the surface.
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), surfaceRadius - 0.5, surfaceRadius - 0.5);
    painter.setPen(QPen(OfficeColors::line(), 1));
    painter.drawPath(border);
}

} // namespace lnh
