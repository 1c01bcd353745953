#include "engines-acp-api/ACPFamily.h"

#include "engines/Executables.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString gemini = u"gemini"_s;
const QString antigravity = u"antigravity"_s;
const QString grok = u"grok"_s;

} // namespace

const QString ACPFamily::restoredAccountText = QStringLiteral(
    "This restored account is disconnected. Sign in to Antigravity on this computer, then explicitly choose that "
    "account for each restored agent under Assign accounts. Google credentials are shared by the system keyring, so "
    "a backup cannot create another isolated Google subscription.");

bool ACPFamily::serves(const QString& family)
{
    return family == gemini || family == antigravity || family == grok;
}

QString ACPFamily::executableName(const QString& family)
{
    return family == antigravity ? u"agy"_s : family;
}

QString ACPFamily::label(const QString& family)
{
    if (family == gemini)
        return u"Gemini CLI"_s;
    if (family == antigravity)
        return u"Antigravity"_s;
    if (family == grok)
        return u"Grok Build"_s;
    return family;
}

QString ACPFamily::symbol(const QString& family)
{
    // A mark of its own for each family, so that their cards tell apart at a glance.
    if (family == gemini)
        return u"circle.2.linked"_s;
    if (family == antigravity)
        return u"circle.hovering"_s;
    return u"asterisk"_s;
}

EngineInfo ACPFamily::info(const QString& family, const std::optional<AccountProfile>& profile)
{
    EngineInfo info;
    info.id = profile ? profile->id : family;
    info.label = profile ? profile->name : label(family);
    info.symbol = symbol(family);
    info.executable = executableName(family);
    info.login = u"Sign in inside Lanternhall"_s;
    // Each family's own page for setting its tool up.
    if (family == gemini)
        info.setupURL = QUrl(u"https://github.com/google-gemini/gemini-cli"_s);
    else if (family == antigravity)
        info.setupURL = QUrl(u"https://antigravity.google/"_s);
    else if (family == grok)
        info.setupURL = QUrl(u"https://x.ai/grok"_s);
    info.providerID = family;
    return info;
}

const QStringList& ACPFamily::excludedEnvironment()
{
    static const QStringList names{
        u"GEMINI_API_KEY"_s,          u"GOOGLE_API_KEY"_s,      u"GOOGLE_APPLICATION_CREDENTIALS"_s,
        u"GOOGLE_GENAI_USE_VERTEXAI"_s, u"GOOGLE_GENAI_USE_GCA"_s, u"GOOGLE_CLOUD_ACCESS_TOKEN"_s,
        u"GOOGLE_GEMINI_BASE_URL"_s,  u"AGY_ADC_AUTH"_s,        u"XAI_API_KEY"_s,
        u"GROK_API_KEY"_s,            u"GEMINI_CLI_HOME"_s,     u"GROK_HOME"_s,
        u"GEMINI_FORCE_ENCRYPTED_FILE_STORAGE"_s};
    return names;
}

QString ACPFamily::primaryHome(const QString& family)
{
    return Executables::primaryAccountHome(family);
}

QString ACPFamily::accountHome(const QString& family, const std::optional<AccountProfile>& profile)
{
    if (profile && profile->home)
        return *profile->home;
    return primaryHome(family);
}

QMap<QString, QString> ACPFamily::environmentOverrides(const QString& family, const QString& home)
{
    if (family == gemini)
        return {{u"GEMINI_CLI_HOME"_s, home}, {u"GEMINI_TELEMETRY_ENABLED"_s, u"false"_s}};
    if (family == grok)
        return {{u"GROK_HOME"_s, home}};
    return {};
}

QMap<QString, QString> ACPFamily::environment(const QString& family, const QString& home, const QString& executable,
                                              bool login, const QString& browser)
{
    QMap<QString, QString> environment = Executables::environment(executable, excludedEnvironment());
    const QMap<QString, QString> overrides = environmentOverrides(family, home);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        environment.insert(it.key(), it.value());
    // A background check never opens a browser; an interactive sign-in may.
    if (family == gemini) {
        if (login)
            environment.remove(u"NO_BROWSER"_s);
        else
            environment.insert(u"NO_BROWSER"_s, u"true"_s);
    }
    if (!browser.isEmpty()) {
        // With any of these hints the tool would not open a browser but wait for a code typed on
        // its standard input, which carries the protocol.
        for (const QString& name : {u"CI"_s, u"DEBIAN_FRONTEND"_s})
            environment.remove(name);
        Executables::openLinksWith(environment, browser);
    }
    return environment;
}

QStringList ACPFamily::acpArguments(const QString& family, const QString& home)
{
    if (family == gemini)
        return {u"--acp"_s, u"--approval-mode"_s, u"default"_s};
    if (family == antigravity)
        return {u"acp"_s,
                u"--disable-telemetry"_s,
                u"--gemini-dir"_s,
                QDir(home).filePath(u".gemini"_s),
                u"--app-data-dir"_s,
                u"antigravity-cli"_s,
                u"--include-default-customizations=false"_s,
                u"--sandbox"_s,
                u"--process-per-session"_s};
    if (family == grok)
        return {u"--no-auto-update"_s, u"agent"_s, u"stdio"_s};
    return {};
}

bool ACPFamily::isRestoredAntigravity(const QString& family, const std::optional<AccountProfile>& profile)
{
    return family == antigravity && profile && profile->id.startsWith(u"antigravity-restored-"_s);
}

} // namespace lnh
