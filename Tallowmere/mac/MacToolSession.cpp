#include "mac/MacToolSession.h"

#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "tools/ManagedTools.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcSession, "lnh.mac.session")

constexpr double observationLifetime = 90;
constexpr qint64 maxWindowID = 4294967295LL;
constexpr qsizetype maxOutputBytes = 1199999;
constexpr qint64 maxCaptureBytes = 80000000;
constexpr qsizetype maxImageItemBytes = 500000;

const QStringList schemaKeys{
    QStringLiteral("operation"), QStringLiteral("appID"), QStringLiteral("windowID"), QStringLiteral("observationID"),
    QStringLiteral("elementID"), QStringLiteral("text"),  QStringLiteral("clear"),    QStringLiteral("key"),
    QStringLiteral("direction"), QStringLiteral("amount"),
};
const QStringList snapshotKeys{QStringLiteral("snapshotID"), QStringLiteral("snapshotId"), QStringLiteral("snapshot_id")};

const QString cancelledText = QStringLiteral("The computer action was cancelled. Observe the target before any retry.");
const QString changedText = QStringLiteral(
    "Computer permissions or this agent run changed. The action was stopped; inspect the target before retrying.");
const QString windowText = QStringLiteral(
    "Choose a currently existing window owned by the permitted app. Call windows first; another app's window is never "
    "accepted.");
const QString stoppedText = QStringLiteral(
    "The computer action stopped because its permission changed or it timed out. Observe before retrying.");
const QString noteText = QStringLiteral("Original capture retained. Read that file with an available image tool before "
                                        "describing it.");

