#include "tools-office/AgentQuestionTool.h"

#include "engines/EngineRun.h"
#include "model/EngineTypes.h"
#include "model/Text.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>

namespace lnh {

namespace {

const QString badArguments = QStringLiteral("Enter a question, detail and zero to four choices.");
const QString noAnswer =
    QStringLiteral("No answer was supplied. The question was skipped or the run ended; no action was approved.");

QJsonObject buildDefinition()
{
    const QJsonObject properties{
        {QStringLiteral("question"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                 {QStringLiteral("minLength"), 1},
                                                 {QStringLiteral("maxLength"), AgentQuestionTool::maxQuestionCharacters}}},
        {QStringLiteral("detail"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                               {QStringLiteral("maxLength"), AgentQuestionTool::maxDetailCharacters}}},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                     {QStringLiteral("maxItems"), 4},
                     {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                           {QStringLiteral("minLength"), 1},
                                                           {QStringLiteral("maxLength"), 120}}}}},
    };
    return {
        {QStringLiteral("name"), QStringLiteral("lnh_ask_user")},
        {QStringLiteral("description"),
         QStringLiteral("Ask the user a concrete question directly over your office character. Waits for their answer. "
                        "Use for a missing decision, not routine updates. This is not a permission grant or a "
                        "substitute for an action approval.")},
        {QStringLiteral("inputSchema"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                     {QStringLiteral("additionalProperties"), false},
                     {QStringLiteral("properties"), properties},
                     {QStringLiteral("required"),
                      QJsonArray{QStringLiteral("question"), QStringLiteral("detail"), QStringLiteral("options")}}}},
    };
}

// The checked question of a call; a failure's message when the arguments break the rules.
Expected<AgentInputRequest> request(const QJsonObject& arguments)
{
    const auto refused = [](const QString& message) { return std::unexpected(RunFailure::blocked(message)); };
    const QJsonValue question = arguments.value(QLatin1StringView("question"));
    if (!question.isString())
        return refused(badArguments);
    const QString asked = text::trimmed(question.toString());
    if (asked.isEmpty() || text::exceedsCharacters(asked, AgentQuestionTool::maxQuestionCharacters))
        return refused(badArguments);
    const QJsonValue detail = arguments.value(QLatin1StringView("detail"));
    if (!detail.isString() || text::exceedsCharacters(detail.toString(), AgentQuestionTool::maxDetailCharacters))
        return refused(badArguments);
    const QJsonValue options = arguments.value(QLatin1StringView("options"));
    if (!options.isArray())
        return refused(badArguments);
    QList<QString> choices;
    for (const QJsonValue& option : options.toArray()) {
        if (!option.isString())
            return refused(badArguments);
        choices.append(option.toString());
    }
    Expected<QList<QString>> cleaned = AgentInputRequest::validatedOptions(choices);
    if (!cleaned)
        return std::unexpected(cleaned.error());
    return AgentInputRequest{.id = QUuid::createUuid(), .question = asked, .detail = detail.toString(), .options = *cleaned};
}

} // namespace

const QJsonObject& AgentQuestionTool::definition()
{
    static const QJsonObject built = buildDefinition();
    return built;
}

QCoro::Task<QJsonObject> AgentQuestionTool::handle(QJsonObject arguments, std::shared_ptr<EngineRun> run,
                                                   CancellationToken cancel)
{
    const Expected<AgentInputRequest> question = request(arguments);
    if (!question)
        co_return ManagedTools::error(question.error().message());
    if (!run)
        co_return ManagedTools::error(noAnswer);
    const std::optional<QString> answer = co_await run->requestInput(*question, std::move(cancel));
    if (!answer)
        co_return ManagedTools::error(noAnswer);
    const QJsonObject text{{QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("text"), QString(QStringLiteral("User answer: ") + *answer)}};
    co_return QJsonObject{{QStringLiteral("content"), QJsonArray{text}},
                          {QStringLiteral("structuredContent"), QJsonObject{{QStringLiteral("answer"), *answer}}}};
}

} // namespace lnh
