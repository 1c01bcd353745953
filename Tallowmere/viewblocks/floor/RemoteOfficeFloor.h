#pragma once

// What the floors of offices whose team lives elsewhere share: the animated floor with a side panel
// that lists the team in painted rows, and how the team's members take their seats on the floor.
// What each office tells about its team, and when and how it reads it, stays with its own view.

#include "model/Desk.h"
#include "model/OfficeFurnishing.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QListView>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace lnh {

class FloorView;
struct FloorViewInputs;
struct Office;

// One member of the team as the floor shows it.
struct RemoteFloorMember {
    Desk desk;
    QString status;
    QColor colour;
    QString activity;
};

// Seats `members` on the floor in this order with their status, colour and activity. Two members
// with one desk id: the first one speaks for it; a desk of no member reads `fallbackStatus` in
// `fallbackColour`.
void seatMembers(FloorViewInputs& inputs, const QList<RemoteFloorMember>& members, const QString& fallbackStatus,
                 const QColor& fallbackColour);

// The office's own furnishing, else the default of its style.
OfficeFurnishing furnishingOf(const Office& office);

// What a row of the team list shows beyond the member's name (on up to two lines, beside its
// figure): the figure's colour, muted lines under the name, a tool tip, whether it is the selected
// member and, where the list has one, the colour of the status dot at the row's end.
struct RemoteTeamRow {
    QColor figure;
    QStringList details;
    QString toolTip;
    bool selected = false;
    QColor dot;
};

// How the rows of one office's list are laid out.
struct RemoteTeamLook {
    int padding = 9;
    int gap = 9;
    int rowGap = 5;
    qreal radius = 8;
    QFont::Weight nameWeight = QFont::Medium;
    // Below the name and between the details.
    int lineGap = 4;
    // How many lines each detail may take, in order; a detail of one line is cut with an ellipsis.
    QList<int> detailLines{1};
    // No dot when 0.
    int dotSize = 0;
};

// The team beside the floor, painted rather than built, so that a long team costs nothing until
// its rows scroll into view. The owner's click or Return on a row picks its member.
class RemoteTeamList : public QListView {
    Q_OBJECT

public:
    // The data of a row beyond its name (the display role) and tool tip; the first two details
    // have roles of their own.
    enum Role { deskIDRole = Qt::UserRole + 1, firstDetailRole, secondDetailRole, selectedRole, dotRole };

    // Asked each time a row is painted or read, so that the row tells what its view knows now.
    using Describe = std::function<RemoteTeamRow(const Desk& desk, int row)>;

    RemoteTeamList(const QString& name, const RemoteTeamLook& look, Describe describe, QWidget* parent);

    // A changed list of desks resets the rows; the same desks only repaint.
    void setDesks(const QList<Desk>& desks);
    const Desk* desk(int row) const;
    RemoteTeamRow describe(int row) const;

Q_SIGNALS:
    void picked(const Desk& desk);

private:
    class Model;
    class Delegate;

    Model* model_;
    Describe describe_;
};

// The floor and, beside it, a panel on the rail colour that holds the team list; the view adds its
// own parts to the panel's column around the list.
class RemoteOfficeFloor : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        // Object names, for tests and previews; no rule between floor and panel without a name.
        QString floor;
        QString rule;
        QString panel;
        QString list;
        int panelWidth = 250;
        QMargins panelMargins;
        int panelSpacing = 0;
        RemoteTeamLook rows;
    };

    RemoteOfficeFloor(const Parts& parts, RemoteTeamList::Describe describe, QWidget* parent = nullptr);

    FloorView* floor() const { return floor_; }
    RemoteTeamList* list() const { return list_; }
    QWidget* panel() const { return panel_; }
    // The panel's column, which holds only the list at first.
    QVBoxLayout* panelColumn() const { return panelColumn_; }

private:
    FloorView* floor_ = nullptr;
    QWidget* panel_ = nullptr;
    QVBoxLayout* panelColumn_ = nullptr;
    RemoteTeamList* list_ = nullptr;
};

} // namespace lnh
