#pragma once

// What the setup pages draw alike: their choice cards, texts in the setup's colours, and text
// fields on the office's field surface that show the draft without disturbing the owner's typing.

#include "lifecycle/views/SetupBlocks.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

namespace lnh {

class CompanySetupDraftModel;
class MessageComposerField;
class OfficeFieldSurface;
class OfficeStore;
class SpacedLabel;

// A choice card: a setup card button on a rounded surface whose fill and border follow whether it
// is the chosen one. The border lies over the card's content, so that a picture reaching the
// card's edge does not hide it. The card is checkable so that assistive technology reads the chosen
// card as checked; the page sets that state from the draft after every press, and the card passes it
// on to its selection mark, if it holds one.
class SetupChoiceCard : public SetupCardButton {
    Q_OBJECT

public:
    struct Look {
        QColor fill;
        QColor border;
        qreal borderWidth = 1;
    };

    SetupChoiceCard(qreal radius, std::function<Look(bool selected)> look, QWidget* parent = nullptr);

    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    qreal radius() const { return radius_; }
    Look look() const { return look_(isChecked()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The card's content lets every click through to the card and stays under the border.
    void childEvent(QChildEvent* event) override;

private:
    qreal radius_;
    std::function<Look(bool)> look_;
    QWidget* border_ = nullptr;
};

// A rounded surface behind a group of a page's views, in a colour read at every paint so that it
// follows the theme.
class SetupSurface : public QWidget {
public:
    SetupSurface(std::function<QColor()> fill, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> fill_;
    qreal radius_;
};

namespace setupPage {

// Calls `refresh` whenever the draft changes, or what the pages read from the store: the
// document, the sign-ins and the model catalogues.
void follow(QWidget* page, OfficeStore& store, CompanySetupDraftModel& draft, const std::function<void()>& refresh);

// The look of a choice card of texts: a faint accent ground and an accent border while chosen.
SetupChoiceCard::Look choiceLook(bool selected);

// The sheet's own light text.
QColor light();
// A one-line label in a design size and weight, in `colour` or, when none is given, the light text.
QLabel* label(const QString& name, const QString& text, const QFont& font, QWidget* parent,
              const QColor& colour = QColor());
// A wrapping text in the muted colour, which follows the theme.
SpacedLabel* note(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent);
// Keeps a label in the muted colour, or in the accent, of the current theme.
void keepMuted(QLabel* label);
void keepAccent(QLabel* label);
// A symbol in the accent of the current theme, `points` square.
QLabel* accentSymbol(const QString& name, const QString& symbol, qreal points, QWidget* parent);

// A one-line field on the field surface; the surface is what goes into the layout.
QLineEdit* lineField(const QString& name, const QString& placeholder, const QString& accessibleName,
                     OfficeFieldSurface*& surface, QWidget* parent);
// A field that grows between `minLines` and `maxLines` lines, on the field surface; Shift-Return
// starts a new line.
MessageComposerField* textArea(const QString& name, const QString& placeholder, const QString& accessibleName,
                               int minLines, int maxLines, OfficeFieldSurface*& surface, QWidget* parent);
// Shows the draft's text in the field unless it shows it already, so the caret stays put.
void show(QLineEdit* field, const QString& text);

} // namespace setupPage

} // namespace lnh
