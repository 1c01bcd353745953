#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "engines/ChildWatch.h"
#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "platform/ExecutablePath.h"
#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

#include <sys/stat.h>

namespace lnh {

namespace {

const QString kOverLimit = QStringLiteral("The local WhatsApp response exceeded its limit.");
const QString kStoppedEarly =
    QStringLiteral("The local WhatsApp client stopped before completing this step. Reconnect to continue.");
const QString kNoResult = QStringLiteral("The local WhatsApp client ended without a result.");
const QString kInvalidResult =
    QStringLiteral("The local WhatsApp client returned an invalid result. Reconnect in this window.");
const QString kPasskey = QStringLiteral(
    "This WhatsApp account requires a pairing confirmation that this client does not yet support. Check Linked "
    "devices on the phone or use a compatible separate number.");
const QString kPairingStopped = QStringLiteral("WhatsApp pairing stopped. Show a new QR to try again.");
const QString kNoCode = QStringLiteral(
    "WhatsApp has not returned a QR. Check this computer's internet connection and try again.");
const QString kStoreNotRemoved =
    QStringLiteral("The previous WhatsApp link could not be removed from this computer. Try again.");
const QString kIdentityChanged = QStringLiteral("Unlink the previous WhatsApp setup before changing its identity.");
const QString kNotPrivate = QStringLiteral("The WhatsApp session folder must be private local storage.");
const QString kFolderNotMade =
    QStringLiteral("The WhatsApp session folder could not be made on this computer. Check that its disk has free space.");
const QString kStepFailed = QStringLiteral(
    "The local WhatsApp client could not complete this step. Check the connection or reconnect. Replies with "
    "uncertain delivery are never retried automatically.");

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The result's `data`, or what its error text says went wrong.
QJsonObject resultData(const QByteArray& output)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw WhatsAppSetupError::unavailable(kInvalidResult);
    const QJsonObject result = document.object();
    const QJsonValue success = result.value(QStringLiteral("success"));
    const QJsonValue data = result.value(QStringLiteral("data"));
    if (success.isBool() && success.toBool() && data.isObject())
        return data.toObject();

    const QString text = result.value(QStringLiteral("error")).toString().toLower();
    if (text.contains(QLatin1StringView("not found")) || text.contains(QLatin1StringView("no rows")))
        throw WhatsAppWacliError::notFound;
    if (text.contains(QLatin1StringView("checkpoint")) && text.contains(QLatin1StringView("expir")))
        throw WhatsAppWacliError::checkpointExpired;
    if (text.contains(QLatin1StringView("passkey")))
        throw WhatsAppSetupError::unavailable(kPasskey);
    throw WhatsAppSetupError::unavailable(kStepFailed);
}

} // namespace

WhatsAppLocalTransport::WhatsAppLocalTransport(Paths paths) : paths_(std::move(paths)) {}

WhatsAppLocalTransport::~WhatsAppLocalTransport()
{
    // Before the stops below: a wait that one of them ends at once must already find the
    // transport gone.
    alive_.reset();
    suspend(std::nullopt);
}

void WhatsAppLocalTransport::throwIfGone(const std::weak_ptr<int>& alive)
{
    if (alive.expired())
        throw Cancelled();
}

std::unique_ptr<WhatsAppLocalTransport> WhatsAppLocalTransport::bundled()
{
    return std::make_unique<WhatsAppLocalTransport>(bundledPaths(platform::runningExecutablePath()));
}

WhatsAppLocalTransport::Paths WhatsAppLocalTransport::bundledPaths(const QString& runningExecutable)
{
    const QString folder = QFileInfo(runningExecutable).path();
    const QString installed = QDir::cleanPath(folder + QStringLiteral("/../libexec/lanternhall"));
    Paths paths;
    if (!runningExecutable.isEmpty() && isExecutableFile(installed + u'/' + supervisorName)) {
        paths.sessionExecutable = installed + u'/' + supervisorName;
        paths.resources = QDir::cleanPath(folder + QStringLiteral("/../share/lanternhall/Wacli"));
    } else {
        paths.sessionExecutable = QDir::cleanPath(folder + u'/' + supervisorName);
        paths.resources = QDir::cleanPath(folder + QStringLiteral("/share/lanternhall/Wacli"));
    }
    paths.executable = QFileInfo(paths.sessionExecutable).path() + u'/' + clientName;
    paths.storage = defaultStorage();
    paths.layout = platform::InstallLayout::of(runningExecutable);
    return paths;
}