std::optional<QString> stringValue(const QJsonObject& input, const QString& key)
{
    const QJsonValue value = input.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Integers only: 3.5 or "3" count as absent.
std::optional<qint64> integerValue(const QJsonObject& input, const QString& key)
{
    const QJsonValue value = input.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < -9.0e15 || number > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QString capitalised(const QString& word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

bool failureReport(const QJsonObject& answer)
{
    const QJsonValue success = answer.value(QLatin1StringView("success"));
    return success.isBool() && !success.toBool();
}

QJsonObject receipt(QJsonObject answer)
{
    answer.remove(QStringLiteral("debug_logs"));
    return answer;
}

// Creates the folder and every missing folder above it as 0700.
void makePrivateFolders(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString current = clean;
    struct stat info {};
    while (!current.isEmpty() && current != QLatin1StringView("/")
           && ::stat(QFile::encodeName(current).constData(), &info) != 0) {
        missing.prepend(current);
        current = QFileInfo(current).path();
    }
    for (const QString& folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            qCWarning(lcSession) << "The capture folder" << folder << "could not be made:" << std::strerror(errno);
            throw MacToolFailure(QStringLiteral("The capture folder could not be created. Check that the office "
                                                "folder is writable and has free space."));
        }
    }
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void collect(const QJsonValue& value, bool inElements, QSet<QString>& ids)
{
    static const QSet<QString> containers{QStringLiteral("elements"),   QStringLiteral("ui_elements"),
                                          QStringLiteral("uiElements"), QStringLiteral("accessibilityElements"),
                                          QStringLiteral("elementMap"), QStringLiteral("element_map")};
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            collect(element, inElements, ids);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    if (inElements) {
        for (const char* key : {"id", "element_id", "elementID"}) {
            const QJsonValue id = object.value(QLatin1StringView(key));
            if (!id.isString())
                continue;
            if (MacTools::isIdentifier(id.toString()))
                ids.insert(id.toString());
            break;
        }
    }
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
        const bool inside = inElements || containers.contains(entry.key());
        if (inside && entry.value().isObject() && entry.key().startsWith(QLatin1StringView("element_"))
            && MacTools::isIdentifier(entry.key()))
            ids.insert(entry.key());
        collect(entry.value(), inside, ids);
    }
}

// Stops the run's helper and its watchdog however the run ends.
struct RunGuard {
    std::shared_ptr<ProcessTransport> transport;
    std::unique_ptr<QTimer> watchdog;
    std::unique_ptr<BootTimer> deadline;
    CancellationRegistration onCancel;
    ~RunGuard()
    {
        onCancel.reset();
        watchdog.reset();
        deadline.reset();
        if (transport)
            transport->stop();
    }
};

} // namespace

MacToolSession::MacToolSession(std::shared_ptr<QString> folder, ContextProvider context, Authorizer authorize,
                               Auditor audit, Runner runner, WindowOwner windowOwner, AppNamer appName, Clock now)
    : folder_(std::move(folder))
    , context_(std::move(context))
    , authorize_(std::move(authorize))
    , audit_(std::move(audit))
    , runner_(std::move(runner))
    , windowOwner_(std::move(windowOwner))
    , appName_(std::move(appName))
    , now_(std::move(now))
{
    const std::shared_ptr<QString> where = folder_;
    if (!runner_)
        runner_ = [where](QStringList arguments, ActivityCheck isActive, CancellationToken cancel) {
            return run(std::move(arguments), where ? *where : QString(), std::move(isActive), std::move(cancel));
        };
    if (!windowOwner_)
        windowOwner_ = [where](QString appID, qint64 windowID) {
            return isWindowOwned(std::move(appID), windowID, where ? *where : QString());
        };
    if (!appName_)
        appName_ = [](QString appID) { return MacTools::appName(appID); };
    if (!now_)
        now_ = [] { return Date::now(); };
}

const QString& MacToolSession::noContextText()
{
    static const QString text = QStringLiteral("Computer automation is no longer enabled for this active agent run.");
    return text;
}

const QString& MacToolSession::unavailableText()
{
    static const QString text = QStringLiteral(
        "The app control helper is not available, or this run no longer has computer access. Check Settings → "
        "Computer & files.");
    return text;
}

bool MacToolSession::isLive(const MacToolContext& before, const CancellationToken& cancel) const
{
    if (cancel.isCancelled() || !context_)
        return false;
    const std::optional<MacToolContext> fresh = context_();
    return fresh && *fresh == before;
}

MacToolContext MacToolSession::live(const MacToolContext& before, const CancellationToken& cancel)
{
    if (isLive(before, cancel)) {
        if (std::optional<MacToolContext> fresh = context_())
            return *fresh;
    }
    observations_.clear();
    throw MacToolFailure(changedText);
}

MacToolSession::ActivityCheck MacToolSession::activity(const MacToolContext& context, const CancellationToken& cancel)
{
    return [weak = weak_from_this(), context, cancel] {
        const std::shared_ptr<MacToolSession> session = weak.lock();
        return session && session->isLive(context, cancel);
    };
}

QCoro::Task<QJsonObject> MacToolSession::handle(QJsonObject input, CancellationToken cancel)
{
    if (busy_)
        co_return ManagedTools::error(QStringLiteral(
            "Another computer action from this agent is still running. Wait for its result and observe the target "
            "again."));
    busy_ = true;
    // Held for the call: the run may drop its session while an action is under way.
    const std::shared_ptr<MacToolSession> keep = weak_from_this().lock();
    QJsonObject answer;
    bool cancelled = false;
    std::optional<QString> refusal;
    try {
        answer = co_await perform(std::move(input), cancel);
    } catch (const Cancelled&) {
        cancelled = true;
    } catch (const MacToolFailure& failure) {
        refusal = failure.localizedDescription();
    } catch (const RunFailure& failure) {
        refusal = failure.localizedDescription();
    } catch (const std::exception& failure) {
        refusal = QString::fromUtf8(failure.what());
    }
    busy_ = false;
    if (cancelled) {
        observations_.clear();
        co_return ManagedTools::error(cancelledText);
    }
    if (refusal)
        co_return ManagedTools::error(*refusal);
    co_return answer;
}

// What one call works with once the checks its action needs have passed.
struct MacToolSession::Call {
    QJsonObject input;
    CancellationToken cancel;
    QString op;
    QString appID;
    QString displayName;
    // The live context the action runs under, and the check that stops its helper run.
    MacToolContext context;
    ActivityCheck active;
    // Set for the actions on one window, once the window was found to belong to the app.
    qint64 windowID = 0;
    QString window;
    QStringList target;
};

// One computer operation: the access it asks the owner for (none for the permission status,
// which touches no app), whether it acts on one window, and the member that carries it out.
struct MacToolSession::Action {
    QString name;
    std::optional<MacGrantAction> grant;
    bool onWindow = false;
    QCoro::Task<QJsonObject> (MacToolSession::*perform)(Call call) = nullptr;
};

const MacToolSession::Action* MacToolSession::action(const QString& name)
{
    static const QList<Action> actions{
        {QStringLiteral("status"), std::nullopt, false, &MacToolSession::reportStatus},
        {QStringLiteral("windows"), MacGrantAction::observe, false, &MacToolSession::listWindows},
        {QStringLiteral("launch"), MacGrantAction::control, false, &MacToolSession::launchApp},
        {QStringLiteral("observe"), MacGrantAction::observe, true, &MacToolSession::observeWindow},
        {QStringLiteral("capture"), MacGrantAction::capture, true, &MacToolSession::observeWindow},
        {QStringLiteral("click"), MacGrantAction::control, true, &MacToolSession::actInWindow},
        {QStringLiteral("type"), MacGrantAction::control, true, &MacToolSession::actInWindow},
        {QStringLiteral("press"), MacGrantAction::control, true, &MacToolSession::actInWindow},
        {QStringLiteral("scroll"), MacGrantAction::control, true, &MacToolSession::actInWindow},
    };
    const auto found = std::ranges::find(actions, name, &Action::name);
    return found == actions.end() ? nullptr : &*found;
}

QCoro::Task<QJsonObject> MacToolSession::perform(QJsonObject input, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    const std::optional<MacToolContext> c0 = context_ ? context_() : std::nullopt;
    if (!c0)
        throw MacToolFailure(noContextText());
    Call call;
    call.appID = MacTools::appID(stringValue(input, QStringLiteral("appID")));
    call.displayName = appName_(call.appID);

    const std::optional<QString> operation = stringValue(input, QStringLiteral("operation"));
    for (const QString& key : input.keys()) {
        if (!schemaKeys.contains(key))
            throw MacToolFailure(QStringLiteral("Unknown computer operation or parameter. Use the lnh_mac tool schema."));
    }
    const Action* const chosen = operation ? action(*operation) : nullptr;
    if (!chosen)
        throw MacToolFailure(QStringLiteral("Unknown computer operation or parameter. Use the lnh_mac tool schema."));
    call.op = chosen->name;
    call.input = std::move(input);
    call.cancel = cancel;

    if (chosen->grant) {
        call.context = co_await approvedContext(*chosen->grant, *c0, call.appID, call.displayName, cancel);
        call.active = activity(call.context, cancel);
        if (chosen->onWindow)
            call = co_await withOwnedWindow(std::move(call));
    } else {
        call.context = live(*c0, cancel);
        call.active = activity(call.context, cancel);
    }
    co_return co_await (this->*chosen->perform)(std::move(call));
}

QCoro::Task<MacToolContext> MacToolSession::approvedContext(MacGrantAction grant, MacToolContext before, QString appID,
                                                            QString displayName, CancellationToken cancel)
{
    if (grant == MacGrantAction::control) {
        if (const std::optional<QString> restriction = MacTools::controlRestriction(appID))
            throw MacToolFailure(*restriction);
    }

    const Authorizer authorize = authorize_;
    const bool allowed = co_await authorize(appID, displayName, grant);
    if (!allowed)
        throw MacToolFailure(capitalised(QString(rawValue(grant))) + QStringLiteral(" access to ") + displayName
                             + QStringLiteral(" was not approved. No computer action ran."));

    cancel.throwIfCancelled();
    const std::optional<MacToolContext> c2 = context_ ? context_() : std::nullopt;
    if (!c2 || c2->officeID != before.officeID || c2->agentID != before.agentID)
        throw MacToolFailure(QStringLiteral("This agent run or office changed while computer access was being approved."));

    const Date now = now_();
    observations_.removeIf([&](const QMap<QString, Observation>::iterator entry) {
        return now.secondsSince(entry->createdAt) >= observationLifetime || entry->revision != c2->permissionRevision;
    });
    co_return *c2;
}

QCoro::Task<MacToolSession::Call> MacToolSession::withOwnedWindow(Call call)
{
    const std::optional<qint64> windowID = integerValue(call.input, QStringLiteral("windowID"));
    if (!windowID || *windowID < 1 || *windowID > maxWindowID)
        throw MacToolFailure(windowText);
    const WindowOwner owner = windowOwner_;
    const bool owned = co_await owner(call.appID, *windowID);
    if (!owned)
        throw MacToolFailure(windowText);
    call.windowID = *windowID;
    call.window = QString::number(*windowID);
    call.target = QStringList{QStringLiteral("--app"), call.appID, QStringLiteral("--window-id"), call.window};
    co_return call;
}

QCoro::Task<QJsonObject> MacToolSession::reportStatus(Call call)
{
    const QStringList arguments{QStringLiteral("permissions"), QStringLiteral("status"),
                                QStringLiteral("--all-sources"), QStringLiteral("--json"),
                                QStringLiteral("--no-remote")};
    const Runner runner = runner_;
    const QJsonObject answer = co_await runner(arguments, call.active, call.cancel);
    live(call.context, call.cancel);
    const QJsonObject payload{
        {QStringLiteral("appID"), call.appID},
        {QStringLiteral("permissions"), receipt(answer)},
        {QStringLiteral("note"),
         QStringLiteral("Native permission status only. It is not proof of screenshot capture or UI control.")},
    };
    co_return result(payload, std::nullopt, failureReport(answer));
}

QCoro::Task<QJsonObject> MacToolSession::launchApp(Call call)
{
    const QStringList arguments{QStringLiteral("app"),          QStringLiteral("launch"),
                                QStringLiteral("--bundle-id"),  call.appID,
                                QStringLiteral("--foreground"), QStringLiteral("--wait-ready"),
                                QStringLiteral("--json"),       QStringLiteral("--no-remote")};
    const Runner runner = runner_;
    const QJsonObject answer = co_await runner(arguments, call.active, call.cancel);
    live(call.context, call.cancel);
    observations_.clear();
    audit_(QStringLiteral("Computer · Launch request · ") + call.displayName + QStringLiteral(" · ") + call.appID);
    const QJsonObject payload{
        {QStringLiteral("appID"), call.appID},
        {QStringLiteral("receipt"), receipt(answer)},
        {QStringLiteral("next"), QStringLiteral("List windows, then observe the exact target before interacting.")},
    };
    co_return result(payload, std::nullopt, failureReport(answer));
}

QCoro::Task<QJsonObject> MacToolSession::listWindows(Call call)
{
    const QStringList arguments{QStringLiteral("window"), QStringLiteral("list"),   QStringLiteral("--app"),
                                call.appID,               QStringLiteral("--json"), QStringLiteral("--no-remote")};
    const Runner runner = runner_;
    const QJsonObject answer = co_await runner(arguments, call.active, call.cancel);
    live(call.context, call.cancel);
    audit_(QStringLiteral("Computer · Window lookup · ") + call.displayName);
    const QJsonObject payload{{QStringLiteral("appID"), call.appID}, {QStringLiteral("windows"), receipt(answer)}};
    co_return result(payload, std::nullopt, failureReport(answer));
}

// observe and capture
QCoro::Task<QJsonObject> MacToolSession::observeWindow(Call call)
{
    const bool capture = call.op == QLatin1StringView("capture");
    QString capturePath;
    if (capture) {
        const QUuid id = QUuid::createUuid();
        const QString first = MacTools::captureURL(folder(), call.context.writableFolders, id);
        makePrivateFolders(QFileInfo(first).path());
        const QUuid again = QUuid::fromString(QFileInfo(first).completeBaseName());
        capturePath = MacTools::captureURL(folder(), call.context.writableFolders, again);
    }
    QStringList arguments{QStringLiteral("see")};
    arguments << call.target << QStringLiteral("--fresh") << QStringLiteral("--max-elements") << QStringLiteral("400")
              << QStringLiteral("--depth") << QStringLiteral("20") << QStringLiteral("--timeout")
              << QStringLiteral("20s") << QStringLiteral("--json") << QStringLiteral("--no-remote");
    if (capture)
        arguments << QStringLiteral("--mode") << QStringLiteral("window") << QStringLiteral("--format")
                  << QStringLiteral("png") << QStringLiteral("--path") << capturePath;
    else
        arguments << QStringLiteral("--tree") << QStringLiteral("--no-screenshot");
    const Runner runner = runner_;
    const WindowOwner owner = windowOwner_;
    const QJsonObject answer = co_await runner(arguments, call.active, call.cancel);
    live(call.context, call.cancel);
    const bool stillOwned = co_await owner(call.appID, call.windowID);
    if (!stillOwned)
        throw MacToolFailure(QStringLiteral("The observed window no longer belongs to the permitted app."));
    if (failureReport(answer)) {
        const QJsonObject payload{{QStringLiteral("appID"), call.appID},
                                  {QStringLiteral("windowID"), call.windowID},
                                  {QStringLiteral("receipt"), receipt(answer)}};
        co_return result(payload, std::nullopt, true);
    }
    QJsonObject payload{{QStringLiteral("appID"), call.appID},
                        {QStringLiteral("windowID"), call.windowID},
                        {QStringLiteral("observation"), receipt(answer)}};
    const QJsonValue data = answer.value(QLatin1StringView("data"));
    const QJsonObject dataObject = data.isObject() ? data.toObject() : QJsonObject();
    const std::optional<QString> snapshot = firstString(dataObject, snapshotKeys);
    if (snapshot && MacTools::isIdentifier(*snapshot)) {
        Observation observation;
        observation.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        observation.appID = call.appID;
        observation.windowID = call.windowID;
        observation.snapshotID = *snapshot;
        observation.elements = elementIDs(dataObject);
        observation.createdAt = now_();
        observation.revision = call.context.permissionRevision;
        observations_.insert(observation.id, observation);
        payload.insert(QStringLiteral("observationID"), observation.id);
        payload.insert(QStringLiteral("next"), QStringLiteral("Use this observationID for one action, then "
                                                              "observe again. It expires in 90 seconds."));
    } else {
        payload.insert(QStringLiteral("next"), QStringLiteral("No actionable snapshot receipt was returned. This "
                                                              "observation cannot authorize an input action."));
    }
    audit_(QStringLiteral("Computer · ") + (capture ? QStringLiteral("Captured") : QStringLiteral("Observed"))
           + QLatin1Char(' ') + call.displayName + QStringLiteral(" · window ") + call.window);
    std::optional<QJsonObject> image;
    if (capture) {
        if (!MacTools::contains(capturePath, call.context.writableFolders) || !isRegularFile(capturePath))
            throw MacToolFailure(
                QStringLiteral("The app control helper did not produce a regular capture file in the allowed "
                               "folder."));
        Evidence evidence = imageEvidence(capturePath);
        payload.insert(QStringLiteral("capture"), evidence.metadata);
        image = std::move(evidence.image);
    }
    co_return result(payload, image, false);
}

// click, type, press, scroll
QCoro::Task<QJsonObject> MacToolSession::actInWindow(Call call)
{
    const std::optional<QString> observationID = stringValue(call.input, QStringLiteral("observationID"));
    const auto found = observationID ? observations_.constFind(*observationID) : observations_.constEnd();
    if (found == observations_.constEnd() || found->appID != call.appID || found->windowID != call.windowID
        || found->revision != call.context.permissionRevision
        || now_().secondsSince(found->createdAt) >= observationLifetime)
        throw MacToolFailure(QStringLiteral(
            "A fresh observation from this run, app and window is required. Observe again before this action."));
    const QStringList arguments = actionArguments(call.op, call.input, call.target, *found);
    observations_.clear();
    live(call.context, call.cancel);
    const Runner runner = runner_;
    const WindowOwner owner = windowOwner_;
    const bool stillOwned = co_await owner(call.appID, call.windowID);
    if (!stillOwned)
        throw MacToolFailure(QStringLiteral("The target window changed before dispatch."));
    const QJsonObject answer = co_await runner(arguments, call.active, call.cancel);
    live(call.context, call.cancel);
    audit_(QStringLiteral("Computer · ") + capitalised(call.op) + QStringLiteral(" in ") + call.displayName
           + QStringLiteral(" · window ") + call.window);
    const QJsonObject payload{
        {QStringLiteral("appID"), call.appID},
        {QStringLiteral("windowID"), call.windowID},
        {QStringLiteral("receipt"), receipt(answer)},
        {QStringLiteral("verification"),
         QStringLiteral("The action was dispatched through the local app tool. Observe the same window now and verify "
                        "the requested change; do not infer success from an exit code.")},
    };
    co_return result(payload, std::nullopt, failureReport(answer));
}

QStringList MacToolSession::actionArguments(const QString& operation, const QJsonObject& input,
                                            const QStringList& target, const Observation& observation) const
{
    QStringList arguments{operation};
    arguments << target << QStringLiteral("--snapshot") << observation.snapshotID << QStringLiteral("--json")
              << QStringLiteral("--no-remote");
    if (operation == QLatin1StringView("click") || operation == QLatin1StringView("scroll")) {
        const std::optional<QString> element = stringValue(input, QStringLiteral("elementID"));
        if (!element || !MacTools::isIdentifier(*element))
            throw MacToolFailure(QStringLiteral("Use an exact element or snapshot ID from the current observation."));
        if (!observation.elements.contains(*element))
            throw MacToolFailure(QStringLiteral("Choose an elementID returned by this exact observation."));
        arguments << QStringLiteral("--on") << *element;
        if (operation == QLatin1StringView("click"))
            return arguments;
        static const QStringList directions{QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"),
                                            QStringLiteral("right")};
        const std::optional<QString> direction = stringValue(input, QStringLiteral("direction"));
        const std::optional<qint64> amount = integerValue(input, QStringLiteral("amount"));
        if (!direction || !directions.contains(*direction) || !amount || *amount < 1 || *amount > 20)
            throw MacToolFailure(QStringLiteral("Provide scroll direction and amount from 1 to 20."));
        arguments << QStringLiteral("--direction") << *direction << QStringLiteral("--amount")
                  << QString::number(*amount);
        return arguments;
    }
    if (operation == QLatin1StringView("type")) {
        const std::optional<QString> text = stringValue(input, QStringLiteral("text"));
        if (!text || text->toUtf8().size() > 64000 || text->size() > 16000 || text->contains(QChar(u'\0')))
            throw MacToolFailure(QStringLiteral("Provide literal text up to 16,000 characters with no null bytes."));
        QString escaped = *text;
        escaped.replace(QLatin1StringView("\\"), QLatin1StringView("\\\\"));
        arguments << QStringLiteral("--text") << escaped;
        const QJsonValue clear = input.value(QLatin1StringView("clear"));
        if (clear.isBool() && clear.toBool())
            arguments << QStringLiteral("--clear");
        return arguments;
    }
    if (operation == QLatin1StringView("press")) {
        arguments << QStringLiteral("--key") << MacTools::keyChord(stringValue(input, QStringLiteral("key")));
        return arguments;
    }
    throw MacToolFailure(QStringLiteral("Unsupported input operation."));
}

QCoro::Task<QJsonObject> MacToolSession::run(QStringList arguments, QString folder, ActivityCheck isActive,
                                             CancellationToken cancel, RunLimits limits)
{
    const std::optional<QString> executable = limits.executable ? limits.executable : MacTools::helperExecutable();
    if (!isActive || !isActive() || !executable)
        throw MacToolFailure(unavailableText());

    QMap<QString, QString> environment = Executables::environment(*executable, {});
    environment.removeIf([](const QMap<QString, QString>::iterator entry) {
        return entry.key().startsWith(QLatin1StringView("PEEKABOO_"));
    });

    RunGuard guard;
    guard.transport = ProcessTransport::start(*executable, arguments, folder, environment, QStringLiteral("app control"));
    guard.transport->closeInput();

    // The watchdog: a lost activity or the deadline stops the helper; the reader then sees the flag.
    const auto stopped = std::make_shared<bool>(false);
    const std::shared_ptr<ProcessTransport> transport = guard.transport;
    const auto stop = [stopped, transport] {
        if (*stopped)
            return;
        *stopped = true;
        transport->stop();
    };
    const auto check = [stopped, stop, isActive]() -> bool {
        if (*stopped)
            return false;
        if (isActive())
            return true;
        stop();
        return false;
    };
    // On the monotonic clock, as the limit always was: time the computer spends asleep is not the
    // helper's.
    guard.deadline = std::make_unique<BootTimer>(stop, BootTimer::Clock::monotonic);
    guard.deadline->start(limits.deadline);
    if (check()) {
        guard.watchdog = std::make_unique<QTimer>();
        guard.watchdog->setInterval(100);
        QTimer* timer = guard.watchdog.get();
        QObject::connect(timer, &QTimer::timeout, timer, [check, timer] {
            if (!check())
                timer->stop();
        });
        timer->start();
    }
    guard.onCancel = cancel.onCancel([transport] { transport->stop(); });

    QByteArray output;
    QString errors;
    while (true) {
        std::optional<LineTransport::Event> event = co_await transport->next();
        cancel.throwIfCancelled();
        if (!isActive() || *stopped)
            throw MacToolFailure(stoppedText);
        if (!event)
            break;
        switch (event->kind) {
        case LineTransport::Event::Kind::line: {
            const QByteArray line = event->text.toUtf8();
            if (output.size() + line.size() > maxOutputBytes)
                throw MacToolFailure(
                    QStringLiteral("The computer observation exceeded its size limit. Narrow the target window."));
            output += line;
            output += '\n';
            break;
        }
        case LineTransport::Event::Kind::diagnostic:
            if (errors.size() < 4000)
                errors += event->text.left(1000) + QLatin1Char('\n');
            break;
        case LineTransport::Event::Kind::exit: {
            QJsonParseError parse{};
            const QJsonDocument document = QJsonDocument::fromJson(output, &parse);
            if (parse.error != QJsonParseError::NoError || !document.isObject())
                throw MacToolFailure(QStringLiteral("The app control helper returned no valid JSON (exit ")
                                     + QString::number(event->status) + QStringLiteral("). ") + errors.left(1500));
            const QJsonObject object = document.object();
            if (event->status == 0 || object.contains(QLatin1StringView("success")))
                co_return object;
            co_return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("data"), object}};
        }
        }
    }
    throw MacToolFailure(QStringLiteral("The app control helper ended without a complete result."));
}

