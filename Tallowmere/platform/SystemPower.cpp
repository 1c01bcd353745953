#include "platform/SystemPower.h"

#include "platform/Logging.h"
#include "platform/LogindSystemPower.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace lnh {

namespace {

const QString loginManager = QStringLiteral("org.freedesktop.login1");

// Stands in where no login manager answers: no notices, no hold, no errors.
class InertSystemPower final : public SystemPower {
public:
    explicit InertSystemPower(const QString& reason)
    {
        qCInfo(lcPlatform, "System sleep is not watched and keep-awake has no effect: %s.", qUtf8Printable(reason));
    }

    void sleepPrepared() override {}
    void setKeepAwake(AwakeHold, bool) override {}
};

} // namespace

std::unique_ptr<SystemPower> SystemPower::create()
{
    return create(QDBusConnection::systemBus());
}

std::unique_ptr<SystemPower> SystemPower::create(const QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        const QString detail = bus.lastError().message();
        return std::make_unique<InertSystemPower>(detail.isEmpty() ? QStringLiteral("there is no system bus")
                                                                   : QStringLiteral("there is no system bus (%1)").arg(detail));
    }
    QDBusConnectionInterface* names = bus.interface();
    if (names) {
        const QDBusReply<bool> running = names->isServiceRegistered(loginManager);
        if (running.isValid() && running.value())
            return std::make_unique<LogindSystemPower>(bus);
        // A login manager that the bus starts on demand answers as well once called.
        const QDBusReply<QStringList> startable = names->activatableServiceNames();
        if (startable.isValid() && startable.value().contains(loginManager))
            return std::make_unique<LogindSystemPower>(bus);
    }
    return std::make_unique<InertSystemPower>(QStringLiteral("no login manager (%1) answers on the system bus").arg(loginManager));
}

} // namespace lnh
