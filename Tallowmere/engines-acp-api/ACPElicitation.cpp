#include "engines-acp-api/ACPElicitation.h"

#include "base/Cancellation.h"
#include "engines/EngineRun.h"
#include "model/EngineTypes.h"
#include "model/JsonMembers.h"
#include "model/SecretMasking.h"
#include "model/Text.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype messageLimit = 1600;
constexpr qsizetype titleLimit = 300;
constexpr qsizetype detailLimit = 6000;
constexpr qsizetype optionLimit = 120;
constexpr qsizetype maxOptions = 4;
constexpr qint64 defaultMaxLength = 10000;
constexpr qint64 defaultMaxItems = 64;

const QString formOnly = u"Only form questions are supported."_s;
const QString unsupportedForm = u"This form is too large or unsupported."_s;
const QString uncollectableField = u"This field cannot be collected in an office question."_s;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;

QJsonObject reply(const QString& action)
{
    return QJsonObject{{u"action"_s, action}};
}

// The names of a schema's required fields; none unless `required` is an array of strings only.
QSet<QString> requiredNames(const QJsonObject& schema)
{
    const QJsonValue required = schema.value("required"_L1);
    if (!required.isArray())
        return {};
    QSet<QString> names;
    for (const QJsonValue& name : required.toArray()) {
        if (!name.isString())
            return {};
        names.insert(name.toString());
    }
    return names;
}

// Field names in ascending code-point order; QString's own order compares UTF-16 units, which
// puts characters beyond the basic plane before U+E000..U+FFFF.
QStringList inCodePointOrder(QStringList names)
{
    std::ranges::sort(names, [](const QString& a, const QString& b) {
        return std::ranges::lexicographical_compare(a.toUcs4(), b.toUcs4());
    });
    return names;
}

// Fields whose names suggest a secret are never put to the owner as a question, whatever the
// agent declares of them.
bool secretName(const QString& name)
{
    const QString folded = name.toLower().remove(u'_');
    for (const auto word : {"password"_L1, "secret"_L1, "token"_L1, "privatekey"_L1, "apikey"_L1}) {
        if (folded.contains(word))
            return true;
    }
    return false;
}

bool collectable(const QString& name, const QJsonValue& schema)
{
    if (!schema.isObject())
        return false;
    const QJsonObject field = schema.toObject();
    static const QStringList types{u"string"_s, u"boolean"_s, u"integer"_s, u"number"_s, u"array"_s};
    const std::optional<QString> type = string(field, "type");
    if (!type || !types.contains(*type))
        return false;
    if (field.value("writeOnly"_L1) == QJsonValue(true))
        return false;
    if (string(field, "format").value_or(QString()).toLower() == "password"_L1)
        return false;
    return !secretName(name);
}

AgentInputRequest question(const QString& message, const QString& name, const QJsonObject& field, bool required,
                           bool repeated)
{
    const QString type = string(field, "type").value_or(QString());
    const QList<QString> choices = ACPElicitation::enumValues(field);

    QStringList lines;
    if (const auto description = string(field, "description"); description && !description->isEmpty())
        lines.append(*description);
    if (!required)
        lines.append(u"Optional — leave blank to skip."_s);
    if (choices.size() > maxOptions)
        lines.append(u"Choices: "_s + choices.join(u", "_s));
    if (type == "array"_L1)
        lines.append(u"Separate multiple choices with commas."_s);
    if (repeated)
        lines.append(u"Please enter a value that matches this field."_s);

    QList<QString> candidates;
    if (type == "boolean"_L1)
        candidates = {u"Yes"_s, u"No"_s};
    else if (choices.size() <= maxOptions)
        candidates = choices;
    QList<QString> options;
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && !text::exceedsCharacters(candidate, optionLimit))
            options.append(candidate);
    }

    const QString title = string(field, "title").value_or(name);
    return AgentInputRequest{.id = QUuid::createUuid(),
                             .question = text::maskedPrefix(message, messageLimit) + u'\n' +
                                         text::maskedPrefix(title, titleLimit),
                             .detail = text::maskedPrefix(lines.join(u'\n'), detailLimit),
                             .options = options};
}

// A JSON number member read as a double; `fallback` when it is no number.
double bound(const QJsonObject& field, QLatin1StringView key, double fallback)
{
    const QJsonValue value = field.value(key);
    return value.isDouble() ? value.toDouble() : fallback;
}

std::optional<QJsonValue> parseString(const QString& answer, const QJsonObject& field)
{
    const qsizetype length = text::characterCount(answer);
    if (length < wholeNumber(field.value("minLength"_L1)).value_or(0) ||
        length > wholeNumber(field.value("maxLength"_L1)).value_or(defaultMaxLength))
        return std::nullopt;
    const QList<QString> choices = ACPElicitation::enumValues(field);
    if (!choices.isEmpty() && !choices.contains(answer))
        return std::nullopt;
    if (const auto pattern = string(field, "pattern")) {
        // Searched, not anchored: only the pattern's own anchors bind the whole answer. A pattern
        // that does not compile matches nothing.
        const QRegularExpression expression(*pattern);
        if (!expression.isValid() || !expression.match(answer).hasMatch())
            return std::nullopt;
    }
    return QJsonValue(answer);
}

std::optional<QJsonValue> parseBoolean(const QString& answer)
{
    const QString lowered = answer.toLower();
    if (lowered == "yes"_L1 || lowered == "true"_L1)
        return QJsonValue(true);
    if (lowered == "no"_L1 || lowered == "false"_L1)
        return QJsonValue(false);
    return std::nullopt;
}

