#pragma once

// An ACP agent's `elicitation/create` request, put to the owner as ordinary questions. The app
// shows no forms: each field of the agent's flat form becomes one question on the run, its answer
// is checked and typed against the field's schema, and the typed answers go back as the request's
// JSON-RPC result. Fields that could carry a secret are never asked.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace lnh {

class EngineRun;

struct ACPElicitation {
    ACPElicitation() = delete;

    // A request the app will not serve: the JSON-RPC error to send back to the agent.
    struct Refusal {
        int code = 0;
        QString message;
        bool operator==(const Refusal&) const = default;
    };

    static constexpr int maxFields = 8;
    static constexpr int maxAskings = 3;

    // The result object for the request with `params`: {"action": "accept", "content": {...}}
    // when every field was handled, {"action": "decline"} when a required field got no valid
    // answer in three askings, {"action": "cancel"} when a question got no answer or the run
    // stopped (also at once when another question of the run is still open). The refusal when
    // the form is not one the app serves; fields before a refused one have been asked by then.
    // Runs on the main thread and waits for the owner's answers on `run`, which must be set.
    static QCoro::Task<std::expected<QJsonObject, Refusal>> respond(QJsonObject params, std::shared_ptr<EngineRun> run);

    // The owner's answer typed by the field's schema: a string, a boolean, a 64-bit integer, a
    // double or an array of strings; nothing when the answer does not fit the schema.
    static std::optional<QJsonValue> parse(const QString& answer, const QJsonObject& field);

    // The string choices of a schema: its `enum` when that is an array of strings, else the
    // string `const` of each `oneOf` entry, else none.
    static QList<QString> enumValues(const QJsonObject& schema);
};

} // namespace lnh
