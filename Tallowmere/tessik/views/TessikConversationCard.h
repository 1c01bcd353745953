#pragma once

// One Tessik task as a collapsible card of the conversation page: what was asked and who prepared
// it, the state of the remote task, Tessik's answer, what went wrong, the decisions Tessik waits
// for, and the owner's actions on it. The card keeps no state and changes nothing itself: it only
// offers the actions, which go to the page.

#include "model/RemoteRecords.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace lnh {

class TessikConversationCard : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        TessikTask task;
        bool expanded = false;
        bool busy = false;
        bool paused = false;
        bool canAct = false;
        std::optional<QString> author;
    };

    explicit TessikConversationCard(QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }

    bool needsAttention() const;

Q_SIGNALS:
    // The header was pressed: the card asks to be opened or closed.
    void expandedToggled(bool expanded);
    void sendRequested();
    void dismissRequested();
    void stopRequested();
    void approveRequested(const QString& requestID, bool approved);
    void openTessikRequested();

private:
    Inputs inputs_;
};

} // namespace lnh
