#include "engines/CodexProtocol.h"

#include "base/Async.h"
#include "engines/ChildWatch.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "model/Date.h"
#include "platform/BootTimer.h"
#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <expected>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::CodexProtocolContract {

namespace {

using namespace Qt::StringLiterals;

// A run of the tool inside the check went wrong. It only ever turns into a result with an issue.
enum class ContractFailure { invalid };

// How long after the watchdog's stop a child's stream may take to end before the run counts as
// failed anyway. A tool that leaves a process of its own behind holding the output pipe would
// otherwise keep the stream, and every run waiting for the check, open for as long as that
// process lives.
constexpr std::chrono::milliseconds abandonMargin = std::chrono::seconds(2);

using Check = Completion<CodexProtocolCapabilities>;
using Output = std::expected<QString, ContractFailure>;

struct Cached {
    CodexProtocolCapabilities value;
    QDateTime checked;
};

QDateTime systemNow()
{
    return Date::now().toDateTime();
}

// Process-wide, touched only on the main thread.
struct Tables {
    QHash<QString, Cached> cache;
    QHash<QString, Check> pending;
    // Bumped by resetForTesting, so that a check started before it stores nothing after it.
    quint64 generation = 0;
    std::function<QDateTime()> now = systemNow;
};

Tables& tables()
{
    static Tables instance;
    return instance;
}

void assertMainThread()
{
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "CodexProtocolContract", "used off the main thread");
}

bool onlyCharacters(const QString& text, QLatin1StringView allowed)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f || !allowed.contains(QLatin1Char(char(c.unicode()))))
            return false;
    }
    return true;
}

constexpr QLatin1StringView methodCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_-");
constexpr QLatin1StringView versionCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-+ ");
constexpr QLatin1StringView versionPrefix("codex-cli ");
constexpr qsizetype maxVersionLength = 127;
constexpr qsizetype maxMethodLength = 160;
constexpr int maxDepth = 99;

void visit(const QJsonValue& value, int depth, QSet<QString>& found)
{
    if (depth > maxDepth)
        return;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue properties = object.value("properties"_L1);
        if (properties.isObject()) {
            const QJsonValue method = properties.toObject().value("method"_L1);
            if (method.isObject()) {
                const QJsonObject declaration = method.toObject();
                const QJsonValue constant = declaration.value("const"_L1);
                if (constant.isString() && validMethod(constant.toString()))
                    found.insert(constant.toString());
                const QJsonValue enumeration = declaration.value("enum"_L1);
                if (enumeration.isArray()) {
                    const QJsonArray names = enumeration.toArray();
                    const bool allTexts =
                        std::all_of(names.begin(), names.end(), [](const QJsonValue& name) { return name.isString(); });
                    if (allTexts) {
                        for (const QJsonValue& name : names) {
                            if (validMethod(name.toString()))
                                found.insert(name.toString());
                        }
                    }
                }
            }
        }
        for (auto it = object.begin(); it != object.end(); ++it)
            visit(it.value(), depth + 1, found);
        return;
    }
    if (value.isArray()) {
        const QJsonArray elements = value.toArray();
        for (const QJsonValue& element : elements)
            visit(element, depth + 1, found);
    }
}

// The first output line that begins with the version prefix, when it is acceptable. A later line
// never stands in for an unacceptable first one.
std::optional<QString> versionLine(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (!line.startsWith(versionPrefix))
            continue;
        if (line.size() > maxVersionLength || !onlyCharacters(line, versionCharacters))
            return std::nullopt;
        return line;
    }
    return std::nullopt;
}

// One schema file as a parsed JSON value of any kind. The file must be a regular file of 1 to
// maxSchemaBytes bytes; it is opened without blocking, so a pipe or a device put in its place
// cannot stall the main thread.
std::optional<QJsonValue> readSchema(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 || status.st_size > maxSchemaBytes)
        return std::nullopt;

    // One byte more than the size read, so that a file that grew past the bound is noticed.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        total += got;
    }
    if (total < 1 || total > maxSchemaBytes)
        return std::nullopt;
    bytes.truncate(total);

    // The document parser takes only an object or an array at the top; inside brackets any single
    // value parses, and anything that is not exactly one value does not.
    bytes.prepend('[');
    bytes.append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

