#pragma once

// The page of an office on a Tessik server, used with the owner's own account: under one header
// (the office's name and connection state, furnishing, the browser link and the navigation) it
// frames four pages: the office floor with the composer, the tasks and projects, the conversation
// and the connection. While it is shown it refreshes the workspace at once and every 30 seconds.

#include "model/Office.h"
#include "tessik/views/TessikOfficeState.h"

#include <QWidget>

namespace lnh {

class OfficeStore;

class TessikOfficeView : public QWidget {
    Q_OBJECT

public:
    // `connection` opens the connection page first (the window asked for this office's connection).
    TessikOfficeView(OfficeStore& store, const Office& office, bool connection, QWidget* parent = nullptr);
    ~TessikOfficeView() override;

    TessikOfficeState& state() { return state_; }

private:
    TessikOfficeState state_;
};

} // namespace lnh
