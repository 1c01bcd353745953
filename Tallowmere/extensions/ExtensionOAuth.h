#pragma once

// The OAuth endpoints and client that an owner entered by hand for a connection, as the sign-in
// uses them in place of discovery.

#include "extensions/ExtensionRecords.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lnh {

struct ExtensionOAuthMetadata {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QString clientID;
    QString clientAuthentication; // "client_secret_basic" or "client_secret_post"
    std::optional<QString> clientSecretName;
    QStringList scopes;
    bool operator==(const ExtensionOAuthMetadata&) const = default;
};

struct ExtensionOAuth {
    ExtensionOAuth() = delete;

    // The manual OAuth settings of the entry's connection; nothing when it names neither endpoint
    // (discovery is used then). Both endpoints must be HTTPS addresses without credentials, query or
    // fragment; the client id registered (at most 4,096 characters, no line break or NUL); the client
    // authentication HTTP Basic (the default) or request-body; a client-secret name of letters,
    // digits, ".", "_" or "-" other than "oauth"; at most 100 scopes of 1 to 256 characters without
    // white space; and the connection's own address usable by the sign-in. A client secret without
    // manual endpoints is refused.
    static ExtensionExpected<std::optional<ExtensionOAuthMetadata>> manualMetadata(const ManagedExtension& entry);

    // Whether the sign-in may reach `url`: https, or http only to this computer (localhost,
    // 127.0.0.1, ::1), with a host and without user, password or fragment.
    static bool endpointAllowed(const QUrl& url);

    // The address the sign-in is for: the MCP server's endpoint, else the connection's address.
    static QUrl resourceAddress(const ManagedExtension& entry);

    // The return address that a service's OAuth app registers for this application's sign-ins.
    static QString registeredCallback() { return QStringLiteral("http://127.0.0.1:43819/oauth/callback"); }
};

} // namespace lnh