// Reads the child's events into `outcome`: its standard output once it exits with status 0, a
// failure on any other ending.
QCoro::Task<> readOutput(std::shared_ptr<ProcessTransport> transport, Completion<Output> outcome)
{
    QString output;
    qsizetype outputBytes = 0;
    try {
        while (const auto event = co_await transport->next()) {
            if (outcome.isDone())
                break; // given up on; stop reading
            switch (event->kind) {
            case ProcessTransport::Event::Kind::line: {
                const qsizetype lineBytes = event->text.toUtf8().size();
                if (outputBytes + lineBytes >= maxOutputBytes) {
                    transport->stop();
                    outcome.complete(std::unexpected(ContractFailure::invalid));
                    co_return;
                }
                output += event->text;
                output += QLatin1Char('\n');
                outputBytes += lineBytes + 1;
                break;
            }
            case ProcessTransport::Event::Kind::diagnostic:
                break;
            case ProcessTransport::Event::Kind::exit:
                if (event->status == 0)
                    outcome.complete(std::move(output));
                else
                    outcome.complete(std::unexpected(ContractFailure::invalid));
                co_return;
            }
        }
    } catch (...) {
        // The stream failed (a line beyond the transport's bound).
    }
    outcome.complete(std::unexpected(ContractFailure::invalid));
}

// Runs the tool once with standard input closed and returns its standard output.
QCoro::Task<Output> capture(QString executable, QStringList args, QString folder, QMap<QString, QString> environment)
{
    std::shared_ptr<ProcessTransport> transport;
    try {
        transport = ProcessTransport::start(executable, args, folder, environment);
    } catch (...) {
        co_return std::unexpected(ContractFailure::invalid);
    }
    transport->closeInput();

    const Completion<Output> outcome;

    // A stopped child ends with a non-zero status, so a tool that runs too long fails the run.
    const ChildWatch watch(transport, commandLimit);

    BootTimer abandon([outcome] { outcome.complete(std::unexpected(ContractFailure::invalid)); }, BootTimer::Clock::monotonic);
    abandon.start(commandLimit + ProcessTransport::killGrace + abandonMargin);

    readOutput(transport, outcome);
    co_return co_await outcome;
}

CodexProtocolCapabilities withIssue(const QString& version)
{
    return CodexProtocolCapabilities{.version = version, .supportedMethods = {}, .issue = verificationIssue};
}

// One full check of the tool. Never throws.
QCoro::Task<CodexProtocolCapabilities> discover(QString executable)
{
    const QString folder = QDir::tempPath() + u"/lnh-protocol-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir().mkpath(QDir::tempPath());
    if (!platform::makePrivateFolder(folder, ExistingFolder::refuse))
        co_return withIssue(unknownVersion);
    struct RemoveOnExit {
        QString folder;
        ~RemoveOnExit() { QDir(folder).removeRecursively(); }
    } removeOnExit{folder};

    const QString profile = folder + u"/profile"_s;
    if (!platform::makePrivateFolder(profile, ExistingFolder::refuse))
        co_return withIssue(unknownVersion);

    // (Argument lists are built outside the co_await expressions: g++ 12 miscompiles braced
    // initializer lists inside coroutines.)
    QStringList excluded;
    excluded << u"OPENAI_API_KEY"_s << u"CODEX_API_KEY"_s << u"CODEX_HOME"_s << u"CODEX_SQLITE_HOME"_s;
    QMap<QString, QString> environment = Executables::environment(executable, excluded);
    environment.insert(u"CODEX_HOME"_s, profile);
    environment.insert(u"CODEX_SQLITE_HOME"_s, profile);

    QStringList versionArgs;
    versionArgs << u"--version"_s;
    const Output versionOutput = co_await capture(executable, versionArgs, folder, environment);
    if (!versionOutput)
        co_return withIssue(unknownVersion);
    const std::optional<QString> version = versionLine(*versionOutput);
    if (!version)
        co_return withIssue(unknownVersion);

    const QString schemas = folder + u"/schemas"_s;
    QStringList schemaArgs;
    schemaArgs << u"app-server"_s << u"generate-json-schema"_s << u"--experimental"_s << u"--out"_s << schemas;
    const Output schemaOutput = co_await capture(executable, schemaArgs, folder, environment);
    if (!schemaOutput)
        co_return withIssue(*version);

    QSet<QString> found;
    QStringList schemaFiles;
    schemaFiles << u"ClientRequest.json"_s << u"ServerRequest.json"_s << u"ServerNotification.json"_s;
    for (const QString& name : std::as_const(schemaFiles)) {
        const std::optional<QJsonValue> schema = readSchema(schemas + QLatin1Char('/') + name);
        if (!schema)
            co_return withIssue(*version);
        found.unite(methods(*schema));
    }
    if (!found.contains(u"turn/start"_s) || !found.contains(u"thread/start"_s))
        co_return withIssue(*version);
    co_return CodexProtocolCapabilities{.version = *version, .supportedMethods = std::move(found), .issue = std::nullopt};
}

