#pragma once

// What the sign-in tests share: an OAuth connection entry, and a stand-in browser that loads a page
// with an HTTP client, follows nothing by itself and reports the status and the redirect it got.

#include "extensions/ExtensionRecords.h"
#include "support/Tasks.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

namespace lnh::test {

struct PageVisit {
    int status = 0; // 0: no answer
    QUrl location;
    QByteArray body;
};

inline PageVisit visitPage(const QUrl& url)
{
    QNetworkAccessManager browser;
    browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = browser.get(QNetworkRequest(url));
    waitUntil([reply] { return reply->isFinished(); }, kGenerousWaitMs);
    PageVisit visit;
    visit.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    visit.location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    visit.body = reply->readAll();
    reply->deleteLater();
    return visit;
}

// The address the browser returns to from `page`, with `query` as what the service added.
inline QUrl returnAddress(const QUrl& page, const QString& query)
{
    QUrl url(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    url.setQuery(query);
    return url;
}

inline QString pageParameter(const QUrl& page, const QString& name)
{
    return QUrlQuery(page).queryItemValue(name, QUrl::FullyDecoded);
}

// An HTTP MCP server entry that signs in with OAuth at `endpoint`.
inline ManagedExtension oauthEntry(const QUrl& endpoint)
{
    ManagedExtension entry;
    entry.id = QStringLiteral("signin-1");
    entry.kind = ManagedExtensionKind::mcp;
    entry.name = QStringLiteral("Notes");
    entry.mcp = MCPConfiguration{.transport = MCPTransport::http, .url = endpoint.toString()};
    entry.connection.url = endpoint.toString();
    entry.connection.auth = ExtensionAuth::oauth;
    entry.approved = true;
    entry.enabled = true;
    entry.status = ExtensionStatus::ready;
    return entry;
}

} // namespace lnh::test
