#pragma once

// The "Connection" page of a Tessik office: the server address and the browser sign-in, the check
// of the saved session, sign-out, the signed-in account, and which local offices' managing
// directors may prepare handoffs for this office. It changes stored data only through the store's
// Tessik operations and keeps no state of its own: the page's state object holds it.

#include <QWidget>

namespace lnh {

class TessikOfficeState;

class TessikConnectionPage : public QWidget {
    Q_OBJECT

public:
    explicit TessikConnectionPage(TessikOfficeState& state, QWidget* parent = nullptr);

    // Starts the sign-in with the typed address when it may start; returns at once.
    void signIn();

private:
    TessikOfficeState& state_;
};

} // namespace lnh