QCoro::Task<bool> MacToolSession::isWindowOwned(QString appID, qint64 windowID, QString folder)
{
    const QStringList arguments{QStringLiteral("window"), QStringLiteral("owner"), QStringLiteral("--app"), appID,
                                QStringLiteral("--window-id"), QString::number(windowID), QStringLiteral("--json")};
    QJsonObject answer;
    try {
        answer = co_await run(arguments, folder, [] { return true; });
    } catch (...) {
        co_return false;
    }
    const QJsonValue success = answer.value(QLatin1StringView("success"));
    const QJsonValue owned = answer.value(QLatin1StringView("data")).toObject().value(QLatin1StringView("owned"));
    co_return success.isBool() && success.toBool() && owned.isBool() && owned.toBool();
}

std::optional<QString> MacToolSession::firstString(const QJsonValue& value, const QStringList& keys)
{
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (std::optional<QString> found = firstString(element, keys))
                return found;
        }
        return std::nullopt;
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QStringList sorted = keys;
    sorted.sort();
    for (const QString& key : sorted) {
        const QJsonValue found = object.value(key);
        if (found.isString() && !found.toString().isEmpty())
            return found.toString();
    }
    // QJsonObject keeps its keys in ascending order.
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
        if (std::optional<QString> found = firstString(entry.value(), keys))
            return found;
    }
    return std::nullopt;
}

