#include "platform/InMemoryKeychain.h"
#include "platform/SecretServiceKeychain.h"
#include "support/FakeSecretService.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <iostream>
#include <memory>

namespace lnh::keychain_test {

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using test::waitUntil;

// Runs the operation to its end with the event loop turning and gives its value. The operations
// report failures as values; one that throws or never ends stops the program there and says why.
template<typename T>
T finish(QCoro::Task<T> task)
{
    test::TaskResult<T> result = test::finish(std::move(task));
    if (!result.value) {
        std::cerr << (result.done ? "the keychain threw\n" : "the keychain did not answer in time\n");
        std::abort();
    }
    return std::move(*result.value);
}

std::string text(const KeychainError& error) { return error.message.toStdString(); }

constexpr auto thisDevice = KeychainAccess::afterFirstUnlockThisDeviceOnly;

} // namespace

TEST(InMemoryKeychain, SavesReplacesReadsAndDeletesByServiceAndAccount)
{
    InMemoryKeychain keychain;
    EXPECT_EQ(finish(keychain.read("svc", "acct")).value(), std::nullopt);

    ASSERT_TRUE(finish(keychain.save("svc", "acct", "first")).has_value());
    ASSERT_TRUE(finish(keychain.save("svc", "acct", "second")).has_value());
    EXPECT_EQ(finish(keychain.read("svc", "acct")).value(), QString("second"));
    EXPECT_EQ(keychain.size(), 1);
    EXPECT_EQ(keychain.accessOf("svc", "acct"), thisDevice);

    // Names that join to the same text are still different items.
    ASSERT_TRUE(finish(keychain.save("ab", "c", "one")).has_value());
    ASSERT_TRUE(finish(keychain.save("a", "bc", "two")).has_value());
    EXPECT_EQ(finish(keychain.read("ab", "c")).value(), QString("one"));
    EXPECT_EQ(finish(keychain.read("a", "bc")).value(), QString("two"));
    EXPECT_EQ(finish(keychain.read("svc", "other")).value(), std::nullopt);

    ASSERT_TRUE(finish(keychain.remove("svc", "acct")).has_value());
    EXPECT_EQ(finish(keychain.read("svc", "acct")).value(), std::nullopt);
    EXPECT_TRUE(finish(keychain.remove("svc", "acct")).has_value()) << "deleting what is gone succeeds";
    EXPECT_EQ(keychain.size(), 2);
}

TEST(InMemoryKeychain, RefusesMissingNamesAndReportsAnInjectedFailureWithoutChangingAnything)
{
    InMemoryKeychain keychain;
    for (const auto& [service, account] : {std::pair{"", "acct"}, std::pair{"svc", ""}, std::pair{" ", "acct"}}) {
        SCOPED_TRACE(std::string(service) + "/" + account);
        const auto saved = finish(keychain.save(service, account, "secret-value"));
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().kind, KeychainError::Kind::invalidRequest);
        EXPECT_THAT(text(saved.error()), Not(HasSubstr("secret-value")));
        EXPECT_FALSE(finish(keychain.read(service, account)).has_value());
        EXPECT_FALSE(finish(keychain.remove(service, account)).has_value());
    }
    EXPECT_EQ(keychain.size(), 0);

    ASSERT_TRUE(finish(keychain.save("svc", "acct", "kept")).has_value());
    keychain.setFailure(KeychainError{KeychainError::Kind::unavailable, "No keychain is available."});
    EXPECT_EQ(finish(keychain.save("svc", "acct", "new")).error().kind, KeychainError::Kind::unavailable);
    EXPECT_EQ(finish(keychain.remove("svc", "acct")).error().kind, KeychainError::Kind::unavailable);
    EXPECT_EQ(finish(keychain.read("svc", "acct")).error().message, QString("No keychain is available."));
    keychain.setFailure(std::nullopt);
    EXPECT_EQ(finish(keychain.read("svc", "acct")).value(), QString("kept"));
}