// Runs one check for `key` on its own, so that no waiting caller can end it, and hands the
// result to everyone waiting on `check`.
QCoro::Task<> runCheck(QString executable, QString key, Check check)
{
    const quint64 generation = tables().generation;
    CodexProtocolCapabilities result;
    try {
        result = co_await discover(executable);
    } catch (...) {
        result = withIssue(unknownVersion);
    }

    Tables& state = tables();
    if (const auto pending = state.pending.constFind(key); pending != state.pending.cend() && *pending == check)
        state.pending.erase(pending);
    if (cacheKey(executable) != key) {
        // A result about a file that is no longer there must not stand for the new one.
        result = CodexProtocolCapabilities{.version = result.version, .supportedMethods = {}, .issue = changedIssue};
    } else if (generation == state.generation) {
        if (state.cache.size() >= maxCacheEntries)
            state.cache.clear();
        state.cache.insert(key, Cached{result, state.now()});
    }
    check.complete(std::move(result));
}

} // namespace

QSet<QString> methods(const QJsonValue& value)
{
    QSet<QString> found;
    visit(value, 0, found);
    return found;
}

bool validMethod(const QString& name)
{
    return !name.isEmpty() && name.size() <= maxMethodLength && onlyCharacters(name, methodCharacters);
}

QString cacheKey(const QString& executable)
{
    const QString standardized = QDir::cleanPath(QFileInfo(executable).absoluteFilePath());
    QString resolved = QFileInfo(standardized).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = standardized;

    QString modified = u"0"_s;
    QString size = u"-1"_s;
    struct stat status {};
    if (::stat(QFile::encodeName(resolved).constData(), &status) == 0) {
        // Seconds and nanoseconds written out in full, so that any two dates give two texts.
        modified = QString::number(qint64(status.st_mtim.tv_sec)) + QLatin1Char('.') +
                   QStringLiteral("%1").arg(qint64(status.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
        size = QString::number(qint64(status.st_size));
    }
    return QStringList{standardized, resolved, modified, size}.join(QLatin1Char('|'));
}

QCoro::Task<CodexProtocolCapabilities> inspect(QString executable)
{
    assertMainThread();
    const QString key = cacheKey(executable);
    Tables& state = tables();

    if (const auto cached = state.cache.constFind(key); cached != state.cache.cend()) {
        // A verified result holds as long as the file is unchanged; a failed one is retried soon.
        if (!cached->value.issue)
            co_return cached->value;
        const qint64 age = cached->checked.msecsTo(state.now());
        if (age >= 0 && age < qint64(std::chrono::milliseconds(issueReuse).count()))
            co_return cached->value;
    }

    if (const auto pending = state.pending.constFind(key); pending != state.pending.cend()) {
        const Check waiting = *pending;
        co_return co_await waiting;
    }

    const Check check;
    state.pending.insert(key, check);
    runCheck(executable, key, check);
    co_return co_await check;
}

void resetForTesting()
{
    Tables& state = tables();
    state.cache.clear();
    state.pending.clear();
    ++state.generation;
    state.now = systemNow;
}

void setClockForTesting(std::function<QDateTime()> now)
{
    tables().now = now ? std::move(now) : std::function<QDateTime()>(systemNow);
}

} // namespace lnh::CodexProtocolContract
