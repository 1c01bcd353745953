#pragma once

// What views observe of the office runtime, beside the office document: the approvals and
// questions that runs wait on, and the time of the runtime's last tick, which relative dates are
// shown against. It ends with the process and is never written.

#include "model/Date.h"
#include "model/EngineTypes.h"
#include "store/ObservedValue.h"
#include "store/OfficeStore.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QUuid>

namespace lnh {

class RuntimeStatus final : public QObject, public LiveState {
    Q_OBJECT

public:
    enum class Property { approvals, inputRequests, date };
    Q_ENUM(Property)

    template <class T, Property P, bool alwaysTell = false>
    using Observed = ObservedValue<RuntimeStatus, T, P, alwaysTell>;

    explicit RuntimeStatus(OfficeStore& store) { date.initialize(store.launchedAt); }

    // By job.
    Observed<QMap<QUuid, QList<Approval>>, Property::approvals, true> approvals{this};
    Observed<QMap<QUuid, QList<AgentInputRequest>>, Property::inputRequests> inputRequests{this};
    Observed<Date, Property::date> date{this};

Q_SIGNALS:
    void changed(lnh::RuntimeStatus::Property property);
};

namespace runtime {

inline RuntimeStatus& status(OfficeStore& store)
{
    return store.live<RuntimeStatus>();
}
inline const RuntimeStatus& status(const OfficeStore& store)
{
    return store.live<RuntimeStatus>();
}

} // namespace runtime

} // namespace lnh
