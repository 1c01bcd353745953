// The questions of a Codex run: the tool's "item/tool/requestUserInput" put to the owner one
// question after another, secret ones refused, and the answers sent back once.

#include "engines/CodexRun.h"

#include "engines/Logging.h"

#include <algorithm>

namespace lnh {

using namespace codexrun;

namespace {

const QString kSecretRefused = QStringLiteral(
    "Secret answers are not collected in office chats. Use the account or integration sign-in settings.");

QJsonObject answerEntry(const QString& answer)
{
    return {{QStringLiteral("answers"), QJsonArray{answer}}};
}

QJsonObject answersResult(const QJsonObject& answers)
{
    return {{QStringLiteral("answers"), answers}};
}

} // namespace

void CodexRun::handleUserInputRequest(const QJsonValue& id, const QString& key, const QJsonObject& params)
{
    const QLatin1StringView threadKey("threadId");
    const QLatin1StringView turnKey("turnId");
    if (threadID_->isEmpty() || !matches(params, threadKey, *threadID_)
        || (!turnID_.isEmpty() && !matches(params, turnKey, turnID_))) {
        send(errorReply(id, kInvalidParams, kNotThisRun));
        return;
    }
    const QList<QJsonObject> questions = objects(params.value(QLatin1StringView("questions")));
    const bool secret = std::any_of(questions.cbegin(), questions.cend(), [](const QJsonObject& question) {
        const QJsonValue isSecret = question.value(QLatin1StringView("isSecret"));
        return isSecret.isBool() && isSecret.toBool();
    });
    if (secret) {
        send(errorReply(id, kInvalidParams, kSecretRefused));
        return;
    }
    if (questionTasks_.contains(key))
        return;
    const CancellationToken token;
    // Entered first: the task may finish before its first suspension.
    questionTasks_.insert(key, token);
    askQuestions(shared_from_this(), id, key, questions, token);
}

// Puts the tool's questions to the owner one after another and answers with those answered.
QCoro::Task<> CodexRun::askQuestions(std::shared_ptr<CodexRun> self, QJsonValue id, QString key,
                                     QList<QJsonObject> questions, CancellationToken token)
{
    QJsonObject answers;
    for (const QJsonObject& question : questions) {
        if (token.isCancelled())
            break;
        const std::optional<QString> questionID = string(question, "id");
        const std::optional<QString> text = string(question, "question");
        if (!questionID || !text)
            break;
        AgentInputRequest request{.id = QUuid::createUuid(),
                                  .question = *text,
                                  .detail = string(question, "header").value_or(QString()),
                                  .options = {}};
        for (const QJsonObject& option : objects(question.value(QLatin1StringView("options")))) {
            if (request.options.size() >= 4)
                break;
            if (const auto label = string(option, "label"))
                request.options.append(*label);
        }
        const std::optional<QString> answer = co_await self->run_->requestInput(std::move(request), token);
        if (!answer || token.isCancelled())
            break;
        answers.insert(*questionID, answerEntry(*answer));
    }
    if (!token.isCancelled()) {
        const QJsonObject result = answersResult(answers);
        self->answeredRequests_.insert(key, result);
        // A tool that has gone takes no answer; its exit ends the run and tells the owner so.
        if (const auto sent = self->transport_->send(resultReply(id, result)); !sent)
            qCInfo(lcEngines, "The owner's answers could not be delivered to Codex: %s", sent.error().message().c_str());
    }
    self->questionTasks_.remove(key);
}

} // namespace lnh
