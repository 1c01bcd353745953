#include "mac/MacTools.h"

#include "mac/DesktopApps.h"
#include "mac/MacAutomationTools.h"
#include "mac/MacSystemPermission.h"
#include "platform/InsideFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>


#include <algorithm>

#include <sys/stat.h>

namespace lnh::MacTools {

namespace {


QJsonObject typed(const char* type)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)}};
}

QJsonObject makeDefinition()
{
    QJsonObject operation = typed("string");
    operation.insert(QStringLiteral("enum"),
                     QJsonArray{QStringLiteral("status"), QStringLiteral("windows"), QStringLiteral("launch"),
                                QStringLiteral("observe"), QStringLiteral("capture"), QStringLiteral("click"),
                                QStringLiteral("type"), QStringLiteral("press"), QStringLiteral("scroll")});
    QJsonObject windowID = typed("integer");
    windowID.insert(QStringLiteral("minimum"), 1);
    QJsonObject text = typed("string");
    text.insert(QStringLiteral("maxLength"), 16000);
    QJsonObject direction = typed("string");
    direction.insert(QStringLiteral("enum"), QJsonArray{QStringLiteral("up"), QStringLiteral("down"),
                                                        QStringLiteral("left"), QStringLiteral("right")});
    QJsonObject amount = typed("integer");
    amount.insert(QStringLiteral("minimum"), 1);
    amount.insert(QStringLiteral("maximum"), 20);

    const QJsonObject properties{
        {QStringLiteral("operation"), operation},       {QStringLiteral("appID"), typed("string")},
        {QStringLiteral("windowID"), windowID},         {QStringLiteral("observationID"), typed("string")},
        {QStringLiteral("elementID"), typed("string")}, {QStringLiteral("text"), text},
        {QStringLiteral("clear"), typed("boolean")},    {QStringLiteral("key"), typed("string")},
        {QStringLiteral("direction"), direction},       {QStringLiteral("amount"), amount},
    };
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("operation"), QStringLiteral("appID")}},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("properties"), properties},
    };
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("lnh_mac")},
        {QStringLiteral("description"),
         QStringLiteral(
             "Operate an explicitly permitted local computer app through Lanternhall. Every call requires exact "
             "appID (desktop file ID). operations: status checks native permissions; windows lists that app's "
             "windows; launch opens that app only; observe reads one window's accessibility tree without a "
             "screenshot; capture returns one window's actual image and PNG path. Inputs click/type/press/scroll "
             "require the observationID and windowID from a fresh observe/capture. click uses elementID from the "
             "observation. type takes literal text and optional clear; press takes one key chord; scroll takes "
             "elementID, direction up/down/left/right, amount 1..20. No shell commands, URLs, global coordinates, "
             "clipboard, or arbitrary file outputs. The app applies saved per-office/per-agent permissions, asks "
             "only for missing scope, and rechecks revocation.")},
        {QStringLiteral("inputSchema"), schema},
    };
}

bool isLink(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The absolute, cleaned path with every symbolic link of its existing part resolved; the part that
// does not exist yet is appended as written.
QString resolved(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString result = canonical;
            for (auto piece = rest.crbegin(); piece != rest.crend(); ++piece)
                result = QDir::cleanPath(result + u'/' + *piece);
            return result;
        }
        if (existing == QLatin1StringView("/"))
            break;
        rest.append(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    return QDir::cleanPath(path);
}

const QString outsideText = QStringLiteral("The capture folder is outside this agent's currently allowed folders.");

} // namespace

const QJsonObject& definition()
{
    static const QJsonObject built = makeDefinition();
    return built;
}

QString appID(const std::optional<QString>& value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]*(?:\\.[A-Za-z0-9][A-Za-z0-9-]*)+$"));
    if (!value || value->toUtf8().size() > 255 || !pattern.match(*value).hasMatch())
        throw MacToolFailure(QStringLiteral("Provide an exact installed app ID, such as org.gnome.calculator."));
    return value->toLower();
}

