#pragma once

// How fresh the stored Tessik workspace is and why information may be missing: when it was read,
// the last refresh's problem and the server's data availability notes. It reads only the office's
// connection; it has no timer of its own.

#include "model/Date.h"
#include "model/RemoteRecords.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class DisclosureToggle;

class TessikWorkspaceFreshness : public QWidget {
    Q_OBJECT

public:
    explicit TessikWorkspaceFreshness(QWidget* parent = nullptr);

    // Draws the block for `connection` as it stands now, or at `now` for tests.
    void setConnection(const std::optional<TessikConnection>& connection);
    void setConnection(const std::optional<TessikConnection>& connection, Date now);

    // The stored snapshot when it was read for the account the connection names now; a snapshot of
    // another server, account or workspace is none.
    static const TessikWorkspaceSnapshot* matching(const std::optional<TessikConnection>& connection);
    // "Updated" or "Last known", the time of the fetch and the refresh rhythm, in the locale's
    // short forms.
    static QString freshnessText(const TessikWorkspaceSnapshot& snapshot, bool current);

    // What is shown, for tests and previews: the freshness row's symbol and text (empty without a
    // matching snapshot), the problem text and the lone text shown without one.
    QString symbol() const { return symbol_; }
    QString freshness() const;
    std::optional<QString> issue() const;
    std::optional<QString> placeholder() const;
    // The notes' disclosure, while the snapshot has notes, and whether it is open.
    DisclosureToggle* notesToggle() const;
    bool notesExpanded() const;
    // The notes listed under the open disclosure, in order.
    QStringList shownNotes() const;

private:
    void showNotes(const QStringList& notes);

    QString symbol_;
    QWidget* row_ = nullptr;
    QLabel* symbolLabel_ = nullptr;
    QLabel* freshness_ = nullptr;
    QLabel* issue_ = nullptr;
    QLabel* placeholder_ = nullptr;
    DisclosureToggle* toggle_ = nullptr;
    QWidget* notes_ = nullptr;
    QVBoxLayout* noteRows_ = nullptr;
    QStringList shownNotes_;
};

} // namespace lnh
