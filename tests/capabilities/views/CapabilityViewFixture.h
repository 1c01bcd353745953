#pragma once

// A store with a local office, its director and one agent, and a remote office beside it, for the
// capabilities and integrations views; each view's links are recorded.

#include "store/StoreFixture.h"
#include "viewblocks/state/SettingsSection.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <utility>

namespace lnh::test {

class CapabilityViewTest : public StoreTest {
protected:
    CapabilityViewTest()
    {
        Office gateway;
        gateway.name = QStringLiteral("Harbour gateway");
        gateway.driver = QStringLiteral("openclaw");
        remote = gateway.id;
        store->editState([&](OfficeState& state) { state.offices.append(gateway); });
    }

    Office officeOf(const QUuid& id) const { return *store->state().office(id); }

    std::function<void(SettingsSection)> configure()
    {
        return [this](SettingsSection section) { configured.append(section); };
    }
    std::function<void(const QUuid&, bool)> openOffice()
    {
        return [this](const QUuid& id, bool connect) { opened.append({id, connect}); };
    }
    std::function<void(const QString&)> askDirector()
    {
        return [this](const QString& brief) { asked.append(brief); };
    }

    QUuid remote;
    QList<SettingsSection> configured;
    QList<std::pair<QUuid, bool>> opened;
    QList<QString> asked;
};

} // namespace lnh::test
