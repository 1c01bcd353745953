#pragma once

// The office's drop-down select and its pull-down action menu. Both draw their whole button
// themselves: a dark rounded body, a border that takes the accent while the control has keyboard
// focus, a one-line title and a chevron. The list itself stays the platform's, with its keyboard
// handling and accessibility.

#include "viewblocks/kit/OfficeSelectOption.h"

#include <QComboBox>
#include <QList>
#include <QString>
#include <QToolButton>
#include <QVariant>

#include <QUuid>

#include <functional>
#include <optional>

class QMenu;

namespace lnh {

// An optional record id as the value of an option: its text, or empty text for none (an option
// such as "Not assigned"); and the id an option's value stands for.
QVariant optionalIDValue(const std::optional<QUuid>& id);
std::optional<QUuid> optionalIDOf(const QVariant& value);

// One entry of an action menu: its title, an optional symbol, whether it can be chosen and what
// choosing it does.
struct OfficeMenuAction {
    QString title;
    std::optional<QString> symbol;
    bool enabled = true;
    std::function<void()> action;
};

// A choice from a list of options, bound to one value. While the value matches no option, a
// disabled first item shows the placeholder. The title is the control's accessible name and is
// not shown. The select takes the width its layout gives it; it is 38 high, 30 when compact.
//
// The caller owns the value: it passes it in with setSelection() after every change of its own,
// and hears the owner's choices through chosen(). Choosing the placeholder, a disabled option or
// the option already selected reports nothing. The list is built again only when the options, the
// placeholder or the placeholder's presence change, so frequent updates with the same options
// create nothing.
//
// The select can be chosen from only while it is enabled and at least one option is enabled; a
// caller's setEnabled(false) is kept whatever the options do.
class OfficeSelect : public QComboBox {
    Q_OBJECT

public:
    explicit OfficeSelect(const QString& title, bool compact = false, QWidget* parent = nullptr);

    void setOptions(const QList<OfficeSelectOption>& options);
    QList<OfficeSelectOption> options() const { return options_; }
    // Shown while the selection matches no option; "Choose an option" until set.
    void setPlaceholder(const QString& placeholder);
    QString placeholder() const { return placeholder_; }
    void setSelection(const QVariant& value);
    QVariant selection() const { return selection_; }
    // The help shown while the selected option brings no detail of its own.
    void setHelp(const QString& help);

    QString title() const { return title_; }
    // For a select whose subject is renamed while it shows.
    void setTitle(const QString& title);
    bool compact() const { return compact_; }
    bool hovered() const { return hovered_; }
    // Whether the list is open; the body is drawn lighter meanwhile.
    bool highlighted() const { return popupOpen_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;
    void hidePopup() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // The owner chose an option other than the selected one; the select shows it from now on.
    void chosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A page scrolls past its selects: the wheel never changes a choice.
    void wheelEvent(QWheelEvent* event) override;

private:
    // Builds the list again when what shapes it changed, then shows the selection.
    void refresh();
    void choose(int row);
    // The position of the first option whose value is the selection.
    std::optional<qsizetype> selectedOption() const;

    QString title_;
    bool compact_;
    QList<OfficeSelectOption> options_;
    QString placeholder_;
    QString help_;
    QVariant selection_;
    bool hovered_ = false;
    bool popupOpen_ = false;

    // What the current list was built from; no placeholder until the first build.
    QList<OfficeSelectOption> builtOptions_;
    std::optional<QString> builtPlaceholder_;
    bool builtMissing_ = false;
};

// A button that always shows its title and opens a menu of actions. Choosing an entry runs the
// closure of the action at that position in the current list. The menu is built again only when an
// action's title, symbol or enabled flag changes; new closures alone keep it. The button is
// disabled while no action is enabled. Callers give it its size.
class OfficeActionMenu : public QToolButton {
    Q_OBJECT

public:
    explicit OfficeActionMenu(const QString& title, bool compact = false, QWidget* parent = nullptr);

    void setActions(const QList<OfficeMenuAction>& actions);
    QString title() const { return title_; }
    bool compact() const { return compact_; }
    bool hovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void run(qsizetype index) const;
    bool anyEnabled() const;

    QString title_;
    bool compact_;
    QList<OfficeMenuAction> actions_;
    QStringList signature_;
    bool hovered_ = false;
};

} // namespace lnh