// Only a default collection that plainly says it is locked counts as locked: any other answer
// leaves the read to QtKeychain, as before.
TEST(SecretServiceKeychainLock, OnlyADefaultCollectionThatSaysItIsLockedIsLocked)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    struct Case {
        const char* what;
        std::optional<QVariant> locked;
        bool expected;
    };
    const Case cases[] = {
        {"locked", QVariant(true), true},
        {"unlocked", QVariant(false), false},
        {"no default collection", std::nullopt, false},
        {"a text", QVariant(QStringLiteral("true")), false},
        {"a number", QVariant(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus.service.locked = c.locked;
        EXPECT_EQ(finish(SecretServiceKeychain::defaultCollectionLocked(bus.address())), c.expected);
    }

    bus.service.locked = QVariant(true);
    bus.withdraw();
    EXPECT_FALSE(finish(SecretServiceKeychain::defaultCollectionLocked(bus.address()))) << "no Secret Service";
    const QTemporaryDir nowhere;
    EXPECT_FALSE(finish(SecretServiceKeychain::defaultCollectionLocked(QStringLiteral("unix:path=") +
                                                                       nowhere.filePath(QStringLiteral("bus")))))
        << "no bus";
}

TEST(SecretServiceKeychainLock, AReadOfALockedKeyringAsksForNothingButTheLock)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    const test::ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    bus.service.locked = QVariant(true);

    SecretServiceKeychain keychain;
    const auto read = finish(keychain.read(QStringLiteral("svc"), QStringLiteral("api-key")));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, KeychainError::Kind::denied) << text(read.error());
    EXPECT_THAT(text(read.error()), HasSubstr("api-key"));
    EXPECT_THAT(text(read.error()), EndsWith("."));
    // No session, search or unlock: QtKeychain was never started, so nothing could prompt.
    EXPECT_EQ(bus.service.calls.join(u'\n').toStdString(),
              "org.freedesktop.DBus.Properties.Get /org/freedesktop/secrets/aliases/default");
}

// A read prompts only where the keychain's lookup finds nothing but locked items: each answer of
// the search is told apart, and the search asks for the item by its service and account.
TEST(SecretServiceKeychainLock, OnlyItemsThatAllLieInLockedCollectionsCountAsLocked)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    using Found = test::FakeSecretService::Found;
    const QDBusObjectPath open(QStringLiteral("/org/freedesktop/secrets/collection/login/1"));
    const QDBusObjectPath shut(QStringLiteral("/org/freedesktop/secrets/collection/other/1"));
    struct Case {
        const char* what;
        std::optional<Found> found;
        bool expected;
    };
    const Case cases[] = {
        {"nothing matches", Found{}, false},
        {"an unlocked item", Found{{open}, {}}, false},
        {"only a locked item", Found{{}, {shut}}, true},
        {"an unlocked and a locked item", Found{{open}, {shut}}, false},
        {"the search is refused", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus.service.found = c.found;
        bus.service.searches.clear();
        EXPECT_EQ(finish(SecretServiceKeychain::onlyLockedItemsMatch(bus.address(), QStringLiteral("svc"),
                                                                     QStringLiteral("api-key"))),
                  c.expected);
        EXPECT_EQ(bus.service.searches,
                  (QList<QMap<QString, QString>>{{{QStringLiteral("user"), QStringLiteral("api-key")},
                                                  {QStringLiteral("server"), QStringLiteral("svc")}}}));
    }

    bus.service.found = Found{{}, {shut}};
    bus.withdraw();
    EXPECT_FALSE(finish(SecretServiceKeychain::onlyLockedItemsMatch(bus.address(), QStringLiteral("svc"),
                                                                    QStringLiteral("api-key"))))
        << "no Secret Service";
}

TEST(SecretServiceKeychainLock, AReadOfAnItemThatOnlyALockedCollectionHoldsAsksNothingMore)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    const test::ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    bus.service.locked = QVariant(false); // the default collection is open; the item is not in it
    bus.service.found = test::FakeSecretService::Found{
        {}, {QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/other/1"))}};

    SecretServiceKeychain keychain;
    const auto read = finish(keychain.read(QStringLiteral("svc"), QStringLiteral("api-key")));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, KeychainError::Kind::denied) << text(read.error());
    EXPECT_THAT(text(read.error()), HasSubstr("api-key"));
    // No session, no unlock: QtKeychain was never started, so nothing could prompt.
    EXPECT_EQ(bus.service.calls.join(u'\n').toStdString(),
              "org.freedesktop.DBus.Properties.Get /org/freedesktop/secrets/aliases/default\n"
              "org.freedesktop.Secret.Service.SearchItems /org/freedesktop/secrets");
}

namespace {

void endWithThisProgram(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void stop(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000))
        process->kill();
    process->waitForFinished(5000);
    process.reset();
}

const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");

