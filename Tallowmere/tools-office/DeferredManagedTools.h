#pragma once

// lnh_tools: the catalogue through which a Codex agent reaches the run's managed tools when they
// are not offered to it directly. The agent lists the tools, describes one to read its exact
// schema and usage text, then calls it. A tool must be described once in the run before it can be
// called. Calls go through a ManagedToolSession over the run's own tool handler, so a tool reached
// here meets the same checks, limits and permissions as a tool offered directly; discovery itself
// grants nothing.

#include "base/Cancellation.h"
#include "model/EngineTypes.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

namespace lnh {

class ManagedToolSession;

class DeferredManagedTools : public std::enable_shared_from_this<DeferredManagedTools> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    static constexpr qsizetype maxDocumentationBytes = 512000;
    static constexpr qsizetype maxExchangeBytes = 1048576;
    static constexpr qsizetype maxQueryCharacters = 500;
    static constexpr qint64 maxOffset = 64;
    static constexpr qint64 maxLimit = 20;
    static constexpr qsizetype purposeCharacters = 160;

    // The catalogue of one run over its managed tools, their usage texts by tool name (a tool may
    // have none) and the run's tool handler. Throws RunFailure::execution: the definitions'
    // own refusal (ManagedTools::definitions), or "The deferred tool catalogue contains invalid
    // documentation or a recursive tool." when the list holds lnh_tools itself, a usage text
    // names no listed tool or is over 512,000 bytes.
    static std::shared_ptr<DeferredManagedTools> create(const QList<QJsonObject>& tools,
                                                        const QMap<QString, QString>& documentation,
                                                        ManagedToolCall handler);
    DeferredManagedTools(PrivateTag, QList<QJsonObject> definitions, QMap<QString, QString> documentation,
                         std::shared_ptr<ManagedToolSession> session);

    // The definition of lnh_tools offered to the agent.
    static const QJsonObject& definition();

    // Answers one lnh_tools call; never throws. `cancel` is the caller's cancellation.
    QCoro::Task<QJsonObject> handle(QJsonObject arguments, CancellationToken cancel = {});

    // The tools this run has described so far.
    const QSet<QString>& described() const { return described_; }

private:
    QJsonObject list(const QJsonObject& arguments) const;
    QJsonObject describe(const QJsonObject& arguments);

    QMap<QString, QJsonObject> definitions_; // validated, by name
    QMap<QString, QString> documentation_;
    std::shared_ptr<ManagedToolSession> session_;
    QSet<QString> described_; // only grows
};

} // namespace lnh
