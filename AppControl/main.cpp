// LNHAppControl: observes and operates one window of one desktop application on an X11 desktop,
// for the agent tool that controls apps. Each start performs one command and prints one JSON
// object on standard output: {"success": true, "data": {...}} when it did what was asked, else
// {"success": false, "error": {"message": "..."}} with exit status 1.
//
// Windows are top-level X11 windows named by their XIDs; a window belongs to an app (a desktop
// entry id) when its _GTK_APPLICATION_ID or _KDE_NET_WM_DESKTOP_FILE names the app, or its
// WM_CLASS class is the entry's StartupWMClass. Elements come from the accessibility bus. An
// observation's elements are kept in a private snapshot folder so that a later action can name
// them; a snapshot is bound to the app and window it was taken of.

#include "Accessibility.h"
#include "DesktopEntries.h"
#include "X11Windows.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace appcontrol;

namespace {

struct Failure {
    QString message;
};

[[noreturn]] void fail(const QString& message)
{
    throw Failure{message};
}

const QSet<QString> kFlags{QStringLiteral("--json"),  QStringLiteral("--no-remote"),  QStringLiteral("--all-sources"),
                           QStringLiteral("--foreground"), QStringLiteral("--wait-ready"), QStringLiteral("--fresh"),
                           QStringLiteral("--tree"),  QStringLiteral("--no-screenshot"), QStringLiteral("--clear")};
const QSet<QString> kValued{QStringLiteral("--app"),    QStringLiteral("--window-id"), QStringLiteral("--bundle-id"),
                            QStringLiteral("--max-elements"), QStringLiteral("--depth"), QStringLiteral("--timeout"),
                            QStringLiteral("--mode"),   QStringLiteral("--format"),    QStringLiteral("--path"),
                            QStringLiteral("--snapshot"), QStringLiteral("--on"),      QStringLiteral("--direction"),
                            QStringLiteral("--amount"), QStringLiteral("--text"),      QStringLiteral("--key")};

struct Command {
    QStringList words; // the command words before the options
    QSet<QString> flags;
    QHash<QString, QString> values;

    bool has(const QString& flag) const { return flags.contains(flag); }
    QString value(const QString& option) const { return values.value(option); }
    QString required(const QString& option) const
    {
        if (!values.contains(option))
            fail(QStringLiteral("Missing option %1.").arg(option));
        return values.value(option);
    }
};

Command parse(const QStringList& arguments)
{
    Command command;
    qsizetype i = 0;
    while (i < arguments.size() && !arguments.at(i).startsWith(QStringLiteral("--")))
        command.words << arguments.at(i++);
    while (i < arguments.size()) {
        const QString& option = arguments.at(i++);
        if (kFlags.contains(option)) {
            command.flags.insert(option);
        } else if (kValued.contains(option)) {
            if (i >= arguments.size())
                fail(QStringLiteral("Missing value for %1.").arg(option));
            command.values.insert(option, arguments.at(i++));
        } else {
            fail(QStringLiteral("Unknown option %1.").arg(option));
        }
    }
    return command;
}

QString appIDOf(const Command& command, const QString& option = QStringLiteral("--app"))
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]*(?:\\.[A-Za-z0-9][A-Za-z0-9-]*)+$"));
    const QString id = command.required(option);
    if (id.toUtf8().size() > 255 || !pattern.match(id).hasMatch())
        fail(QStringLiteral("The app id is not a desktop entry id."));
    return id.toLower();
}

uint32_t windowIDOf(const Command& command)
{
    bool ok = false;
    const qulonglong id = command.required(QStringLiteral("--window-id")).toULongLong(&ok);
    if (!ok || id < 1 || id > 0xffffffffULL)
        fail(QStringLiteral("The window id is not a window number."));
    return uint32_t(id);
}

int boundedInteger(const Command& command, const QString& option, int fallback, int low, int high)
{
    if (!command.values.contains(option))
        return fallback;
    bool ok = false;
    const int value = command.value(option).toInt(&ok);
    if (!ok || value < low || value > high)
        fail(QStringLiteral("The value of %1 is out of range.").arg(option));
    return value;
}