// A private session bus with an unlocked GNOME Keyring of its own, in a private home. The bus
// allows no activation, so nothing from the machine's own session can start on it. This program's
// session bus is the private one from the first test on: the keyring library keeps its connection.
class SecretServiceKeychainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        skipReason = startAll();
        if (!skipReason.empty())
            stopAll();
    }

    static void TearDownTestSuite() { stopAll(); }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << "no private Secret Service: " << skipReason;
        ASSERT_TRUE(keyring) << "an earlier test stopped the keyring";
        service = QStringLiteral("Lanternhall test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    static std::string startAll()
    {
        const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (busProgram.isEmpty())
            return "dbus-daemon is not on PATH (Debian package dbus-daemon)";
        const QString keyringProgram = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (keyringProgram.isEmpty())
            return "gnome-keyring-daemon is not on PATH (Debian package gnome-keyring)";
        folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid())
            return "no temporary folder: " + folder->errorString().toStdString();
        for (const char* sub : {"home", "data", "runtime"})
            if (!QDir(folder->path()).mkpath(QString::fromLatin1(sub)))
                return "cannot create the private home";
        QFile::setPermissions(folder->filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QFile config(folder->filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return "cannot write the bus configuration";
        config.write(test::privateBusConfiguration(QStringLiteral("unix:dir=") + folder->filePath(QStringLiteral("runtime"))));
        config.close();

        bus = std::make_unique<QProcess>();
        endWithThisProgram(*bus);
        bus->start(busProgram, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        while (!bus->canReadLine() && bus->waitForReadyRead(10000)) {
        }
        address = QString::fromUtf8(bus->readLine()).trimmed();
        if (address.isEmpty())
            return "the private message bus did not start: " + bus->errorString().toStdString() + ' '
                + bus->readAllStandardError().toStdString();
        previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        addressSet = true;

        watcher = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, watcherName));
        if (!watcher->isConnected())
            return "cannot connect to the private message bus: " + watcher->lastError().message().toStdString();

        keyring = std::make_unique<QProcess>();
        endWithThisProgram(*keyring);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("HOME"), folder->filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder->filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder->filePath(QStringLiteral("runtime")));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        keyring->setProcessEnvironment(environment);
        keyring->start(keyringProgram, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!keyring->waitForStarted(10000))
            return "gnome-keyring-daemon did not start: " + keyring->errorString().toStdString();
        // The login keyring's password: one empty line (no bytes at all leaves it uncreated).
        keyring->write("\n");
        keyring->closeWriteChannel();
        const bool ready = waitUntil(
            [] { return !defaultCollection().isEmpty() || keyring->state() == QProcess::NotRunning; }, 20000);
        if (!ready || defaultCollection().isEmpty())
            return "gnome-keyring-daemon offered no unlocked default collection: "
                + keyring->readAllStandardError().toStdString();
        return {};
    }

    static void stopAll()
    {
        stop(keyring);
        if (watcher) {
            watcher.reset();
            QDBusConnection::disconnectFromBus(watcherName);
        }
        // The keyring library's shared connection to the session bus ends this program (SIGTERM)
        // when that bus goes away, so once it may have connected, the bus stays up until the
        // program ends and takes it along.
        if (addressSet)
            bus.release();
        else
            stop(bus);
        if (addressSet) {
            if (previousAddress.isNull())
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            else
                qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress);
            addressSet = false;
        }
        folder.reset();
    }

    // The collection new items go to, or empty while there is none.
    static QString defaultCollection()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(secrets, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("ReadAlias"));
        call << QStringLiteral("default");
        const QDBusMessage reply = watcher->call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        return path == QStringLiteral("/") ? QString() : path;
    }

    // How many items the default collection holds.
    static qsizetype itemCount()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(secrets, defaultCollection(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Items");
        const QDBusMessage reply = watcher->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << "cannot list the collection's items: " << reply.errorMessage().toStdString();
            return -1;
        }
        const QDBusArgument items = reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
        QList<QDBusObjectPath> paths;
        items >> paths;
        return paths.size();
    }

    static inline std::string skipReason;
    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline std::unique_ptr<QProcess> bus;
    static inline std::unique_ptr<QProcess> keyring;
    static inline std::unique_ptr<QDBusConnection> watcher;
    static inline const QString watcherName = QStringLiteral("lnh-keychain-test-watcher");
    static inline QString address;
    static inline QByteArray previousAddress;
    static inline bool addressSet = false;

    QString service;
    SecretServiceKeychain keychain;
};

} // namespace

