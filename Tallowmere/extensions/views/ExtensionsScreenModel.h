#pragma once

// What the extensions screen shows, without widgets: the screen's own view state with the events
// its controls send, and every list derived from the extension centre's state and that state. The
// screen keeps no copy of an extension: each read looks at the centre as it is now, so a screen
// that reads again after the centre changed shows the change, whoever made it. Its candidates are
// the answer of its own search, kept by the screen: a search on one screen fills no other.
//
// The selection is kept as an id and resolved on every read among the shown entries: an entry that
// a filter hides is not selected while its id stays, so it is selected again when it is shown.

#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lnh {


// Which of the two screens: skills and MCP servers as a grid of cards, or MCP servers and API
// connections as a list beside an inline detail.
enum class ManagedExtensionScreen { capabilities, services };

// The sheet the screen presents; at most one at a time.
struct ExtensionSheet {
    struct Source {
        bool operator==(const Source&) const = default;
    };
    struct Connection {
        bool operator==(const Connection&) const = default;
    };
    struct Installed {
        QString id;
        bool operator==(const Installed&) const = default;
    };
    std::variant<ExtensionCandidate, Installed, Source, Connection> content;

    static ExtensionSheet candidate(ExtensionCandidate candidate) { return {std::move(candidate)}; }
    static ExtensionSheet installed(QString id) { return {Installed{std::move(id)}}; }
    static ExtensionSheet source() { return {Source{}}; }
    static ExtensionSheet connection() { return {Connection{}}; }

    // What the sheet is keyed by: a new id replaces the presented sheet.
    QString id() const;

    bool operator==(const ExtensionSheet&) const = default;
};

// The screen's view state; a new screen starts with these values.
struct ExtensionsScreenState {
    // The catalogue's candidates instead of the office's entries.
    bool discovering = false;
    QString query;
    // Nothing: every kind of the screen.
    std::optional<ManagedExtensionKind> kind;
    bool attentionOnly = false;
    std::optional<QString> selectedID;
    std::optional<ExtensionSheet> sheet;
    // A message of the screen itself, shown before the centre's.
    std::optional<QString> issue;

    bool operator==(const ExtensionsScreenState&) const = default;
};

class ExtensionsScreenModel {
public:
    ExtensionsScreenModel(ExtensionCenter& center, QUuid officeID, ManagedExtensionScreen screen);
    ExtensionsScreenModel(const ExtensionsScreenModel&) = delete;
    ExtensionsScreenModel& operator=(const ExtensionsScreenModel&) = delete;

    // The kinds a screen lists, in the order of its kind filter.
    static QList<ManagedExtensionKind> kinds(ManagedExtensionScreen screen);

    ManagedExtensionScreen screen() const { return screen_; }
    const QUuid& officeID() const { return officeID_; }
    const ExtensionsScreenState& state() const { return state_; }
    ExtensionCenter* center() const { return center_; }

    // ---- Derived lists ---------------------------------------------------------------------------
    // The office's entries of the screen's kinds, in the centre's order.
    QList<ManagedExtension> items() const;
    // The entries a job waits on, and those waiting for approval, setup or after a failed check;
    // no filter applies.
    QList<ManagedExtension> needingAttention() const;
    // The entries that pass the kind, attention and text filters.
    QList<ManagedExtension> shown() const;
    // Whether `text` contains the query, ignoring case; every text passes an empty query.
    bool matches(const QString& text) const;
    // The candidates of this screen's newest search that ended well, of the screen's kinds, that
    // pass the kind filter; the query does not filter them, the search already used it. A search
    // made elsewhere (the other screen, an agent) shows nothing here.
    QList<ExtensionCandidate> candidates() const;
    // This screen's newest search runs.
    bool searching() const { return searching_; }
    // The selected entry while it is shown.
    std::optional<ManagedExtension> selection() const;
    // The message the screen shows: its own, else the centre's.
    std::optional<QString> issue() const;
    // The "Search" button: not while this screen's search runs, nor for a query of blanks only.
    bool canSearch() const;
    // The kind the custom connection sheet starts with.
    ManagedExtensionKind connectionKind() const;

    // ---- Events of the controls ------------------------------------------------------------------
    void showInstalled();
    void showDiscover();
    void toggleAttention();
    void showAll();
    void setQuery(const QString& query);
    void clearQuery();
    // Return in the search field: searches in discovery; the installed list already follows.
    void submitQuery();
    // The "Search" button.
    void pressSearch();
    void setKind(std::optional<ManagedExtensionKind> kind);
    void openSource();
    void openConnection();
    void openCandidate(const ExtensionCandidate& candidate);
    void openInstalled(const QString& id);
    void select(const QString& id);
    void closeSheet();
    // The source sheet found a candidate: its sheet takes the source sheet's place.
    void inspected(const ExtensionCandidate& candidate);
    // A sheet added the entry `id`: it is selected in the installed list with every filter but the
    // kind cleared; the capabilities screen opens its detail in place of the sheet.
    void didAdd(const QString& id);

    // Starts a catalogue search for the query and returns at once. When this screen's newest
    // search ends, its candidates become the screen's list, or its failure the screen's own issue
    // (the list stays as it was), which no other screen shows; `searchEnded` is called then.
    void search();
    std::function<void()> searchEnded;

private:
    QPointer<ExtensionCenter> center_;
    QUuid officeID_;
    ManagedExtensionScreen screen_;
    ExtensionsScreenState state_;
    // Which search of this screen is the newest, whether it runs, and what lets one that ends learn
    // whether the screen is still there.
    quint64 searches_ = 0;
    bool searching_ = false;
    // What this screen's newest search that ended well found.
    QList<ExtensionCandidate> found_;
    std::shared_ptr<ExtensionsScreenModel*> self_;
};

// The rows the cards and the services list read: the shown entries of a screen, or its candidates
// in discovery. refresh() reads the screen again.
class ExtensionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,       // the kind's label
        KindSymbolRole, // the kind's symbol
        SummaryRole,
        StatusRole,       // the status's label; none for a candidate
        StatusColourRole, // the status's colour; none for a candidate
        SelectedRole,     // the row's id is the selected id
        GrantCountRole,   // the agents allowed to use the entry; none for a candidate
        PublisherRole,    // the candidate's publisher; empty for an entry
    };

    enum class Rows { shown, candidates };

    ExtensionListModel(const ExtensionsScreenModel& screen, Rows rows, QObject* parent = nullptr);

    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString id;
        ManagedExtensionKind kind = ManagedExtensionKind::skill;
        QString name;
        QString summary;
        std::optional<ExtensionStatus> status;
        qsizetype grants = 0;
        QString publisher;
        bool operator==(const Row&) const = default;
    };
    QList<Row> read() const;

    const ExtensionsScreenModel& screen_;
    Rows rows_;
    QList<Row> current_;
    std::optional<QString> selectedID_;
};

namespace extensionsLayout {

// Card grids: the most columns at least 270 wide, 10 apart, that fit `width`; at least one.
int gridColumns(qreal width);
// The services screen stacks its list over the detail below 650.
bool servicesStacked(qreal width);
// The width of the services list beside the detail: 300 above 1000, else 245.
qreal servicesListWidth(qreal width);

} // namespace extensionsLayout

} // namespace lnh
