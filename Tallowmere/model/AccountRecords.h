#pragma once

// Accounts and the owner's preferences as the office document keeps them, and the sign-in and
// usage readings that live in memory only.

#include "model/Json.h"

#include <QJsonObject>
#include <QUrl>

namespace lnh {

struct AccountProfile {
    QString id;       // kept in Desk.provider; the key of the store's per-account maps
    QString provider; // the family ("codex", "claude", ...) or "api-" and the API provider
    QString name;
    std::optional<QString> home;         // private home folder
    std::optional<QString> credentialID; // keychain account of an API key
    bool operator==(const AccountProfile&) const = default;
};
LNH_RECORD(AccountProfile, id, provider, name, home, credentialID)

LNH_ENUM(InterfaceTheme, voq, classicGold)

namespace json {
// Every text other than "classicGold" reads as the standard theme, so a theme written by a newer
// build never makes the document unreadable.
template <>
struct Coder<InterfaceTheme> {
    static void write(Writer& w, InterfaceTheme v) { w.string(rawValue(v)); }
    static InterfaceTheme read(Reader& r)
    {
        return r.readStringBytes() == "classicGold" ? InterfaceTheme::classicGold : InterfaceTheme::voq;
    }
};
} // namespace json

struct OfficePreferences {
    static inline const QString defaultResponseStyle =
        QStringLiteral("Respond in English, clearly and concisely. State verified results and any open issues.");

    std::optional<InterfaceTheme> interfaceTheme;
    std::optional<QString> companyName;
    std::optional<bool> englishDefaultsMigrated;
    QString displayName = QStringLiteral("You");
    bool animateOffice = true;
    bool showWorkActivity = true;
    bool keepAwake = false;
    std::optional<bool> runInBackground;
    std::optional<qint64> idleSleepMinutes;
    QString responseStyle = defaultResponseStyle;
    QMap<QString, QString> defaultModels; // account id -> model id for new agents
    std::optional<bool> explainSimply;
    std::optional<bool> desktopNotifications;
    std::optional<bool> speakReports;
    std::optional<QString> voiceIdentifier;
    std::optional<double> voiceRate;
    bool operator==(const OfficePreferences&) const = default;
};
LNH_RECORD(OfficePreferences, interfaceTheme, companyName, englishDefaultsMigrated, displayName, animateOffice,
           showWorkActivity, keepAwake, runInBackground, idleSleepMinutes, responseStyle, defaultModels,
           explainSimply, desktopNotifications, speakReports, voiceIdentifier, voiceRate)

struct UsageWindow {
    QString id;
    QString label;
    qint64 used = 0; // percent; readings above 100 are kept
    std::optional<Date> reset;
    bool operator==(const UsageWindow&) const = default;
};

// A rate-limit reading of an account; in memory only.
struct AccountUsage {
    QList<UsageWindow> windows;
    Date fetchedAt = Date::now();
    bool operator==(const AccountUsage&) const = default;

    // The windows of the Codex tool's rate-limit object: either `rateLimitsByLimitId` or a single
    // `rateLimits` limit. Never fails; malformed parts only leave windows out.
    static AccountUsage parse(const QJsonObject& object);
    // The fullest window; the earlier one on a tie.
    std::optional<UsageWindow> highest() const;
};

// The result of a sign-in status read; in memory only.
struct AccountIdentity {
    bool signedIn = false;
    std::optional<QString> email;
    std::optional<QString> plan;
    std::optional<QString> workspace;
    std::optional<QString> accessIssue; // signed in but unusable
    std::optional<QUrl> accessHelpURL;
    bool operator==(const AccountIdentity&) const = default;

    // From the result of the Codex app-server's "account/read": signed in only with a ChatGPT
    // sign-in, so an API-key login does not count as a subscription.
    static AccountIdentity codex(const QJsonObject& result);
    // From what `claude auth status` prints: API-key and console logins do not count.
    static AccountIdentity claude(const QJsonObject& status);
    // The plan as the account cards show it.
    std::optional<QString> planLabel() const;
};

} // namespace lnh