QJsonObject rectObject(const QRect& rect)
{
    return {{QStringLiteral("x"), rect.x()}, {QStringLiteral("y"), rect.y()}, {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

X11Display& display()
{
    static X11Display instance;
    if (isWaylandSession())
        fail(QStringLiteral("App control needs an X11 desktop session; this session runs on Wayland."));
    if (!instance.connected())
        fail(QStringLiteral("No X11 display is reachable for app control."));
    return instance;
}

bool owns(const TopLevelWindow& window, const QString& appID, const std::optional<DesktopEntry>& entry)
{
    if (!window.gtkApplicationID.isEmpty() && window.gtkApplicationID.compare(appID, Qt::CaseInsensitive) == 0)
        return true;
    QString kde = window.kdeDesktopFile;
    if (kde.endsWith(QStringLiteral(".desktop")))
        kde.chop(8);
    if (!kde.isEmpty() && kde.compare(appID, Qt::CaseInsensitive) == 0)
        return true;
    if (entry && !entry->startupWMClass.isEmpty())
        return window.wmClass == entry->startupWMClass;
    return false;
}

std::vector<TopLevelWindow> ownedWindows(const QString& appID)
{
    const std::optional<DesktopEntry> entry = findDesktopEntry(appID);
    std::vector<TopLevelWindow> owned;
    for (const TopLevelWindow& window : display().topLevelWindows())
        if (owns(window, appID, entry))
            owned.push_back(window);
    return owned;
}

TopLevelWindow ownedWindow(const QString& appID, uint32_t windowID)
{
    for (const TopLevelWindow& window : ownedWindows(appID))
        if (window.id == windowID)
            return window;
    fail(QStringLiteral("The window does not exist or does not belong to this app."));
}

QJsonObject windowObject(const TopLevelWindow& window)
{
    return {{QStringLiteral("window_id"), qint64(window.id)}, {QStringLiteral("window_title"), window.title},
            {QStringLiteral("bounds"), rectObject(window.bounds)}};
}

// --- snapshots -------------------------------------------------------------------------------

QString snapshotFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith(u'/'))
        fail(QStringLiteral("No private runtime folder is available for observations."));
    const QString folder = runtime + QStringLiteral("/lanternhall-appcontrol");
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("The observation folder could not be created."));
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        fail(QStringLiteral("The observation folder is not a private folder."));
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        fail(QStringLiteral("The observation folder is not a private folder."));
    return folder;
}

// Writes a new file that must not exist yet, readable by its owner only.
void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("The file %1 could not be created.").arg(path));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            fail(QStringLiteral("The file %1 could not be written.").arg(path));
        }
        written += n;
    }
    if (::close(fd) != 0)
        fail(QStringLiteral("The file %1 could not be written.").arg(path));
}

// Snapshots older than a day are of no use to any action; they are removed when a new one is made.
void pruneSnapshots(const QString& folder)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
        if (file.lastModified().toUTC() < limit)
            QFile::remove(file.filePath());
}