QString WhatsAppLocalTransport::defaultStorage()
{
    // The same data folder as the office's default state file, but never moved with it.
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Tallowmere/WhatsAppLocal");
}

void WhatsAppLocalTransport::requireRuntime() const
{
    if (!isExecutableFile(paths_.executable) || !isExecutableFile(paths_.sessionExecutable)
        || !QFileInfo::exists(paths_.resources + QStringLiteral("/manifest.json")))
        throw WhatsAppSetupError::unavailable(clientMissingText(paths_));
}

QString WhatsAppLocalTransport::clientMissingText(const Paths& paths)
{
    // A build's own folder is no place to put the client: the owner installs the build first.
    if (paths.layout.kind == platform::InstallLayout::Kind::build)
        return QStringLiteral("This copy of Lanternhall does not include the WhatsApp client. ")
            + WhatsAppClientPlace::sentence(paths.layout) + u'\n' + WhatsAppClientPlace::installCommand(paths.layout);
    return QStringLiteral("This build of Lanternhall does not include the WhatsApp client. Install wacli %1 as %2, "
                          "beside %3, and its manifest.json in %4, then try again.")
        .arg(clientVersion, paths.executable, paths.sessionExecutable, paths.resources);
}

QString WhatsAppLocalTransport::clientVersionText(const Paths& paths)
{
    return QStringLiteral("The WhatsApp client at %1 is not wacli %2, the version Lanternhall works with. Install that "
                          "version there, then try again.")
        .arg(paths.executable, clientVersion);
}

QString WhatsAppLocalTransport::clientManifestText(const Paths& paths)
{
    return QStringLiteral("The WhatsApp client's manifest.json in %1 could not be read on this computer. Put the "
                          "manifest of wacli %2 there, then try again.")
        .arg(paths.resources, clientVersion);
}