// An optional sign and decimal digits only.
bool decimalInteger(QStringView answer)
{
    if (answer.startsWith(u'+') || answer.startsWith(u'-'))
        answer = answer.mid(1);
    return !answer.isEmpty() && std::ranges::all_of(answer, [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QJsonValue> parseNumber(const QString& answer, const QJsonObject& field, bool integer)
{
    // The whole answer is the number: QString::toDouble would skip surrounding white space.
    if (answer.isEmpty() || answer.front().isSpace() || answer.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double number = answer.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    if (number < bound(field, "minimum"_L1, std::numeric_limits<double>::lowest()) ||
        number > bound(field, "maximum"_L1, std::numeric_limits<double>::max()))
        return std::nullopt;
    if (!integer)
        return QJsonValue(number);
    if (!decimalInteger(answer))
        return std::nullopt;
    const qint64 value = answer.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QJsonValue(value);
}

std::optional<QJsonValue> parseArray(const QString& answer, const QJsonObject& field)
{
    QStringList items = answer.split(u',', Qt::SkipEmptyParts);
    for (QString& item : items)
        item = text::trimmed(item);
    const QJsonValue itemsValue = field.value("items"_L1);
    if (!itemsValue.isObject())
        return std::nullopt;
    const QJsonObject itemSchema = itemsValue.toObject();
    if (string(itemSchema, "type") != u"string"_s)
        return std::nullopt;
    if (const auto minItems = wholeNumber(field.value("minItems"_L1)); minItems && items.size() < *minItems)
        return std::nullopt;
    if (items.size() > wholeNumber(field.value("maxItems"_L1)).value_or(defaultMaxItems))
        return std::nullopt;
    const QList<QString> choices = ACPElicitation::enumValues(itemSchema);
    if (!choices.isEmpty() && !std::ranges::all_of(items, [&](const QString& item) { return choices.contains(item); }))
        return std::nullopt;
    if (field.value("uniqueItems"_L1) == QJsonValue(true) && QSet<QString>(items.begin(), items.end()).size() != items.size())
        return std::nullopt;
    return QJsonValue(QJsonArray::fromStringList(items));
}

} // namespace

QList<QString> ACPElicitation::enumValues(const QJsonObject& schema)
{
    const QJsonValue listed = schema.value("enum"_L1);
    if (listed.isArray()) {
        const QJsonArray values = listed.toArray();
        if (std::ranges::all_of(values, [](const QJsonValue& value) { return value.isString(); })) {
            QList<QString> choices;
            for (const QJsonValue& value : values)
                choices.append(value.toString());
            return choices;
        }
    }
    QList<QString> choices;
    for (const QJsonValue& entry : schema.value("oneOf"_L1).toArray()) {
        if (const auto constant = string(entry.toObject(), "const"))
            choices.append(*constant);
    }
    return choices;
}

std::optional<QJsonValue> ACPElicitation::parse(const QString& answer, const QJsonObject& field)
{
    const QString type = string(field, "type").value_or(QString());
    if (type == "string"_L1)
        return parseString(answer, field);
    if (type == "boolean"_L1)
        return parseBoolean(answer);
    if (type == "integer"_L1 || type == "number"_L1)
        return parseNumber(answer, field, type == "integer"_L1);
    if (type == "array"_L1)
        return parseArray(answer, field);
    return std::nullopt;
}

QCoro::Task<std::expected<QJsonObject, ACPElicitation::Refusal>> ACPElicitation::respond(QJsonObject params,
                                                                                          std::shared_ptr<EngineRun> run)
{
    if (string(params, "mode") != u"form"_s)
        co_return std::unexpected(Refusal{methodNotFound, formOnly});
    const QJsonObject schema = object(params, "requestedSchema");
    const QJsonObject properties = object(schema, "properties");
    if (const auto type = string(schema, "type"); (type && *type != "object"_L1) || properties.size() > maxFields)
        co_return std::unexpected(Refusal{invalidParams, unsupportedForm});
    const QSet<QString> required = requiredNames(schema);
    const QString message = string(params, "message").value_or(u"Your agent needs a decision"_s);

    QJsonObject content;
    for (const QString& name : inCodePointOrder(properties.keys())) {
        // Checked only when its turn comes: the fields before a refused one have been asked.
        const QJsonValue schemaValue = properties.value(name);
        if (!collectable(name, schemaValue))
            co_return std::unexpected(Refusal{invalidParams, uncollectableField});
        const QJsonObject field = schemaValue.toObject();
        const bool isRequired = required.contains(name);
        for (int asking = 1; asking <= maxAskings; ++asking) {
            // Named first: g++ 12 destroys a temporary argument inside co_await twice.
            QCoro::Task<std::optional<QString>> asked =
                run->requestInput(question(message, name, field, isRequired, asking > 1), CancellationToken());
            const std::optional<QString> answer = co_await std::move(asked);
            if (!answer || run->cancelled())
                co_return reply(u"cancel"_s);
            if (answer->isEmpty() && !isRequired)
                break;
            if (const std::optional<QJsonValue> value = parse(*answer, field)) {
                content.insert(name, *value);
                break;
            }
            if (asking == maxAskings && isRequired)
                co_return reply(u"decline"_s);
        }
    }
    QJsonObject accepted = reply(u"accept"_s);
    accepted.insert(u"content"_s, content);
    co_return accepted;
}

} // namespace lnh
