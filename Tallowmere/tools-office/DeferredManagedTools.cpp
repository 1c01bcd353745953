#include "tools-office/DeferredManagedTools.h"

#include "model/JsonMembers.h"
#include "model/RunFailure.h"
#include "model/Text.h"
#include "tools/ManagedToolSession.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace lnh {

namespace {

const QString invalidCatalogue =
    QStringLiteral("The deferred tool catalogue contains invalid documentation or a recursive tool.");
const QString inactive = QStringLiteral("This tool catalogue is no longer active.");
const QString badArguments = QStringLiteral("Use a valid operation and bounded JSON arguments.");
const QString unknownOperation = QStringLiteral("Choose list, describe or call.");
const QString listKeys = QStringLiteral("List accepts only query, offset and limit.");
const QString listBounds = QStringLiteral("Use a query up to 500 characters, offset 0–64, and limit 1–20.");
const QString describeRefusal = QStringLiteral("Choose a tool from this run's catalogue. Describe accepts only tool.");
const QString callRefusal = QStringLiteral("Call requires an available tool and its arguments object.");
const QString tooLarge = QStringLiteral("The catalogue response exceeded its size limit.");
const QString describeNote = QStringLiteral(
    "Use this schema with lnh_tools call. The original handler enforces live permissions; discovery adds no access.");

const QString catalogueName = QStringLiteral("lnh_tools");

bool keysWithin(const QJsonObject& object, std::initializer_list<QLatin1StringView> allowed)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](QLatin1StringView key) { return it.key() == key; }))
            return false;
    }
    return true;
}

// An optional integer argument: absent gives the fallback; present, only a whole JSON number in
// the range is accepted (5.0 counts as 5; "5", null, true and 5.5 do not).
std::optional<qint64> integer(const QJsonObject& arguments, QLatin1StringView key, qint64 fallback, qint64 minimum,
                              qint64 maximum)
{
    if (!arguments.contains(key))
        return fallback;
    const std::optional<qint64> value = wholeNumber(arguments.value(key));
    if (!value || *value < minimum || *value > maximum)
        return std::nullopt;
    return value;
}

// The payload as a text result; QJsonObject writes its keys sorted at every depth.
QJsonObject result(const QJsonObject& payload)
{
    const QByteArray encoded = ManagedTools::compact(payload);
    if (encoded.isEmpty() || encoded.size() > DeferredManagedTools::maxExchangeBytes)
        return ManagedTools::error(tooLarge);
    return ManagedTools::text(QString::fromUtf8(encoded));
}

QStringList terms(const QString& query)
{
    QStringList found;
    QString current;
    for (const QChar c : query) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                found.append(std::exchange(current, QString()));
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        found.append(current);
    return found;
}

QJsonObject buildDefinition()
{
    const auto text = [](qsizetype maxLength) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("maxLength"), maxLength}};
    };
    const auto integerSchema = [](qint64 minimum, qint64 maximum) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")},
                           {QStringLiteral("minimum"), minimum},
                           {QStringLiteral("maximum"), maximum}};
    };
    const QJsonObject properties{
        {QStringLiteral("operation"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("enum"),
                      QJsonArray{QStringLiteral("list"), QStringLiteral("describe"), QStringLiteral("call")}}}},
        {QStringLiteral("tool"), text(64)},
        {QStringLiteral("query"), text(DeferredManagedTools::maxQueryCharacters)},
        {QStringLiteral("offset"), integerSchema(0, DeferredManagedTools::maxOffset)},
        {QStringLiteral("limit"), integerSchema(1, DeferredManagedTools::maxLimit)},
        {QStringLiteral("arguments"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("additionalProperties"), true}}},
    };
    return QJsonObject{
        {QStringLiteral("name"), catalogueName},
        {QStringLiteral("description"),
         QStringLiteral(
             "Discover and use this run's LNH tools. list: optional query, offset, limit (1–20). describe: tool name; "
             "returns the exact schema and instructions. call: previously described tool name plus arguments. Families "
             "include conversations, knowledge, projects/results, capabilities/skills/integrations, automations, computer "
             "control, user questions, team/cloud/Tessik offices. Discovery grants no permissions.")},
        {QStringLiteral("inputSchema"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                     {QStringLiteral("additionalProperties"), false},
                     {QStringLiteral("required"), QJsonArray{QStringLiteral("operation")}},
                     {QStringLiteral("properties"), properties}}},
    };
}

} // namespace

std::shared_ptr<DeferredManagedTools> DeferredManagedTools::create(const QList<QJsonObject>& tools,
                                                                   const QMap<QString, QString>& documentation,
                                                                   ManagedToolCall handler)
{
    const QList<QJsonObject> validated = ManagedTools::definitions(tools);
    QMap<QString, QJsonObject> byName;
    for (const QJsonObject& definition : validated)
        byName.insert(definition.value(QLatin1StringView("name")).toString(), definition);
    if (byName.contains(catalogueName))
        throw RunFailure::execution(invalidCatalogue);
    for (auto it = documentation.cbegin(); it != documentation.cend(); ++it) {
        if (!byName.contains(it.key()) || text::utf8Length(it.value()) > maxDocumentationBytes)
            throw RunFailure::execution(invalidCatalogue);
    }
    std::shared_ptr<ManagedToolSession> session = ManagedToolSession::create(validated, std::move(handler));
    return std::make_shared<DeferredManagedTools>(PrivateTag{}, validated, documentation, std::move(session));
}