QJsonObject loadSnapshot(const QString& id, const QString& appID, uint32_t windowID)
{
    static const QRegularExpression ours(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    if (!ours.match(id).hasMatch())
        fail(QStringLiteral("The snapshot is unknown. Observe the window again."));
    QFile file(snapshotFolder() + u'/' + id + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("The snapshot is unknown. Observe the window again."));
    const QJsonObject snapshot = QJsonDocument::fromJson(file.readAll()).object();
    if (snapshot.value(QStringLiteral("app")).toString() != appID
        || snapshot.value(QStringLiteral("window")).toInteger() != qint64(windowID))
        fail(QStringLiteral("The snapshot belongs to another app or window."));
    return snapshot;
}

AccessibleRef refOf(const QJsonObject& object)
{
    return {object.value(QStringLiteral("service")).toString(), object.value(QStringLiteral("path")).toString()};
}

QJsonObject snapshotElement(const QJsonObject& snapshot, const QString& elementID)
{
    const QJsonValue element = snapshot.value(QStringLiteral("elements")).toObject().value(elementID);
    if (!element.isObject())
        fail(QStringLiteral("The element is not part of this snapshot."));
    return element.toObject();
}

QRect storedBounds(const QJsonObject& element)
{
    return QRect(element.value(QStringLiteral("x")).toInt(), element.value(QStringLiteral("y")).toInt(),
                 element.value(QStringLiteral("width")).toInt(), element.value(QStringLiteral("height")).toInt());
}

// --- commands --------------------------------------------------------------------------------

QJsonObject permissionsStatus()
{
    const bool accessibility = AccessibilityBus::enabled();
    X11Display probe;
    const bool screen = !isWaylandSession() && probe.connected();
    const bool input = screen && probe.hasXTest();
    auto entry = [](const QString& name, bool granted) {
        return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("granted"), granted}};
    };
    return {{QStringLiteral("session"), isWaylandSession() ? QStringLiteral("wayland") : QStringLiteral("x11")},
            {QStringLiteral("permissions"), QJsonArray{entry(QStringLiteral("accessibility"), accessibility),
                                                       entry(QStringLiteral("screen_recording"), screen),
                                                       entry(QStringLiteral("input"), input)}}};
}

QJsonObject listWindows(const Command& command)
{
    const QString appID = appIDOf(command);
    QJsonArray windows;
    for (const TopLevelWindow& window : ownedWindows(appID))
        windows.append(windowObject(window));
    return {{QStringLiteral("app_id"), appID}, {QStringLiteral("windows"), windows}};
}

QJsonObject windowOwner(const Command& command)
{
    const QString appID = appIDOf(command);
    const uint32_t windowID = windowIDOf(command);
    bool owned = false;
    // Where no window can be reached, none is owned.
    if (isWaylandSession() || !X11Display().connected())
        return {{QStringLiteral("owned"), false}};
    for (const TopLevelWindow& window : ownedWindows(appID))
        owned = owned || window.id == windowID;
    return {{QStringLiteral("owned"), owned}};
}

QJsonObject launch(const Command& command)
{
    const QString appID = appIDOf(command, QStringLiteral("--bundle-id"));
    display();
    const std::optional<DesktopEntry> entry = findDesktopEntry(appID);
    if (!entry)
        fail(QStringLiteral("No installed app has the id %1.").arg(appID));
    const QStringList arguments = execArguments(entry->exec);
    if (arguments.isEmpty())
        fail(QStringLiteral("The app's desktop entry has no command to start."));
    // The app runs on its own: no shell, no inherited output, not a child of this program's
    // caller's pipes.
    QProcess process;
    process.setProgram(arguments.first());
    process.setArguments(arguments.mid(1));
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        fail(QStringLiteral("The app could not be started."));
    QJsonArray windows;
    if (command.has(QStringLiteral("--wait-ready"))) {
        QElapsedTimer waited;
        waited.start();
        while (windows.isEmpty() && waited.elapsed() < 20000) {
            for (const TopLevelWindow& window : ownedWindows(appID))
                windows.append(windowObject(window));
            if (windows.isEmpty())
                QThread::msleep(100);
        }
    }
    if (command.has(QStringLiteral("--foreground")) && !windows.isEmpty())
        display().activate(uint32_t(windows.first().toObject().value(QStringLiteral("window_id")).toInteger()));
    return {{QStringLiteral("app_id"), appID},
            {QStringLiteral("name"), entry->name},
            {QStringLiteral("pid"), pid},
            {QStringLiteral("ready"), !windows.isEmpty()},
            {QStringLiteral("windows"), windows}};
}

qint64 timeoutMs(const Command& command)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,4})(ms|s)?$"));
    const auto match = pattern.match(command.value(QStringLiteral("--timeout")));
    if (!command.values.contains(QStringLiteral("--timeout")))
        return 20000;
    if (!match.hasMatch())
        fail(QStringLiteral("The value of --timeout is not a duration."));
    const qint64 n = match.captured(1).toLongLong();
    return match.captured(2) == QStringLiteral("ms") ? n : n * 1000;
}

