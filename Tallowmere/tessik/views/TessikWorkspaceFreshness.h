#pragma once

// How fresh the stored Tessik workspace is and why information may be missing: when it was read,
// the last refresh's problem and the server's data availability notes. It reads only the office's
// connection; it has no timer of its own.

#include "model/Date.h"
#include "model/RemoteRecords.h"

#include <QWidget>

#include <optional>

namespace lnh {

class TessikWorkspaceFreshness : public QWidget {
    Q_OBJECT

public:
    explicit TessikWorkspaceFreshness(QWidget* parent = nullptr);

    // Draws the block for `connection` as it stands now, or at `now` for tests.
    void setConnection(const std::optional<TessikConnection>& connection);
    void setConnection(const std::optional<TessikConnection>& connection, Date now);
};

} // namespace lnh
