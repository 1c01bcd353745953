#pragma once

// What views observe of the Tessik offices while the app runs, beside the office document: each
// office's status line, its last problem and whether a request of it runs. It ends with the
// process and is never written.

#include "store/ObservedValue.h"
#include "store/OfficeStore.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace lnh {

class TessikOfficeStatus final : public QObject, public LiveState {
    Q_OBJECT

public:
    enum class Property { status, issue, busy };
    Q_ENUM(Property)

    template <class T, Property P>
    using Observed = ObservedValue<TessikOfficeStatus, T, P>;

    // By office.
    Observed<QMap<QUuid, QString>, Property::status> status{this};
    Observed<QMap<QUuid, QString>, Property::issue> issue{this};
    Observed<QSet<QUuid>, Property::busy> busy{this};

Q_SIGNALS:
    void changed(lnh::TessikOfficeStatus::Property property);
};

namespace tessik {

inline TessikOfficeStatus& officeStatus(OfficeStore& store)
{
    return store.live<TessikOfficeStatus>();
}
inline const TessikOfficeStatus& officeStatus(const OfficeStore& store)
{
    return store.live<TessikOfficeStatus>();
}

} // namespace tessik

} // namespace lnh