QJsonObject see(const Command& command)
{
    const QString appID = appIDOf(command);
    const uint32_t windowID = windowIDOf(command);
    const int maxElements = boundedInteger(command, QStringLiteral("--max-elements"), 400, 1, 400);
    const int depth = boundedInteger(command, QStringLiteral("--depth"), 20, 1, 20);
    const qint64 deadline = timeoutMs(command);
    const bool capture = command.values.contains(QStringLiteral("--path"));
    if (capture && (command.value(QStringLiteral("--mode")) != QStringLiteral("window")
                    || command.value(QStringLiteral("--format")) != QStringLiteral("png")))
        fail(QStringLiteral("Only PNG captures of one window are made."));
    const TopLevelWindow window = ownedWindow(appID, windowID);
    const QString folder = snapshotFolder();

    QJsonObject data{{QStringLiteral("app_id"), appID}, {QStringLiteral("window_id"), qint64(windowID)},
                     {QStringLiteral("window_title"), window.title}, {QStringLiteral("bounds"), rectObject(window.bounds)}};
    if (capture) {
        const QString path = command.value(QStringLiteral("--path"));
        if (!path.startsWith(u'/'))
            fail(QStringLiteral("The capture path must be absolute."));
        const QImage image = display().capture(window);
        if (image.isNull())
            fail(QStringLiteral("The window could not be captured."));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            fail(QStringLiteral("The capture could not be encoded."));
        writePrivateFile(path, png);
        data.insert(QStringLiteral("screenshot"), QJsonObject{{QStringLiteral("path"), path},
                                                              {QStringLiteral("width"), image.width()},
                                                              {QStringLiteral("height"), image.height()}});
    }

    AccessibilityBus accessibility;
    std::optional<AccessibleRef> accessible;
    if (accessibility.connected())
        accessible = accessibility.findWindow(window.pid, window.title, window.bounds);
    QJsonArray elements;
    QJsonObject stored;
    bool truncated = false;
    if (accessible) {
        const QList<AccessibleNode> nodes = accessibility.tree(*accessible, depth, maxElements + 1, deadline, &truncated);
        // The window itself is the first node; its descendants are the elements.
        auto idOf = [](qsizetype index) { return QStringLiteral("element_%1").arg(index); };
        for (qsizetype i = 1; i < nodes.size(); ++i) {
            const AccessibleNode& node = nodes.at(i);
            QJsonObject element{{QStringLiteral("id"), idOf(i)},
                                {QStringLiteral("role"), node.role},
                                {QStringLiteral("label"), node.name},
                                {QStringLiteral("enabled"), node.enabled},
                                {QStringLiteral("focused"), node.focused},
                                {QStringLiteral("editable"), node.editable},
                                {QStringLiteral("actions"), QJsonArray::fromStringList(node.actions)}};
            if (node.parent > 0)
                element.insert(QStringLiteral("parent_id"), idOf(node.parent));
            if (!node.bounds.isEmpty())
                element.insert(QStringLiteral("bounds"), rectObject(node.bounds));
            elements.append(element);
            stored.insert(idOf(i), QJsonObject{{QStringLiteral("service"), node.ref.service},
                                               {QStringLiteral("path"), node.ref.path},
                                               {QStringLiteral("x"), node.bounds.x()},
                                               {QStringLiteral("y"), node.bounds.y()},
                                               {QStringLiteral("width"), node.bounds.width()},
                                               {QStringLiteral("height"), node.bounds.height()}});
        }
    }
    const QString snapshotID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject snapshot{{QStringLiteral("app"), appID}, {QStringLiteral("window"), qint64(windowID)}, {QStringLiteral("elements"), stored}};
    if (accessible)
        snapshot.insert(QStringLiteral("accessible"),
                        QJsonObject{{QStringLiteral("service"), accessible->service}, {QStringLiteral("path"), accessible->path}});
    pruneSnapshots(folder);
    writePrivateFile(folder + u'/' + snapshotID + QStringLiteral(".json"), QJsonDocument(snapshot).toJson(QJsonDocument::Compact));

    data.insert(QStringLiteral("snapshot_id"), snapshotID);
    data.insert(QStringLiteral("elements"), elements);
    data.insert(QStringLiteral("element_count"), elements.size());
    data.insert(QStringLiteral("truncated"), truncated);
    data.insert(QStringLiteral("accessibility"), bool(accessible));
    if (!accessible)
        data.insert(QStringLiteral("note"), QStringLiteral("This window exposes no accessibility tree; no elements can be named."));
    return data;
}

