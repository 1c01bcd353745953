#pragma once

// The working state of one run through the Codex app-server, shared by the files that handle each
// kind of the tool's messages (internal to the engine; nothing outside engines/ includes it):
//   CodexRun.cpp               the run's start, the routing of each line, the exit and the clean-up
//   CodexRunTurn.cpp           initialize, the thread, the compaction and the turn
//   CodexRunControls.cpp       interrupt, corrections and background terminals
//   CodexRunApprovals.cpp      command and file-change approvals, permissions, elicitations
//   CodexRunQuestions.cpp      the tool's questions to the owner
//   CodexRunToolCalls.cpp      managed (dynamic) tool calls
//   CodexRunNotifications.cpp  notifications turned into run events

#include "engines/CodexEngine.h"
#include "engines/CodexProtocol.h"
#include "engines/ToolRun.h"
#include "model/JsonMembers.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace lnh {

class ManagedToolSession;

namespace codexrun {

inline constexpr int kInvalidParams = -32602;
inline constexpr int kMethodNotFound = -32601;

inline const QString kNotThisRun = QStringLiteral("Request does not belong to this run.");

// The object elements of a list; empty when the value is no list.
inline QList<QJsonObject> objects(const QJsonValue& value)
{
    QList<QJsonObject> list;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isObject())
            list.append(item.toObject());
    }
    return list;
}

inline QJsonObject resultReply(const QJsonValue& id, const QJsonValue& result)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("result"), result}};
}

inline QJsonObject errorReply(const QJsonValue& id, int code, const QString& message)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

inline QJsonObject textInput(const QString& text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("text"), text},
            {QStringLiteral("text_elements"), QJsonArray()}};
}

// Whether a member that the message carries names something else than `known`.
inline bool differs(const QJsonObject& params, QLatin1StringView key, const QString& known)
{
    const std::optional<QString> value = string(params, key);
    return value && *value != known;
}

// Whether the member is there and names `known`.
inline bool matches(const QJsonObject& params, QLatin1StringView key, const QString& known)
{
    return string(params, key) == known;
}

} // namespace codexrun

// The working state of one run, from the start of the child to its clean-up: the protocol of the
// Codex app-server on the shared skeleton of a tool run. Shared with the question and tool-call
// tasks it starts, which may end after the run.
class CodexRun final : public ToolRun, public std::enable_shared_from_this<CodexRun> {
public:
    struct Setup {
        EngineRequest request;
        CodexRunInputs inputs;
        std::shared_ptr<EngineRun> run;
        QString provider; // the engine's label, for the owner's messages
        std::shared_ptr<LineTransport> transport;
        std::shared_ptr<ManagedToolSession> toolSession;
        CodexProtocolCapabilities capabilities;
        CodexStartupTimeouts timeouts;
        std::chrono::milliseconds interruptGrace;
    };

    explicit CodexRun(Setup setup);
    ~CodexRun() override;

private:
    // ---- the skeleton's hooks and the routing of the tool's lines (CodexRun.cpp) ----

    void start() override;
    // True when the assignment's turn has completed and the run succeeded.
    bool handleLine(const QString& text) override;
    void exited(qint32 status) override;
    RunFailure endedWithoutExit() const override;
    // Until the turn is known there is nothing to wait for once the owner has stopped.
    bool endsAtStop() const override { return turnID_.isEmpty(); }
    // No task, no control and no tool call is left behind.
    void release() override;
    void handleServerRequest(const QString& method, const QJsonValue& id, const QJsonObject& params);

    // ---- thread, compaction and turn (CodexRunTurn.cpp) ----