QString keyChord(const std::optional<QString>& value)
{
    if (!value || value->size() > 80)
        throw MacToolFailure(QStringLiteral("Provide one supported key chord."));
    const QStringList pieces = value->toLower().split(u'+', Qt::KeepEmptyParts);
    const QString key = pieces.last();
    const QStringList modifiers = pieces.mid(0, pieces.size() - 1);

    static const QSet<QString> allowedModifiers{QStringLiteral("cmd"),    QStringLiteral("command"),
                                                QStringLiteral("shift"),  QStringLiteral("option"),
                                                QStringLiteral("alt"),    QStringLiteral("ctrl"),
                                                QStringLiteral("control"), QStringLiteral("fn")};
    static const QSet<QString> namedKeys{
        QStringLiteral("return"),   QStringLiteral("enter"),  QStringLiteral("tab"),         QStringLiteral("escape"),
        QStringLiteral("esc"),      QStringLiteral("delete"), QStringLiteral("backspace"),   QStringLiteral("forwarddelete"),
        QStringLiteral("up"),       QStringLiteral("down"),   QStringLiteral("left"),        QStringLiteral("right"),
        QStringLiteral("space"),    QStringLiteral("home"),   QStringLiteral("end"),         QStringLiteral("pageup"),
        QStringLiteral("pagedown"),
    };
    static const QRegularExpression singleKey(QStringLiteral("^(?:[a-z0-9]|f[1-9]|f1[0-2])$"));

    bool wellFormed = pieces.size() >= 1 && pieces.size() <= 5 && !key.isEmpty()
        && (namedKeys.contains(key) || singleKey.match(key).hasMatch());
    QSet<QString> seen;
    for (const QString& modifier : modifiers) {
        if (seen.contains(modifier) || !allowedModifiers.contains(modifier))
            wellFormed = false;
        seen.insert(modifier);
    }
    if (!wellFormed)
        throw MacToolFailure(QStringLiteral(
            "Use one key or chord, such as return, 7 or ctrl+a. Sequences and shell syntax are not accepted."));

    QStringList normal;
    for (const QString& piece : pieces) {
        if (piece == QLatin1StringView("command"))
            normal << QStringLiteral("cmd");
        else if (piece == QLatin1StringView("control"))
            normal << QStringLiteral("ctrl");
        else if (piece == QLatin1StringView("alt"))
            normal << QStringLiteral("option");
        else
            normal << piece;
    }
    const QSet<QString> m(normal.cbegin(), normal.cend() - 1);
    const auto keyIs = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* name) { return key == QLatin1StringView(name); });
    };
    static const QRegularExpression functionKey(QStringLiteral("^f(?:[1-9]|1[0-2])$"));
    const bool cmd = m.contains(QStringLiteral("cmd"));
    const bool shift = m.contains(QStringLiteral("shift"));
    const bool option = m.contains(QStringLiteral("option"));
    const bool ctrl = m.contains(QStringLiteral("ctrl"));
    // On this desktop the Super key (cmd) belongs to the window manager and the shell; ctrl+alt
    // chords switch consoles, lock the screen, end the session or open a terminal; alt+tab and
    // alt+f1/f2 switch windows and open launchers.
    const bool global = (cmd && keyIs({"tab", "space"})) || (cmd && shift && keyIs({"3", "4", "5", "6"}))
        || (cmd && option && keyIs({"escape", "esc"})) || (cmd && ctrl && keyIs({"q"}))
        || (ctrl && keyIs({"up", "down", "left", "right", "f2", "f3", "f4"})) || m.contains(QStringLiteral("fn"))
        || cmd || (ctrl && option && (functionKey.match(key).hasMatch() || keyIs({"backspace", "delete", "l", "t"})))
        || (option && keyIs({"tab", "f1", "f2"}));
    if (global)
        throw MacToolFailure(QStringLiteral("This is a global system shortcut. Use the scoped app/window tools instead."));
    return normal.join(u'+');
}

std::optional<QString> controlRestriction(const QString& appID)
{
    static const QSet<QString> protectedApps{
        QStringLiteral("local.tallowmere.mac"),
        QStringLiteral("com.apple.systempreferences"),
        QStringLiteral("com.apple.loginwindow"),
        QStringLiteral("com.apple.securityagent"),
        QStringLiteral("com.apple.keychainaccess"),
        QStringLiteral("org.gnome.settings"),
        QStringLiteral("org.gnome.seahorse.application"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("org.kde.polkit-kde-authentication-agent-1"),
    };
    if (!protectedApps.contains(appID.toLower()))
        return std::nullopt;
    return QStringLiteral("This app manages permissions, authentication or secrets. Its controls remain "
                          "user-operated; agents cannot approve or broaden their own access.");
}

bool contains(const QString& path, const QList<QString>& roots)
{
    return std::ranges::any_of(roots, [&](const QString& root) {
        // A root that holds the whole computer would allow everything.
        return !platform::liesInsideResolved(QStringLiteral("/"), root, platform::FolderItself::included)
            && platform::liesInsideResolved(path, root, platform::FolderItself::included);
    });
}

QString captureURL(const QString& folder, const QList<QString>& writableFolders, const QUuid& id)
{
    const QString base = resolved(folder);
    const QString work = base + QStringLiteral("/work");
    const QString captures = work + QStringLiteral("/mac-captures");
    const QString file = captures + u'/' + id.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".png");
    if (!contains(file, writableFolders) || exists(file))
        throw MacToolFailure(outsideText);
    if (isLink(work) || isLink(captures))
        throw MacToolFailure(
            QStringLiteral("The capture folder contains a symbolic link. Choose a normal office folder."));
    return file;
}

bool isIdentifier(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.:-]{0,199}$"));
    return pattern.match(value).hasMatch();
}

std::optional<QString> helperExecutable()
{
    // Reading windows needs the accessibility bus; capturing and driving them an X11 display.
    const std::optional<QString> helper = MacAutomationTools::appControl();
    if (macSystemPermission::appControlProblem(helper, macSystemPermission::Desktop::thisComputer()))
        return std::nullopt;
    return helper;
}

QString appName(const QString& appID)
{
    const std::optional<mac::DesktopApp> app = mac::findDesktopApp(appID);
    return app && !app->name.isEmpty() ? app->name : appID;
}

} // namespace lnh::MacTools