QJsonObject click(const Command& command)
{
    const QString appID = appIDOf(command);
    const uint32_t windowID = windowIDOf(command);
    const QJsonObject snapshot = loadSnapshot(command.required(QStringLiteral("--snapshot")), appID, windowID);
    const QString elementID = command.required(QStringLiteral("--on"));
    const QJsonObject element = snapshotElement(snapshot, elementID);
    const TopLevelWindow window = ownedWindow(appID, windowID);
    AccessibilityBus accessibility;
    QString method;
    if (accessibility.connected() && accessibility.doDefaultAction(refOf(element))) {
        method = QStringLiteral("accessibility");
    } else {
        // Without an action of its own the element is clicked where it is on screen now.
        QRect bounds = accessibility.connected() ? accessibility.extents(refOf(element)) : QRect();
        if (bounds.isEmpty())
            bounds = storedBounds(element);
        if (bounds.isEmpty() || !display().hasXTest())
            fail(QStringLiteral("The element can be neither activated nor clicked."));
        // A pointer click outside the window would land on whatever lies there instead.
        if (!window.bounds.contains(bounds.center()))
            fail(QStringLiteral("The element lies outside its window's visible area. Scroll it into view, then observe "
                                "the window again."));
        display().activate(windowID);
        display().click(bounds.center().x(), bounds.center().y());
        method = QStringLiteral("pointer");
    }
    return {{QStringLiteral("action"), QStringLiteral("click")}, {QStringLiteral("element_id"), elementID},
            {QStringLiteral("method"), method}};
}

QJsonObject scroll(const Command& command)
{
    const QString appID = appIDOf(command);
    const uint32_t windowID = windowIDOf(command);
    const QJsonObject snapshot = loadSnapshot(command.required(QStringLiteral("--snapshot")), appID, windowID);
    const QString elementID = command.required(QStringLiteral("--on"));
    const QJsonObject element = snapshotElement(snapshot, elementID);
    const QString direction = command.required(QStringLiteral("--direction"));
    if (!QStringList{QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"), QStringLiteral("right")}.contains(direction))
        fail(QStringLiteral("The scroll direction is not up, down, left or right."));
    if (!command.values.contains(QStringLiteral("--amount")))
        fail(QStringLiteral("Missing option --amount."));
    const int amount = boundedInteger(command, QStringLiteral("--amount"), 1, 1, 20);
    ownedWindow(appID, windowID);
    AccessibilityBus accessibility;
    QRect bounds = accessibility.connected() ? accessibility.extents(refOf(element)) : QRect();
    if (bounds.isEmpty())
        bounds = storedBounds(element);
    if (bounds.isEmpty() || !display().hasXTest())
        fail(QStringLiteral("The element cannot be scrolled."));
    display().scroll(bounds.center().x(), bounds.center().y(), direction, amount);
    return {{QStringLiteral("action"), QStringLiteral("scroll")}, {QStringLiteral("element_id"), elementID},
            {QStringLiteral("direction"), direction}, {QStringLiteral("amount"), amount}};
}

// The caller doubles every backslash of the text; the text typed is the literal one.
QString literalText(const QString& escaped)
{
    QString text;
    text.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped.at(i) == u'\\' && i + 1 < escaped.size() && escaped.at(i + 1) == u'\\')
            ++i;
        text += escaped.at(i);
    }
    return text;
}