TEST_F(SecretServiceKeychainTest, SavesReadsReplacesAndDeletesOneItem)
{
    const qsizetype before = itemCount();

    auto missing = finish(keychain.read(service, "api-key"));
    ASSERT_TRUE(missing.has_value()) << text(missing.error());
    EXPECT_EQ(missing.value(), std::nullopt);

    auto saved = finish(keychain.save(service, "api-key", "sk-first ünïcode"));
    ASSERT_TRUE(saved.has_value()) << text(saved.error());
    EXPECT_EQ(itemCount(), before + 1);
    auto read = finish(keychain.read(service, "api-key"));
    ASSERT_TRUE(read.has_value()) << text(read.error());
    EXPECT_EQ(read.value(), QString("sk-first ünïcode"));

    saved = finish(keychain.save(service, "api-key", "sk-second"));
    ASSERT_TRUE(saved.has_value()) << text(saved.error());
    EXPECT_EQ(itemCount(), before + 1) << "replacing must not leave the old item behind";
    read = finish(keychain.read(service, "api-key"));
    ASSERT_TRUE(read.has_value()) << text(read.error());
    EXPECT_EQ(read.value(), QString("sk-second"));

    // A new object finds what an earlier one saved: the secret lives in the keyring, not in us.
    SecretServiceKeychain another;
    EXPECT_EQ(finish(another.read(service, "api-key")).value(), QString("sk-second"));

    auto removed = finish(keychain.remove(service, "api-key"));
    ASSERT_TRUE(removed.has_value()) << text(removed.error());
    EXPECT_EQ(itemCount(), before);
    read = finish(keychain.read(service, "api-key"));
    ASSERT_TRUE(read.has_value()) << text(read.error());
    EXPECT_EQ(read.value(), std::nullopt);
    removed = finish(keychain.remove(service, "api-key"));
    EXPECT_TRUE(removed.has_value()) << "deleting what is gone succeeds: " << text(removed.error());
}

TEST_F(SecretServiceKeychainTest, KeepsServicesAndAccountsApart)
{
    const QString otherService = service + QStringLiteral(" other");
    ASSERT_TRUE(finish(keychain.save(service, "alice", "one")).has_value());
    ASSERT_TRUE(finish(keychain.save(service, "bob", "two")).has_value());
    ASSERT_TRUE(finish(keychain.save(otherService, "alice", "three")).has_value());

    EXPECT_EQ(finish(keychain.read(service, "alice")).value(), QString("one"));
    EXPECT_EQ(finish(keychain.read(service, "bob")).value(), QString("two"));
    EXPECT_EQ(finish(keychain.read(otherService, "alice")).value(), QString("three"));

    ASSERT_TRUE(finish(keychain.remove(service, "alice")).has_value());
    EXPECT_EQ(finish(keychain.read(service, "alice")).value(), std::nullopt);
    EXPECT_EQ(finish(keychain.read(service, "bob")).value(), QString("two"));
    EXPECT_EQ(finish(keychain.read(otherService, "alice")).value(), QString("three"));

    finish(keychain.remove(service, "bob"));
    finish(keychain.remove(otherService, "alice"));
}

