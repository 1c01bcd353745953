#pragma once

#include <QObject>

#include <memory>

class QDBusConnection;

namespace lnh {

// What the office store learns about system sleep, and its hold against idle sleep while agents
// work. On Linux the login manager (systemd-logind) provides both; where none answers, the layer
// does nothing and says so once.
class SystemPower : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SystemPower() override = default;

    // The login manager on the system bus when it answers, else a layer that does nothing.
    // DBUS_SYSTEM_BUS_ADDRESS names another bus in place of the system bus.
    static std::unique_ptr<SystemPower> create();
    // The same on a given connection standing for the system bus.
    static std::unique_ptr<SystemPower> create(const QDBusConnection& bus);

    // The app calls this once it has stopped its runs and written its document after
    // `willSleep()`: the machine may sleep now. Outside a pending sleep it changes nothing.
    virtual void sleepPrepared() = 0;

    // Who holds off idle sleep; each holder's hold is its own, with its own reason for the desktop.
    enum class AwakeHold { agentTasks, morningAssignments };

    // Holds off idle sleep for `hold` while `wanted`; at most one hold exists per holder, and asking
    // twice changes nothing.
    virtual void setKeepAwake(AwakeHold hold, bool wanted) = 0;
    // The hold of running agent tasks.
    void setKeepAwake(bool wanted) { setKeepAwake(AwakeHold::agentTasks, wanted); }

Q_SIGNALS:
    // The machine is about to sleep; it waits (a few seconds at most) for `sleepPrepared()`.
    void willSleep();
    // The machine woke up, or a sleep that was announced did not happen.
    void didWake();
};

} // namespace lnh