QJsonObject type(const Command& command)
{
    const QString appID = appIDOf(command);
    const uint32_t windowID = windowIDOf(command);
    const QJsonObject snapshot = loadSnapshot(command.required(QStringLiteral("--snapshot")), appID, windowID);
    const QString text = literalText(command.required(QStringLiteral("--text")));
    const bool clear = command.has(QStringLiteral("--clear"));
    ownedWindow(appID, windowID);
    const QJsonValue accessible = snapshot.value(QStringLiteral("accessible"));
    AccessibilityBus accessibility;
    if (!accessible.isObject() || !accessibility.connected())
        fail(QStringLiteral("This window exposes no accessibility tree, so no text field can be typed into."));
    // The focused field counts only while its window has the keyboard focus; the window is given
    // it first, and the field is looked for until the app has taken the focus in.
    display().activate(windowID);
    std::optional<AccessibleNode> field;
    QElapsedTimer waited;
    waited.start();
    do {
        bool truncated = false;
        for (const AccessibleNode& node : accessibility.tree(refOf(accessible.toObject()), 20, 400, 20000, &truncated))
            if (node.focused && node.editable)
                field = node;
        if (!field)
            QThread::msleep(50);
    } while (!field && waited.elapsed() < 2000);
    if (!field)
        fail(QStringLiteral("No focused text field of this window accepts typing."));
    if (!accessibility.typeInto(field->ref, text, clear))
        fail(QStringLiteral("The text field did not accept the text."));
    return {{QStringLiteral("action"), QStringLiteral("type")}, {QStringLiteral("characters"), int(text.toUcs4().size())},
            {QStringLiteral("cleared"), clear}};
}

QJsonObject press(const Command& command)
{
    const QString appID = appIDOf(command);
    const uint32_t windowID = windowIDOf(command);
    loadSnapshot(command.required(QStringLiteral("--snapshot")), appID, windowID);
    const QString key = command.required(QStringLiteral("--key"));
    const QStringList pieces = key.toLower().split(u'+');
    if (key.size() > 80 || pieces.size() > 5 || pieces.contains(QString()))
        fail(QStringLiteral("The key chord is not supported."));
    ownedWindow(appID, windowID);
    if (!display().hasXTest())
        fail(QStringLiteral("Keys cannot be sent on this display."));
    display().activate(windowID);
    if (!display().pressChord(pieces))
        fail(QStringLiteral("The key chord is not supported."));
    return {{QStringLiteral("action"), QStringLiteral("press")}, {QStringLiteral("key"), key.toLower()}};
}

QJsonObject perform(const Command& command)
{
    const QStringList& w = command.words;
    if (w == QStringList{QStringLiteral("permissions"), QStringLiteral("status")})
        return permissionsStatus();
    if (w == QStringList{QStringLiteral("window"), QStringLiteral("list")})
        return listWindows(command);
    if (w == QStringList{QStringLiteral("window"), QStringLiteral("owner")})
        return windowOwner(command);
    if (w == QStringList{QStringLiteral("app"), QStringLiteral("launch")})
        return launch(command);
    if (w == QStringList{QStringLiteral("see")})
        return see(command);
    if (w == QStringList{QStringLiteral("click")})
        return click(command);
    if (w == QStringList{QStringLiteral("scroll")})
        return scroll(command);
    if (w == QStringList{QStringLiteral("type")})
        return type(command);
    if (w == QStringList{QStringLiteral("press")})
        return press(command);
    fail(QStringLiteral("Unknown command."));
}

void print(const QJsonObject& object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Images are encoded without a window system connection of Qt's own.
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    try {
        const Command command = parse(arguments);
        print({{QStringLiteral("success"), true}, {QStringLiteral("data"), perform(command)}});
        return 0;
    } catch (const Failure& failure) {
        print({{QStringLiteral("success"), false},
               {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), failure.message}}}});
        return 1;
    }
}