// A second collection, locked, holds the item while the default one is open: the keychain's own
// lookup would ask to unlock it. The login keyring stays the default and open for the tests after.
TEST_F(SecretServiceKeychainTest, AnItemOnlyALockedOtherCollectionHoldsIsRefusedWithoutAPrompt)
{
    const QString login = defaultCollection();
    ASSERT_FALSE(login.isEmpty());
    // The keyring's own way to make a collection without a prompt: a plain session of this
    // connection carries the collection's (empty) password.
    QDBusMessage open = QDBusMessage::createMethodCall(secrets, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = watcher->call(open, QDBus::Block, 5000);
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
    QDBusArgument password;
    password.beginStructure();
    password << session << QByteArray() << QByteArray() << QStringLiteral("text/plain");
    password.endStructure();
    QDBusMessage create = QDBusMessage::createMethodCall(secrets, secretsPath,
                                                         QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                                         QStringLiteral("CreateWithMasterPassword"));
    create << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Other")}}
           << QVariant::fromValue(password);
    const QDBusMessage created = watcher->call(create, QDBus::Block, 5000);
    if (created.type() != QDBusMessage::ReplyMessage)
        GTEST_SKIP() << "this keyring makes no collection without a prompt: " << created.errorMessage().toStdString();
    const QString other = created.arguments().value(0).value<QDBusObjectPath>().path();
    ASSERT_FALSE(other.isEmpty());

    const auto setDefault = [](const QString& collection) {
        QDBusMessage alias = QDBusMessage::createMethodCall(secrets, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                            QStringLiteral("SetAlias"));
        alias << QStringLiteral("default") << QVariant::fromValue(QDBusObjectPath(collection));
        const QDBusMessage set = watcher->call(alias, QDBus::Block, 5000);
        return set.type() == QDBusMessage::ReplyMessage;
    };
    const auto restore = qScopeGuard([&] { setDefault(login); });
    ASSERT_TRUE(setDefault(other));
    ASSERT_TRUE(finish(keychain.save(service, "api-key", "sk-elsewhere")).has_value());
    ASSERT_TRUE(setDefault(login));
    ASSERT_EQ(defaultCollection(), login);

    QDBusMessage lock = QDBusMessage::createMethodCall(secrets, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(other)});
    const QDBusMessage locked = watcher->call(lock, QDBus::Block, 5000);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    ASSERT_FALSE(finish(SecretServiceKeychain::defaultCollectionLocked(address)));

    // Not "nothing saved": the item is there, only not readable now.
    const auto read = finish(keychain.read(service, "api-key"));
    ASSERT_FALSE(read.has_value()) << "read as " << read.value().value_or(QStringLiteral("nothing saved")).toStdString();
    EXPECT_EQ(read.error().kind, KeychainError::Kind::denied) << text(read.error());
    EXPECT_THAT(text(read.error()), Not(HasSubstr("sk-elsewhere")));

    // An item of the open default collection is still read as before.
    ASSERT_TRUE(finish(keychain.save(service, "open-key", "sk-open")).has_value());
    EXPECT_EQ(finish(keychain.read(service, "open-key")).value(), QString("sk-open"));
    finish(keychain.remove(service, "open-key"));
}

// Locks the keyring for the rest of the program; only the keyring's end comes after it.
TEST_F(SecretServiceKeychainTest, ALockedKeyringRefusesAReadAtOnce)
{
    ASSERT_TRUE(finish(keychain.save(service, "api-key", "sk-locked-away")).has_value());
    ASSERT_FALSE(finish(SecretServiceKeychain::defaultCollectionLocked(address)));

    // Locking needs no prompt; unlocking would, and nobody is there to answer one.
    const QString collection = defaultCollection();
    QDBusMessage lock = QDBusMessage::createMethodCall(secrets, secretsPath,
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    const QDBusMessage locked = watcher->call(lock, QDBus::Block, 5000);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    ASSERT_TRUE(finish(SecretServiceKeychain::defaultCollectionLocked(address)));

    const auto read = finish(keychain.read(service, "api-key"));
    ASSERT_FALSE(read.has_value()) << "a locked keyring gave its secret";
    EXPECT_EQ(read.error().kind, KeychainError::Kind::denied) << text(read.error());
    EXPECT_THAT(text(read.error()), Not(HasSubstr("sk-locked-away")));
    std::cout << "read from a locked keyring: " << text(read.error()) << '\n';
}

// Last in this file: it stops the keyring for the rest of the program.
TEST_F(SecretServiceKeychainTest, WithoutAKeyringEveryOperationFailsWithASentenceThatHoldsNoSecret)
{
    stop(keyring);
    ASSERT_TRUE(waitUntil([] {
        const QDBusReply<bool> owned = watcher->interface()->isServiceRegistered(secrets);
        return owned.isValid() && !owned.value();
    }));

    const auto saved = finish(keychain.save(service, "api-key", "sk-never-shown"));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, KeychainError::Kind::unavailable) << text(saved.error());
    EXPECT_THAT(text(saved.error()), Not(HasSubstr("sk-never-shown")));
    EXPECT_THAT(text(saved.error()), HasSubstr("api-key"));
    EXPECT_THAT(text(saved.error()), EndsWith("."));
    std::cout << "save without a keyring: " << text(saved.error()) << '\n';

    const auto read = finish(keychain.read(service, "api-key"));
    ASSERT_FALSE(read.has_value()) << "an unreachable keychain is not an empty one";
    EXPECT_EQ(read.error().kind, KeychainError::Kind::unavailable) << text(read.error());
    EXPECT_THAT(text(read.error()), EndsWith("."));

    const auto removed = finish(keychain.remove(service, "api-key"));
    ASSERT_FALSE(removed.has_value()) << "a delete that could not happen is not a success";
    EXPECT_EQ(removed.error().kind, KeychainError::Kind::unavailable) << text(removed.error());
}

} // namespace lnh::keychain_test