QMap<QString, QString> WhatsAppLocalTransport::environment(const QString& privateHome)
{
    return {
        {QStringLiteral("HOME"), privateHome},
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
        {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
        {QStringLiteral("WACLI_SYNC_MAX_MESSAGES"), QStringLiteral("10000")},
        {QStringLiteral("WACLI_SYNC_MAX_DB_SIZE"), QStringLiteral("200MB")},
    };
}

QString WhatsAppLocalTransport::setupFolder(const QString& relayID) const
{
    return paths_.storage + u'/' + relayID;
}

int WhatsAppLocalTransport::runningCommands(const QString& relayID) const
{
    return int(commands_.value(relayID).size());
}

QCoro::Task<QJsonObject> WhatsAppLocalTransport::run(QStringList arguments, WhatsAppSetupDraft draft, bool readOnly,
                                                     int timeoutSeconds, CancellationToken cancel)
{
    requireRuntime();
    const QString relayID = draft.relayID;
    const QString folder = setupFolder(relayID);

    QStringList clientArguments{paths_.executable,
                                QStringLiteral("--store"),
                                folder + QStringLiteral("/linked-device"),
                                QStringLiteral("--json"),
                                QStringLiteral("--timeout"),
                                QString::number(timeoutSeconds) + u's'};
    if (readOnly)
        clientArguments << QStringLiteral("--read-only");
    clientArguments << arguments;

    // A launch failure is passed on as it is; nothing was registered for it.
    const std::shared_ptr<ProcessTransport> process = ProcessTransport::start(
        paths_.sessionExecutable, clientArguments, folder, environment(folder), QStringLiteral("WhatsApp"));
    const QUuid id = QUuid::createUuid();
    commands_[relayID].insert(id, process);
    const std::weak_ptr<int> alive = alive_;

    QByteArray output;
    std::exception_ptr failure;
    try {
        const std::chrono::milliseconds limit = std::chrono::seconds(timeoutSeconds) + watchdogSlack;
        output = co_await capture(process, limit, true, QString(), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // A transport destroyed meanwhile stopped the run and took its registration with it.
    throwIfGone(alive);
    // The registration goes whatever the outcome; a suspend may have taken it already.
    if (auto found = commands_.find(relayID); found != commands_.end()) {
        found->remove(id);
        if (found->isEmpty())
            commands_.erase(found);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return resultData(output);
}

QCoro::Task<QByteArray> WhatsAppLocalTransport::capture(std::shared_ptr<ProcessTransport> process,
                                                        std::chrono::milliseconds timeout, bool allowFailureJSON,
                                                        QString script, CancellationToken cancel)
{
    // Stops the run after the limit (counting while the computer sleeps), on cancellation, and on
    // every way out of here.
    const ChildWatch watch(process, timeout, cancel, BootTimer::Clock::boot);
    cancel.throwIfCancelled();

    // The client reads the script and then the end of its input; a write that fails ends the run.
    if (!script.isEmpty() && !process->sendText(script))
        process->stop();
    process->closeInput();

    QByteArray output;
    qsizetype bytes = 0;
    for (;;) {
        std::optional<LineTransport::Event> event;
        try {
            event = co_await process->next();
        } catch (const RunFailure&) {
            // The stream fails only on a line far longer than any result may be.
            throw WhatsAppSetupError::unavailable(kOverLimit);
        }
        if (!event)
            break;
        cancel.throwIfCancelled();
        switch (event->kind) {
        case LineTransport::Event::Kind::line: {
            const QByteArray line = event->text.toUtf8();
            bytes += line.size() + 1;
            if (bytes > maxOutputBytes)
                throw WhatsAppSetupError::unavailable(kOverLimit);
            output += line;
            output += '\n';
            break;
        }
        case LineTransport::Event::Kind::diagnostic:
            break;
        case LineTransport::Event::Kind::exit:
            if (event->status == 0 || (allowFailureJSON && !output.isEmpty()))
                co_return output;
            throw WhatsAppSetupError::unavailable(kStoppedEarly);
        }
    }
    throw WhatsAppSetupError::unavailable(kNoResult);
}

std::shared_ptr<WhatsAppWacliSession> WhatsAppLocalTransport::start(const WhatsAppSetupDraft& draft, bool login)
{
    if (const auto running = sessions_.value(draft.relayID); running && running->running())
        return running;
    const QString folder = setupFolder(draft.relayID);
    QStringList arguments{paths_.executable, QStringLiteral("--store"), folder + QStringLiteral("/linked-device"),
                          QStringLiteral("--events")};
    if (login)
        arguments << QStringLiteral("auth") << QStringLiteral("--follow") << QStringLiteral("--qr-format")
                  << QStringLiteral("text") << QStringLiteral("--history-days") << QStringLiteral("1")
                  << QStringLiteral("--history-max-per-chat") << QStringLiteral("25");
    else
        arguments << QStringLiteral("sync") << QStringLiteral("--follow") << QStringLiteral("--max-reconnect")
                  << QStringLiteral("0") << QStringLiteral("--presence-mode") << QStringLiteral("quiet")
                  << QStringLiteral("--max-messages") << QStringLiteral("10000") << QStringLiteral("--max-db-size")
                  << QStringLiteral("200MB");
    const std::shared_ptr<ProcessTransport> process = ProcessTransport::start(
        paths_.sessionExecutable, arguments, folder, environment(folder), QStringLiteral("WhatsApp"));
    auto session = WhatsAppWacliSession::begin(process);
    sessions_.insert(draft.relayID, session);
    return session;
}

QCoro::Task<> WhatsAppLocalTransport::clearForPairing(WhatsAppSetupDraft draft)
{
    const QString relayID = draft.relayID;
    suspend(relayID);
    const qint64 before = generation(relayID);
    const std::weak_ptr<int> alive = alive_;
    // The stopped clients let go of their store before it is removed.
    co_await platform::bootSleep(std::chrono::milliseconds(400));
    throwIfGone(alive);
    if (generation(relayID) != before)
        throw Cancelled();
    const QString store = setupFolder(relayID) + QStringLiteral("/linked-device");
    const QFileInfo info(store);
    // A link is removed itself; what it points at is not the client's store.
    const bool removed = info.isSymLink() ? QFile::remove(store)
                         : info.exists()  ? QDir(store).removeRecursively() && !QFileInfo::exists(store)
                                          : true;
    if (!removed)
        throw WhatsAppSetupError::unavailable(kStoreNotRemoved);
}

QCoro::Task<WhatsAppLoginQR> WhatsAppLocalTransport::firstCode(std::shared_ptr<WhatsAppWacliSession> session,
                                                              CancellationToken cancel)
{
    for (int wait = 0;; ++wait) {
        if (wait > 0) {
            co_await platform::bootSleep(codePollInterval);
            if (wait == codePolls)
                throw WhatsAppSetupError::unavailable(kNoCode);
        }
        cancel.throwIfCancelled();
        if (const std::optional<WhatsAppLoginQR> qr = session->qr())
            co_return *qr;
        if (!session->running())
            throw WhatsAppSetupError::unavailable(session->issue().value_or(kPairingStopped));
        // An issue alone does not end the wait: the client may still show a code.
    }
}

QCoro::Task<std::optional<WhatsAppLoginQR>> WhatsAppLocalTransport::refreshedQR(WhatsAppRelayConnection connection)
{
    if (const auto session = sessions_.value(connection.draft.relayID))
        co_return session->qr();
    co_return std::nullopt;
}

void WhatsAppLocalTransport::suspend(const std::optional<QString>& relayID)
{
    QStringList setups;
    if (relayID) {
        setups << *relayID;
    } else {
        setups << sessions_.keys() << commands_.keys();
        setups.removeDuplicates();
    }
    for (const QString& setup : setups) {
        generations_[setup] += 1;
        if (const auto session = sessions_.take(setup))
            session->stop();
        for (const std::shared_ptr<ProcessTransport>& process : commands_.take(setup))
            process->stop();
    }
}

WhatsAppLocalQueue& WhatsAppLocalTransport::queue(const WhatsAppSetupDraft& given)
{
    const WhatsAppSetupDraft draft = given.validated();
    requireRuntime();
    if (const auto open = queues_.find(draft.relayID); open != queues_.end()) {
        if ((*open)->state().draft != draft)
            throw WhatsAppSetupError::unavailable(kIdentityChanged);
        return **open;
    }
    const QString folder = setupFolder(draft.relayID);
    // The storage root and the setup folder hold the linked device's keys: private to the user.
    for (const QString& path : {paths_.storage, folder}) {
        QDir().mkpath(path);
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0)
            throw WhatsAppSetupError::unavailable(kFolderNotMade);
        if (!S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))
            throw WhatsAppSetupError::unavailable(kNotPrivate);
        if (::chmod(native.constData(), 0700) != 0)
            throw WhatsAppSetupError::unavailable(kFolderNotMade);
    }
    auto journal = std::make_shared<WhatsAppLocalQueue>(folder + QStringLiteral("/queue.json"), draft);
    queues_.insert(draft.relayID, journal);
    return *journal;
}

QCoro::Task<void> WhatsAppLocalTransport::acknowledge(WhatsAppRelayConnection connection, WhatsAppHandoff handoff)
{
    queue(connection.draft).acknowledge(handoff, Date::now());
    co_return;
}

QCoro::Task<void> WhatsAppLocalTransport::complete(WhatsAppRelayConnection connection, WhatsAppHandoff handoff)
{
    queue(connection.draft).complete(handoff);
    co_return;
}

} // namespace lnh
