#pragma once

// The "Conversation" page of a Tessik office: every task of the office as a card, oldest first (the
// owner's own requests and the handoffs allowed managing directors prepared), a header counting
// what waits for the owner with a refresh of the runs, the page's problem, a sign-in prompt while
// signed out, and the composer. The composer also stands under the floor of the office page.

#include <QWidget>

namespace lnh {

class TessikOfficeState;

// The composer's contents: the message field, the notes under it and "Send". Two of them can show
// one draft (the office page and the conversation page); both write the page's state.
class TessikComposer : public QWidget {
    Q_OBJECT

public:
    explicit TessikComposer(TessikOfficeState& state, QWidget* parent = nullptr);

    // Sends the draft when it may be sent; the draft is emptied once the store holds it as a task.
    void send();

private:
    TessikOfficeState& state_;
};

class TessikConversationPage : public QWidget {
    Q_OBJECT

public:
    explicit TessikConversationPage(TessikOfficeState& state, QWidget* parent = nullptr);

private:
    TessikOfficeState& state_;
};

} // namespace lnh