DeferredManagedTools::DeferredManagedTools(PrivateTag, QList<QJsonObject> definitions,
                                           QMap<QString, QString> documentation,
                                           std::shared_ptr<ManagedToolSession> session)
    : documentation_(std::move(documentation)), session_(std::move(session))
{
    for (QJsonObject& definition : definitions)
        definitions_.insert(definition.value(QLatin1StringView("name")).toString(), std::move(definition));
}

const QJsonObject& DeferredManagedTools::definition()
{
    static const QJsonObject built = buildDefinition();
    return built;
}

QCoro::Task<QJsonObject> DeferredManagedTools::handle(QJsonObject arguments, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return ManagedTools::error(inactive);
    const QJsonValue operation = arguments.value(QLatin1StringView("operation"));
    if (ManagedTools::compact(arguments).size() > maxExchangeBytes || !operation.isString())
        co_return ManagedTools::error(badArguments);
    const QString op = operation.toString();
    if (op == QLatin1StringView("list"))
        co_return list(arguments);
    if (op == QLatin1StringView("describe"))
        co_return describe(arguments);
    if (op != QLatin1StringView("call"))
        co_return ManagedTools::error(unknownOperation);

    const QJsonValue tool = arguments.value(QLatin1StringView("tool"));
    const QJsonValue inner = arguments.value(QLatin1StringView("arguments"));
    if (!keysWithin(arguments, {QLatin1StringView("operation"), QLatin1StringView("tool"), QLatin1StringView("arguments")})
        || !tool.isString() || !definitions_.contains(tool.toString()) || !inner.isObject())
        co_return ManagedTools::error(callRefusal);
    const QString name = tool.toString();
    if (!described_.contains(name))
        co_return ManagedTools::error(QStringLiteral("First describe ") + name
                                      + QStringLiteral(" in this run to read its schema and instructions, then call it."));
    // The catalogue stays alive while one of its calls runs, even if the run lets go of it.
    const std::shared_ptr<DeferredManagedTools> self = shared_from_this();
    const std::shared_ptr<ManagedToolSession> session = session_;
    QJsonObject answer = co_await session->call(name, inner.toObject(), cancel);
    co_return answer;
}

QJsonObject DeferredManagedTools::list(const QJsonObject& arguments) const
{
    const QJsonValue queryValue = arguments.value(QLatin1StringView("query"));
    if (!keysWithin(arguments, {QLatin1StringView("operation"), QLatin1StringView("query"), QLatin1StringView("offset"),
                                QLatin1StringView("limit")})
        || (arguments.contains(QLatin1StringView("query")) && !queryValue.isString()))
        return ManagedTools::error(listKeys);
    const QString query = queryValue.toString();
    const std::optional<qint64> offset = integer(arguments, QLatin1StringView("offset"), 0, 0, maxOffset);
    const std::optional<qint64> limit = integer(arguments, QLatin1StringView("limit"), maxLimit, 1, maxLimit);
    if (text::exceedsCharacters(query, maxQueryCharacters) || query.contains(QChar(u'\0')) || !offset || !limit)
        return ManagedTools::error(listBounds);

    const QStringList wanted = terms(query);
    QStringList matches; // the map's keys come in ascending order, byte order for ASCII names
    for (auto it = definitions_.cbegin(); it != definitions_.cend(); ++it) {
        const QString haystack =
            it.key() + u' ' + it.value().value(QLatin1StringView("description")).toString();
        if (std::all_of(wanted.cbegin(), wanted.cend(),
                        [&](const QString& term) { return haystack.contains(term, Qt::CaseInsensitive); }))
            matches.append(it.key());
    }
    const qsizetype total = matches.size();
    const QStringList page = matches.mid(std::min<qsizetype>(*offset, total), *limit);
    const qint64 end = *offset + page.size();
    QJsonArray tools;
    for (const QString& name : page) {
        const QString description = definitions_.value(name).value(QLatin1StringView("description")).toString();
        tools.append(QJsonObject{{QStringLiteral("name"), name},
                                 {QStringLiteral("purpose"), text::prefixCharacters(description, purposeCharacters)}});
    }
    const bool hasMore = end < total;
    return result(QJsonObject{{QStringLiteral("tools"), tools},
                              {QStringLiteral("total"), total},
                              {QStringLiteral("hasMore"), hasMore},
                              {QStringLiteral("nextOffset"), hasMore ? QJsonValue(end) : QJsonValue(QJsonValue::Null)}});
}

QJsonObject DeferredManagedTools::describe(const QJsonObject& arguments)
{
    const QJsonValue tool = arguments.value(QLatin1StringView("tool"));
    if (!keysWithin(arguments, {QLatin1StringView("operation"), QLatin1StringView("tool")}) || !tool.isString()
        || !definitions_.contains(tool.toString()))
        return ManagedTools::error(describeRefusal);
    const QString name = tool.toString();
    QJsonObject answer = result(QJsonObject{{QStringLiteral("tool"), definitions_.value(name)},
                                            {QStringLiteral("instructions"), documentation_.value(name)},
                                            {QStringLiteral("note"), describeNote}});
    if (answer.value(QLatin1StringView("isError")) != QJsonValue(true))
        described_.insert(name);
    return answer;
}

} // namespace lnh
