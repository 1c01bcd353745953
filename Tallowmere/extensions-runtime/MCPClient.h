#pragma once

// The app's side of one MCP server: JSON-RPC 2.0 over a child process's standard streams (one
// message a line) or over Streamable HTTP (each message POSTed, the replies coming back as JSON or
// as an event stream). It performs the handshake, reads the paged tool list and calls tools; the
// server's own requests are refused as unknown methods (a ping is answered) and its notifications
// ignored. It knows nothing of extension entries or where their secrets come from: the caller
// hands in the complete child environment, the headers of each HTTP request and the secret values
// that no returned text may show.
//
// Every read has a byte limit and a time limit (MCPLimits); the time limits run on BootTimers, so
// tests reach them by firing ManualBootTimers. A child is stopped when a request to it runs out
// of time or is cancelled, since it may still be busy with that request, and when it writes a long
// run of lines that are no messages. Everything runs on the main thread.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace lnh {

// Name and value of each header one HTTP request carries.
using ExtensionHeaders = QList<std::pair<QByteArray, QByteArray>>;
// The headers of the next HTTP request, asked again before each (a token may have been refreshed).
using MCPHeaders = std::function<QCoro::Task<ExtensionExpected<ExtensionHeaders>>(CancellationToken)>;

struct MCPLimits {
    // The largest message the server may send: one line of a child, one JSON body or one event of
    // an event stream.
    qsizetype maxMessageBytes = 8 * 1024 * 1024;
    // For the handshake and each page of the tool list.
    std::chrono::milliseconds requestTime = std::chrono::seconds(60);
    // For one tool call.
    std::chrono::milliseconds callTime = std::chrono::minutes(5);
    // Pages of one tool list; a server that keeps handing out cursors is stopped here.
    int maxToolPages = 100;
    // A child whose output runs on for this many lines, or more than this many bytes, without a
    // single message among them is stopped: a stray banner is passed over, an endless stream of
    // noise would keep us parsing it for as long as the child lives.
    int maxStrayLines = 1000;
    qsizetype maxStrayBytes = 8 * 1024 * 1024;
};

class MCPClient : public QObject {
    Q_OBJECT

public:
    struct Stdio {
        QString program;                    // absolute path; run without a shell
        QStringList arguments;
        QString folder;                     // working folder
        QMap<QString, QString> environment; // complete; nothing of ours is inherited
        QStringList secrets;                // masked in every returned text
    };
    struct Http {
        QUrl url;            // the Streamable HTTP endpoint; redirects are refused
        MCPHeaders headers;  // unset: no headers of the caller
        QStringList secrets; // masked in every returned text
    };

    // The protocol version asked for in the handshake, and those a server may answer with.
    static inline const QString protocolVersion = QStringLiteral("2025-06-18");
    static const QStringList& supportedProtocolVersions();

    static std::unique_ptr<MCPClient> stdio(Stdio launch, MCPLimits limits = {});
    static std::unique_ptr<MCPClient> http(Http endpoint, MCPLimits limits = {});

    // Stops the server as stop() does.
    ~MCPClient() override;

    // Starts the child (stdio), sends "initialize", checks the answered protocol version and sends
    // "notifications/initialized". A failed start leaves the client stopped. Throws Cancelled when
    // `cancel` is cancelled while it waits.
    QCoro::Task<ExtensionExpected<void>> start(CancellationToken cancel);
    // Every tool of the server, reading "tools/list" page by page until no `nextCursor` remains.
    QCoro::Task<ExtensionExpected<QList<ExtensionTool>>> listTools(CancellationToken cancel);
    // "tools/call" with {"name", "arguments"}; the JSON-RPC result object as received.
    QCoro::Task<ExtensionExpected<QJsonObject>> callTool(QString name, QJsonObject arguments,
                                                         CancellationToken cancel);
    // Ends the child or the HTTP session; waiting requests fail, later replies are dropped, and
    // every later request fails. Any number of times.
    void stop();

    // Started and not ended since: not stopped, the child still running (and not stopped for a
    // request it left unanswered), the session still valid. A client that is no longer open only
    // fails; its owner starts a new one.
    bool isOpen() const;
    // The child's process id; 0 over HTTP or before the start.
    qint64 processID() const;

    class Session;

private:
    explicit MCPClient(std::shared_ptr<Session> session);

    std::shared_ptr<Session> session_;
};

} // namespace lnh
