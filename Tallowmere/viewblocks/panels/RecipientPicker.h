#pragma once

// The control with which the owner chooses the agent a message goes to. Closed, it shows the
// current recipient as a compact card; clicked, it opens a popup with a search field and the
// office's agents in two groups, managing directors first. The host keeps the choice and passes it
// back; the picker only reports what the owner picked.

#include "model/Desk.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class AgentGlyph;
class AgentModelLabel;
class AgentRoleBadge;
class AgentStatusLabel;
class ElidedLabel;
class RecipientRow;

// What the picker shows of an agent, asked of the host for each one.
struct RecipientLookups {
    std::function<QString(const Desk&)> provider; // the account its model runs on
    std::function<QString(const Desk&)> model;
    std::function<QString(const Desk&)> providerSymbol;
    std::function<QString(const Desk&)> status;
    std::function<QColor(const Desk&)> color;
};

// The popup's content: the search, then the matching agents grouped. It lives only while the
// popup is open, so each opening starts with an empty search.
class RecipientMenu : public QWidget {
    Q_OBJECT

public:
    static constexpr int menuWidth = 470;

    explicit RecipientMenu(QWidget* parent = nullptr);

    // Updates the rows in place: a row that still shows the same agent is kept.
    void setInputs(const QList<Desk>& agents, const QUuid& selected, const RecipientLookups& lookups);

    QLineEdit* searchField() const { return search_; }
    QAbstractButton* clearButton() const;
    // The agents listed, in the order shown, and the headers of the groups that have any.
    QList<QUuid> shownAgents() const;
    QStringList groupTitles() const;
    QAbstractButton* row(const QUuid& deskID) const;
    // Whether the agent's row is marked as the current recipient.
    bool isMarked(const QUuid& deskID) const;
    bool showsNoMatch() const;
    int listHeight() const;

Q_SIGNALS:
    void chosen(const lnh::Desk& desk);
    void dismissed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void chooseFirst();
    void applyColours();

    QList<Desk> agents_;
    QUuid selected_;
    RecipientLookups lookups_;
    QList<Desk> matching_;

    QLineEdit* search_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QLabel* searchSymbol_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QLabel* noMatch_ = nullptr;
    QLabel* orchestratorsHeader_ = nullptr;
    QLabel* agentsHeader_ = nullptr;
    QHash<QUuid, RecipientRow*> rows_;
    QList<QWidget*> order_; // the list's widgets as laid out
};

// The closed card of the recipient, a button that opens the menu.
class RecipientPicker : public QAbstractButton {
    Q_OBJECT

public:
    explicit RecipientPicker(QWidget* parent = nullptr);

    // The candidates in the order they are listed, the current recipient (which need not be one
    // of them) and the lookups.
    void setInputs(const QList<Desk>& agents, const Desk& selected, const RecipientLookups& lookups);

    bool isExpanded() const { return !menu_.isNull(); }
    void setExpanded(bool expanded);
    // The open menu; none while closed.
    RecipientMenu* menu() const { return menu_; }

Q_SIGNALS:
    // The owner picked an agent, possibly the current one; the menu closes right after.
    void chosen(const lnh::Desk& desk);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pick(const Desk& desk);
    void menuClosed();
    void describe();

    QList<Desk> agents_;
    Desk selected_;
    RecipientLookups lookups_;
    QPointer<RecipientMenu> menu_;

    QLabel* to_ = nullptr;
    AgentGlyph* glyph_ = nullptr;
    ElidedLabel* name_ = nullptr;
    AgentRoleBadge* badge_ = nullptr;
    AgentModelLabel* model_ = nullptr;
    AgentStatusLabel* status_ = nullptr;
    QLabel* chevron_ = nullptr;
};

} // namespace lnh
