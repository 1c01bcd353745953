#pragma once

// The "Office" page of a Tessik office: the agents of the connected workspace (its personas and the
// subagents they started) seated on the office floor, listed beside it, with a read-only card about
// one agent at a time, and above it a summary of the office's handoff work and the workspace
// refresh. Everything shown is derived from the office on every update; the page's only state is
// which agent is selected, and its actions go to the host.

#include "model/Office.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace lnh {

class TessikOfficeFloor : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        Office office;
        std::optional<QString> issue;
        bool animated = true;
        bool showWorkActivity = true;
        bool syncing = false;
    };

    explicit TessikOfficeFloor(QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }
    // The desk id of the agent whose card is open.
    std::optional<QUuid> selected() const { return selected_; }

Q_SIGNALS:
    void connectRequested();
    void conversationRequested(const std::optional<QUuid>& taskID);
    void refreshRequested();
    void openSessionRequested(const QString& sessionID);

private:
    Inputs inputs_;
    std::optional<QUuid> selected_;
};

} // namespace lnh
