// The requests an ACP agent sends the application during a run: its file reads and writes go
// through the same rules as the model-API file tools, its forms become the owner's questions, and
// its permission questions are decided here or put to the owner.

#include "engines-acp-api/ACPProvider.h"

#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPElicitation.h"
#include "model/JsonMembers.h"
#include "engines-acp-api/APIProjectFiles.h"
#include "engines/EngineRun.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <system_error>

using namespace Qt::StringLiterals;

namespace lnh {

const QString ACPProvider::grokToolMetaKey = u"x.ai/tool"_s;

namespace {

const QString kContextMaintenance = u"Context maintenance cannot use tools or request permissions."_s;
const QString kUnavailable = u"This client operation is not available in Lanternhall."_s;
const QString kPathRequired = u"A path is required."_s;
const QString kPathAndContentRequired = u"A path and content are required."_s;
const QString kDefaultApprovalTitle = u"Approve provider action"_s;

constexpr qint64 kMethodNotFound = -32601;
constexpr qint64 kInvalidParams = -32602;
constexpr qint64 kToolFailed = -32000;


QSet<QString> managedToolNames(const EngineRequest& task)
{
    QSet<QString> names;
    for (const QJsonObject& tool : task.managedTools) {
        if (const auto name = string(tool, u"name"_s))
            names.insert(*name);
    }
    return names;
}

QJsonObject cancelledOutcome()
{
    return {{u"outcome"_s, QJsonObject{{u"outcome"_s, u"cancelled"_s}}}};
}

QJsonObject selectedOutcome(const QString& optionID)
{
    return {{u"outcome"_s, QJsonObject{{u"outcome"_s, u"selected"_s}, {u"optionId"_s, optionID}}}};
}

// The file tool's failure, if its result carries one, as the error the agent receives.
void throwIfToolFailed(const QJsonObject& result)
{
    if (const auto error = string(result, u"error"_s))
        throw ACPFailure(kToolFailed, *error);
}

// Lines [line, line + limit) of `content`, 1-based; a line before the first starts at the first.
QString window(const QString& content, qint64 line, qint64 limit)
{
    const QStringList lines = content.split(u'\n');
    const qint64 skip = line > 1 ? line - 1 : 0;
    if (skip >= lines.size() || limit <= 0)
        return {};
    return lines.sliced(skip, std::min<qint64>(limit, lines.size() - skip)).join(u'\n');
}

QJsonObject readTextFile(const QJsonObject& params, const EngineRequest& task)
{
    const auto path = string(params, u"path"_s);
    if (!path)
        throw ACPFailure(kInvalidParams, kPathRequired);
    const QJsonObject result = APIProjectFiles(task).call(u"lnh_file_read"_s, {{u"path"_s, *path}});
    throwIfToolFailed(result);
    const QString content = result.value(u"content"_s).toString();
    // Absent or not a whole number: the defaults (from the first line, every line).
    const qint64 line = params.value(u"line"_s).toInteger(1);
    const qint64 limit = params.value(u"limit"_s).toInteger(std::numeric_limits<qint64>::max());
    return {{u"content"_s, window(content, line, limit)}};
}

// The whole file as UTF-8 text; throws when it cannot be read or is no UTF-8.
QString currentText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::system_error(EIO, std::generic_category(),
                                u"Could not read %1: %2"_s.arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::system_error(EIO, std::generic_category(),
                                u"Could not read %1: %2"_s.arg(path, file.errorString()).toStdString());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error(u"%1 is not valid UTF-8 text."_s.arg(path).toStdString());
    return text;
}

QJsonObject writeTextFile(const QJsonObject& params, const EngineRequest& task)
{
    const auto path = string(params, u"path"_s);
    const auto content = string(params, u"content"_s);
    if (!path || !content)
        throw ACPFailure(kInvalidParams, kPathAndContentRequired);
    const APIProjectFiles files(task);
    const Expected<QString> target = files.validated(*path, true);
    if (!target)
        throw target.error();
    QJsonObject input{{u"path"_s, *path}, {u"content"_s, *content}};
    // The agent never has to know the old text: the write replaces whatever the file holds now.
    if (QFileInfo::exists(*target))
        input.insert(u"expectedContent"_s, currentText(*target));
    throwIfToolFailed(files.call(u"lnh_file_write"_s, input));
    return {};
}

// Indented, keys sorted, without the final line feed.
QString prettyJson(const QJsonObject& object)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QCoro::Task<QJsonObject> requestPermission(QJsonObject params, EngineRequest task, std::shared_ptr<EngineRun> run,
                                           QString brokerName, CancellationToken cancellation)
{
    const QJsonObject toolCall = params.value(u"toolCall"_s).toObject();

    // Only a one-time allowance is ever chosen; every refusal is the cancelled outcome.
    std::optional<QString> allowOnce;
    for (const QJsonValue& entry : params.value(u"options"_s).toArray()) {
        const QJsonObject option = entry.toObject();
        if (option.value(u"kind"_s) == u"allow_once"_s) {
            allowOnce = string(option, u"optionId"_s);
            break;
        }
    }
    if (!allowOnce)
        co_return cancelledOutcome();

    if (ACPProvider::isManagedBrokerPermission(toolCall, task, brokerName))
        co_return selectedOutcome(*allowOnce);

    const QString kind = string(toolCall, u"kind"_s).value_or(u"other"_s);
    const bool reading = kind == u"read"_s || kind == u"search"_s;
    const bool touchesFiles = reading || kind == u"edit"_s || kind == u"delete"_s || kind == u"move"_s;
    if (!reading && task.macAccess.executionAccess(task.desk) == Access::review)
        co_return cancelledOutcome();

    QList<QString> paths;
    for (const QJsonValue& entry : toolCall.value(u"locations"_s).toArray()) {
        if (const auto path = string(entry.toObject(), u"path"_s))
            paths.append(*path);
    }
    if (touchesFiles) {
        const APIProjectFiles files(task);
        for (const QString& path : paths) {
            if (!files.validated(path, !reading))
                co_return cancelledOutcome();
        }
    }
    // The agent's word that it only reads is not enough by itself: it must name what it reads,
    // and all of that must lie in the approved folders. A read that names nothing is asked.
    if (reading && !paths.isEmpty())
        co_return selectedOutcome(*allowOnce);

    const QString title = string(toolCall, u"title"_s).value_or(kDefaultApprovalTitle);
    // The task is named first: g++ 12 destroys a temporary argument inside co_await twice.
    QCoro::Task<bool> asking = run->requestManagedApproval(title, prettyJson(toolCall), std::nullopt, cancellation);
    const bool allowed = co_await std::move(asking);
    if (allowed && !run->cancelled())
        co_return selectedOutcome(*allowOnce);
    co_return cancelledOutcome();
}

} // namespace

QCoro::Task<QJsonObject> ACPProvider::clientRequest(QString method, QJsonObject params, EngineRequest task,
                                                    std::shared_ptr<EngineRun> run, QString brokerName,
                                                    CancellationToken cancellation)
{
    if (task.contextCheckpointOnly)
        throw ACPFailure(kMethodNotFound, kContextMaintenance);
    if (method == u"elicitation/create"_s) {
        // Answered even in a stopped run: the form then ends cancelled.
        auto responding = ACPElicitation::respond(std::move(params), run);
        auto answer = co_await std::move(responding);
        if (!answer)
            throw ACPFailure(answer.error().code, answer.error().message);
        co_return *std::move(answer);
    }
    if (run->cancelled())
        throw Cancelled();
    if (method == u"fs/read_text_file"_s)
        co_return readTextFile(params, task);
    if (method == u"fs/write_text_file"_s)
        co_return writeTextFile(params, task);
    if (method == u"session/request_permission"_s) {
        QCoro::Task<QJsonObject> deciding = requestPermission(std::move(params), std::move(task), std::move(run),
                                                              std::move(brokerName), std::move(cancellation));
        co_return co_await std::move(deciding);
    }
    throw ACPFailure(kMethodNotFound, kUnavailable);
}

bool ACPProvider::isManagedBrokerPermission(const QJsonObject& toolCall, const EngineRequest& task,
                                            const QString& brokerName)
{
    if (!task.managedToolCall || brokerName.isEmpty())
        return false;
    const QSet<QString> managed = managedToolNames(task);
    const QJsonObject meta = toolCall.value(u"_meta"_s).toObject();

    const QJsonObject gemini = meta.value(u"gemini-cli"_s).toObject().value(u"mcp"_s).toObject();
    if (string(gemini, u"server_name"_s) == brokerName) {
        if (const auto tool = string(gemini, u"tool_name"_s); tool && managed.contains(*tool))
            return true;
    }

    const QJsonObject grok = meta.value(grokToolMetaKey).toObject();
    const QJsonObject rawInput = toolCall.value(u"rawInput"_s).toObject();
    const auto name = string(grok, u"name"_s);
    if (!name || grok.value(u"version"_s).toInteger(0) != 1 || grok.value(u"namespace"_s) != u"mcp"_s
        || rawInput.value(u"variant"_s) != u"MCPTool"_s || string(rawInput, u"tool_name"_s) != name)
        return false;
    const QString prefix = brokerName + u"__"_s;
    return name->startsWith(prefix) && managed.contains(name->sliced(prefix.size()));
}

} // namespace lnh
