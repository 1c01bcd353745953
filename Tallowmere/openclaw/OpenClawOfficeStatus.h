#pragma once

// What views observe of the OpenClaw offices while the app runs, beside the office document: each
// office's status line and whether a message or handoff to it is under way. It ends with the
// process and is never written.

#include "store/ObservedValue.h"
#include "store/OfficeStore.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace lnh {

class OpenClawOfficeStatus final : public QObject, public LiveState {
    Q_OBJECT

public:
    enum class Property { status, busy };
    Q_ENUM(Property)

    template <class T, Property P>
    using Observed = ObservedValue<OpenClawOfficeStatus, T, P>;

    // By office.
    Observed<QMap<QUuid, QString>, Property::status> status{this};
    Observed<QSet<QUuid>, Property::busy> busy{this};

Q_SIGNALS:
    void changed(lnh::OpenClawOfficeStatus::Property property);
};

namespace openclaw {

inline OpenClawOfficeStatus& officeStatus(OfficeStore& store)
{
    return store.live<OpenClawOfficeStatus>();
}
inline const OpenClawOfficeStatus& officeStatus(const OfficeStore& store)
{
    return store.live<OpenClawOfficeStatus>();
}

} // namespace openclaw

} // namespace lnh
