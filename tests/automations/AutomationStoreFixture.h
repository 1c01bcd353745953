#pragma once

// What the tests of the automations' store operations share: a set-up company, a second office
// beside it, the stored records as the document holds them, and writes that fail.

#include "store/StoreFixture.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <utility>

namespace lnh::test {

// A store whose company is set up.
class AutomationsStoreTest : public StoreTest {
protected:
    AutomationsStoreTest()
    {
        store->editState([](OfficeState& state) { markCompanySetUp(state); });
    }

    // The stored record with that id; a missing one fails the test with `missing`.
    template <class Record>
    static const Record& storedRecord(const std::optional<QList<Record>>& records, const QUuid& id, const char* missing)
    {
        for (const Record& record : *records) {
            if (record.id == id)
                return record;
        }
        static const Record none;
        ADD_FAILURE() << missing;
        return none;
    }

    // A folder where the state file belongs makes every write fail, whoever runs the test.
    void blockWrites()
    {
        ASSERT_TRUE(test::blockWrites(*store));
    }

    OfficeState fromDisk() const { return test::written(*store); }

    // Another office with one agent; returns the office and its agent.
    std::pair<QUuid, QUuid> addOfficeWithAgent(const QString& driver)
    {
        Office other;
        other.name = QStringLiteral("Annex");
        other.driver = driver;
        Desk desk;
        desk.officeID = other.id;
        desk.name = QStringLiteral("Ren");
        store->editState([&](OfficeState& state) {
            state.offices.append(other);
            state.desks.append(desk);
        });
        return {other.id, desk.id};
    }
};

} // namespace lnh::test
