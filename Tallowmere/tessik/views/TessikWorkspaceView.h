#pragma once

// The "Tasks & projects" page of a Tessik office: read-only, what the connected account exposes in
// the stored workspace: its projects as a grid of cards and its conversations and subagents as a
// list of cards, with a project filter, a search and a "Working / needs input" switch. It fetches
// nothing itself; the host refreshes the workspace and opens conversations in the browser.

#include "model/Office.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace lnh {

class TessikWorkspaceView : public QWidget {
    Q_OBJECT

public:
    explicit TessikWorkspaceView(QWidget* parent = nullptr);

    void setInputs(const Office& office, bool syncing);

    std::optional<QString> projectID() const { return projectID_; }
    void setProjectID(const std::optional<QString>& projectID);
    QString search() const { return search_; }
    void setSearch(const QString& search);
    bool activeOnly() const { return activeOnly_; }
    void setActiveOnly(bool activeOnly);

Q_SIGNALS:
    void refreshRequested();
    void openSessionRequested(const QString& sessionID);

private:
    Office office_;
    bool syncing_ = false;
    std::optional<QString> projectID_;
    QString search_;
    bool activeOnly_ = false;
};

} // namespace lnh
