#pragma once

// Ending the handoffs of local offices that may no longer hand work to a Tessik office: they are
// never sent afterwards and no longer followed. Only the document changes; the server is not
// asked, so work that was already sent may go on there.

#include "model/OfficeState.h"

#include <QList>
#include <QUuid>

namespace lnh::tessik {

inline const QString revokedAfterSending = QStringLiteral(
    "Tessik access was revoked in LNH. Monitoring stopped; work already sent may continue in Tessik.");
inline const QString revokedBeforeSending =
    QStringLiteral("The Tessik handoff was not sent because access was revoked in LNH.");

// In the Tessik office at `index` of `state.offices`, ends every handoff not yet linked to a
// report whose source job still exists and belongs to an office outside `allowed`: "stopped" when
// the owner had sent it, "dismissed" otherwise. Runs on the copy of a transactional change, so it
// is saved with that change or not at all. An index outside the offices changes nothing.
void revokeTessikHandOffs(OfficeState& state, qsizetype index, const QList<QUuid>& allowed);

} // namespace lnh::tessik