    void handleReply(qint64 id, const QJsonObject& result);
    QJsonObject initializeRequest() const;
    void startThread();
    void afterThread();
    void startCompaction();
    // Both the compaction item and the compaction turn must be done, unless the tool reports the
    // compaction with its older single notification.
    void finishCompaction(bool legacyNotification);
    void beginTurn();
    // The assignment's turn is known: no more start-up limit, and the controls act on this turn.
    void learnTurn(const QString& turn);
    // The start-up deadline, or the compaction's.
    void armStartup(bool compaction);
    void turnStarted(const QJsonObject& params);
    void compactionItemCompleted(const QJsonObject& params);
    bool turnCompleted(const QJsonObject& params);
    // The assignment's turn has ended: true when it succeeded, otherwise its failure is thrown.
    bool endTurn(const QJsonObject& turn);

    // ---- the controls that the store reaches through the run object (CodexRunControls.cpp) ----

    // Before any turn there is nothing to interrupt: the child is simply stopped.
    void installStopInterrupt();
    // The interrupt and the corrections of the turn that has just become known.
    void installTurnControls();
    // Listing and stopping background terminals, when the tool offers them.
    void installProcessControls();

    // ---- approvals, permissions, elicitations and everything else (CodexRunApprovals.cpp) ----

    void handleRequest(const QString& method, const QJsonValue& id, const QJsonObject& params);
    void requestApproval(const QString& method, const QJsonValue& id, const QJsonObject& params);

    // ---- the tool's questions to the owner (CodexRunQuestions.cpp) ----

    void handleUserInputRequest(const QJsonValue& id, const QString& key, const QJsonObject& params);
    // Puts the tool's questions to the owner one after another and answers with those answered.
    static QCoro::Task<> askQuestions(std::shared_ptr<CodexRun> self, QJsonValue id, QString key,
                                      QList<QJsonObject> questions, CancellationToken token);

    // ---- managed tool calls (CodexRunToolCalls.cpp) ----

    struct ToolCall {
        QJsonValue id;
        QString key;
        QString tool;
        std::optional<QJsonObject> arguments;
        std::optional<QString> toolNamespace;
        bool threadMatches = false;
        bool turnMatches = false;
        QUuid taskID;
    };

    void handleToolCall(const QJsonValue& id, const QString& key, const QJsonObject& params);
    // Runs one managed tool call of the tool and answers it with the tool's result.
    static QCoro::Task<> callTool(std::shared_ptr<CodexRun> self, ToolCall call, CancellationToken token);

    // ---- notifications (CodexRunNotifications.cpp) ----

    // True when the assignment's turn has completed and the run succeeded.
    bool handleNotification(const QString& method, const QJsonObject& params);
    void handleDelta(const QJsonObject& params);
    void itemStarted(const QJsonObject& item);
    void itemCompleted(const QJsonObject& item);
    void messageCompleted(const QJsonObject& item);
    // Each report carries the run's whole usage so far: the thread's totals less what it had used
    // before this run's first step.
    void reportTokens(const QJsonObject& tokenUsage);

    const EngineRequest request_;
    const CodexRunInputs inputs_;
    const std::shared_ptr<ManagedToolSession> toolSession_;
    const CodexProtocolCapabilities capabilities_;
    const CodexStartupTimeouts timeouts_;
    const std::chrono::milliseconds interruptGrace_;
    const bool director_;
    const bool hadSession_; // the desk had a thread when the run began

    // Shared with the background-terminal hooks, which read its value at each call.
    const std::shared_ptr<QString> threadID_;
    QString turnID_;
    bool compacting_ = false;
    QString compactionTurnID_;
    bool compactionItemDone_ = false;
    bool compactionTurnDone_ = false;
    std::optional<QJsonObject> completedTurn_;
    std::optional<QJsonObject> tokenBaseline_;
    std::optional<QString> finalText_;  // director runs: the last completed answer message
    QString streamedText_;              // director runs: the message that received the latest delta
    QHash<QString, QString> itemTexts_; // director runs: delta text per message item
    QSet<QString> streamedItems_;
    QString lastLimitText_;
    QSet<QString> resolvedRequests_;
    QHash<QString, QJsonObject> answeredRequests_;
    QHash<QString, CancellationToken> questionTasks_;
    QSet<QString> toolCallKeys_;
    QHash<QUuid, CancellationToken> toolTasks_;
};

} // namespace lnh
