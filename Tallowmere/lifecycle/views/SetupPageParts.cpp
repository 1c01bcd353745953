#include "lifecycle/views/SetupPageParts.h"

#include "accounts/AccountStatus.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QChildEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>

namespace lnh {

namespace {

// The card's border, drawn over everything in the card.
class CardBorder : public QWidget {
public:
    explicit CardBorder(SetupChoiceCard* card) : QWidget(card), card_(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const SetupChoiceCard::Look look = card_->look();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The border lies inside the card's rectangle.
        const qreal inset = look.borderWidth / 2;
        painter.setPen(QPen(look.border, look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), card_->radius() - inset,
                                card_->radius() - inset);
    }

private:
    SetupChoiceCard* card_;
};

} // namespace

SetupChoiceCard::SetupChoiceCard(qreal radius, std::function<Look(bool selected)> look, QWidget* parent)
    : SetupCardButton(parent), radius_(radius), look_(std::move(look))
{
    border_ = new CardBorder(this);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        update();
        border_->update();
    });
}

void SetupChoiceCard::setSelected(bool selected)
{
    setChecked(selected);
    if (auto* mark = findChild<SetupSelectionMark*>())
        mark->setSelected(selected);
    update();
    border_->update();
}

QSize SetupChoiceCard::sizeHint() const
{
    return layout() ? layout()->sizeHint() : SetupCardButton::sizeHint();
}

QSize SetupChoiceCard::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : SetupCardButton::minimumSizeHint();
}

void SetupChoiceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look().fill);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

void SetupChoiceCard::resizeEvent(QResizeEvent* event)
{
    SetupCardButton::resizeEvent(event);
    border_->setGeometry(rect());
}

void SetupChoiceCard::childEvent(QChildEvent* event)
{
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (border_)
            border_->raise();
    }
    SetupCardButton::childEvent(event);
}

SetupSurface::SetupSurface(std::function<QColor()> fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius)
{
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

void SetupSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_());
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

namespace setupPage {

void follow(QWidget* page, OfficeStore& store, CompanySetupDraftModel& draft, const std::function<void()>& refresh)
{
    QObject::connect(&draft, &CompanySetupDraftModel::changed, page, refresh);
    QObject::connect(&store, &OfficeStore::changed, page, [refresh](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), page, {Account::login, Account::modelCatalogs}, refresh);
}

SetupChoiceCard::Look choiceLook(bool selected)
{
    if (selected)
        return {OfficeColors::withAlpha(OfficeColors::mint(), 0.055), OfficeColors::withAlpha(OfficeColors::mint(), 0.5)};
    return {OfficeColors::desk(), OfficeColors::line()};
}

QColor light()
{
    return QColor(255, 255, 255, qRound(0.92 * 255));
}

QLabel* label(const QString& name, const QString& text, const QFont& font, QWidget* parent, const QColor& colour)
{
    QLabel* label = kit::textLabel(name, font, colour.isValid() ? colour : light(), parent);
    label->setText(text);
    return label;
}

SpacedLabel* note(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent)
{
    auto* note = new SpacedLabel(OfficeFonts::system(size), OfficeColors::muted(), lineGap, parent);
    note->setObjectName(name);
    note->setText(text);
    QObject::connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, note,
                     [note] { note->setColour(OfficeColors::muted()); });
    return note;
}

namespace {

// Calls `show` now and whenever the theme changes, for as long as the widget lives.
void followTheme(QWidget* widget, const std::function<void()>& show)
{
    show();
    QObject::connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, widget, show);
}

} // namespace

void keepMuted(QLabel* label)
{
    followTheme(label, [label] { OfficeColors::setTextColour(label, OfficeColors::muted()); });
}

void keepAccent(QLabel* label)
{
    followTheme(label, [label] { OfficeColors::setTextColour(label, OfficeColors::mint()); });
}

QLabel* accentSymbol(const QString& name, const QString& symbol, qreal points, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    followTheme(label, [label, symbol, points] {
        label->setPixmap(OfficeIcons::pixmap(symbol, OfficeColors::mint(), points, label->devicePixelRatioF()));
    });
    return label;
}

QLineEdit* lineField(const QString& name, const QString& placeholder, const QString& accessibleName,
                     OfficeFieldSurface*& surface, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    surface = new OfficeFieldSurface(field, parent);
    return field;
}

MessageComposerField* textArea(const QString& name, const QString& placeholder, const QString& accessibleName,
                               int minLines, int maxLines, OfficeFieldSurface*& surface, QWidget* parent)
{
    auto* field = new MessageComposerField(parent);
    field->setObjectName(name);
    field->setFontSize(13);
    field->setLineRange(minLines, maxLines);
    field->setTextColor(light());
    field->setPlaceholderColor(OfficeColors::muted());
    field->setPlaceholder(placeholder);
    field->setAccessibleName(accessibleName);
    surface = new OfficeFieldSurface(field, parent);
    return field;
}

void show(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace setupPage

} // namespace lnh