QSet<QString> MacToolSession::elementIDs(const QJsonValue& value)
{
    QSet<QString> ids;
    collect(value, false, ids);
    return ids;
}

MacToolSession::Evidence MacToolSession::imageEvidence(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists())
        throw MacToolFailure(QStringLiteral("The capture file could not be read."));
    const qint64 size = info.size();
    if (size < 1 || size > maxCaptureBytes)
        throw MacToolFailure(QStringLiteral("The capture file is empty or exceeds the image size limit."));
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw MacToolFailure(source.errorString());
    const QByteArray bytes = source.read(maxCaptureBytes + 1);
    const QString invalid = QStringLiteral("The capture file is not a valid image. No visual success is claimed.");
    if (bytes.size() > maxCaptureBytes)
        throw MacToolFailure(invalid);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize pixels = reader.size();
    if (reader.format() != "png" || reader.imageCount() > 1 || !pixels.isValid() || pixels.width() < 1
        || pixels.height() < 1)
        throw MacToolFailure(invalid);

    Evidence evidence;
    evidence.metadata = QJsonObject{
        {QStringLiteral("path"), file},
        {QStringLiteral("width"), pixels.width()},
        {QStringLiteral("height"), pixels.height()},
        {QStringLiteral("bytes"), static_cast<qint64>(bytes.size())},
        {QStringLiteral("sha256"),
         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
    };
    const auto deliver = [&](const char* mime, const QByteArray& data) {
        evidence.image = QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                     {QStringLiteral("mimeType"), QString::fromLatin1(mime)},
                                     {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
        evidence.metadata.insert(QStringLiteral("imageDelivered"), true);
    };
    if (bytes.size() <= maxImageItemBytes) {
        deliver("image/png", bytes);
        evidence.metadata.insert(QStringLiteral("previewResized"), false);
        return evidence;
    }

    QImage full = reader.read();
    if (full.isNull()) {
        evidence.metadata.insert(QStringLiteral("imageDelivered"), false);
        evidence.metadata.insert(QStringLiteral("note"), noteText);
        return evidence;
    }
    const QImage thumbnail = std::max(full.width(), full.height()) > 1400
        ? full.scaled(1400, 1400, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : full;
    full = QImage();
    if (!QImageWriter::supportedImageFormats().contains("jpeg"))
        throw MacToolFailure(QStringLiteral("Could not prepare the captured image for delivery."));
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(75);
    if (writer.write(thumbnail.convertToFormat(QImage::Format_RGB32)) && jpeg.size() <= maxImageItemBytes) {
        deliver("image/jpeg", jpeg);
        evidence.metadata.insert(QStringLiteral("previewResized"), true);
        evidence.metadata.insert(QStringLiteral("previewWidth"), thumbnail.width());
        evidence.metadata.insert(QStringLiteral("previewHeight"), thumbnail.height());
    } else {
        evidence.metadata.insert(QStringLiteral("imageDelivered"), false);
        evidence.metadata.insert(QStringLiteral("note"), noteText);
    }
    return evidence;
}

QJsonObject MacToolSession::result(const QJsonObject& payload, const std::optional<QJsonObject>& image, bool isError)
{
    QJsonArray content{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), QString::fromUtf8(ManagedTools::compact(payload))}}};
    if (image)
        content.append(*image);
    return ManagedTools::boundedResult(
        QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("isError"), isError}});
}

} // namespace lnh
