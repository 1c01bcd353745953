#include "cloud/CloudRecords.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QUuid>

#include <cmath>

namespace lnh {

namespace {

using json::DecodeError;

// ---- Reading ------------------------------------------------------------------------------------
// Each reader takes one JSON value, checks its type by hand and throws a DecodeError; the public
// readers turn that into a value. Where a nested value fails, its key or index goes in front of
// the error's path.

QJsonObject objectValue(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError(QStringLiteral("expected an object"));
    return value.toObject();
}

QString textValue(const QJsonValue& value)
{
    if (!value.isString())
        throw DecodeError(QStringLiteral("expected a string"));
    return value.toString();
}

bool flagValue(const QJsonValue& value)
{
    if (!value.isBool())
        throw DecodeError(QStringLiteral("expected true or false"));
    return value.toBool();
}

double numberValue(const QJsonValue& value)
{
    if (!value.isDouble())
        throw DecodeError(QStringLiteral("expected a number"));
    return value.toDouble();
}

// An integral number within the 64-bit range; a Boolean is not one.
qint64 integerValue(const QJsonValue& value)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double number = value.isDouble() ? value.toDouble() : NAN;
    if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit)
        throw DecodeError(QStringLiteral("expected an integer"));
    // Integers beyond 2^53 are kept exactly as the text gave them.
    return value.toInteger(qint64(number));
}

template <class Read>
auto listValue(const QJsonValue& value, Read read)
{
    using Item = decltype(read(QJsonValue()));
    if (!value.isArray())
        throw DecodeError(QStringLiteral("expected an array"));
    const QJsonArray array = value.toArray();
    QList<Item> items;
    items.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        try {
            items.append(read(array.at(index)));
        } catch (DecodeError& error) {
            error.prependIndex(index);
            throw;
        }
    }
    return items;
}

template <class Read>
auto mapValue(const QJsonValue& value, Read read)
{
    using Item = decltype(read(QJsonValue()));
    const QJsonObject object = objectValue(value);
    QMap<QString, Item> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        try {
            map.insert(it.key(), read(it.value()));
        } catch (DecodeError& error) {
            error.prependKey(it.key());
            throw;
        }
    }
    return map;
}

QStringList textList(const QJsonValue& value)
{
    return listValue(value, textValue);
}

QMap<QString, QStringList> textListMap(const QJsonValue& value)
{
    return mapValue(value, textList);
}

// The value of a required key: there, and not null.
template <class Read>
auto requiredKey(const QJsonObject& object, QLatin1StringView key, Read read)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodeError(QStringLiteral("required key is missing"), QString(key));
    try {
        if (it->isNull())
            throw DecodeError(QStringLiteral("required value is null"));
        return read(*it);
    } catch (DecodeError& error) {
        error.prependKey(QString(key));
        throw;
    }
}

// The value of an optional key: unset when it is missing or null.
template <class Read>
auto optionalKey(const QJsonObject& object, QLatin1StringView key, Read read)
{
    using Value = decltype(read(QJsonValue()));
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::optional<Value>();
    try {
        return std::optional<Value>(read(*it));
    } catch (DecodeError& error) {
        error.prependKey(QString(key));
        throw;
    }
}

CloudTeamMember readMember(const QJsonObject& o)
{
    return CloudTeamMember{
        .id = requiredKey(o, QLatin1StringView("id"), textValue),
        .name = requiredKey(o, QLatin1StringView("name"), textValue),
        .role = requiredKey(o, QLatin1StringView("role"), textValue),
        .revoked = requiredKey(o, QLatin1StringView("revoked"), integerValue),
    };
}

CloudOfficeSummary readOffice(const QJsonObject& o)
{
    return CloudOfficeSummary{
        .id = requiredKey(o, QLatin1StringView("id"), textValue),
        .name = requiredKey(o, QLatin1StringView("name"), textValue),
        .purpose = requiredKey(o, QLatin1StringView("purpose"), textValue),
        .paused = requiredKey(o, QLatin1StringView("paused"), flagValue),
        .providers = optionalKey(o, QLatin1StringView("providers"), textList),
    };
}

CloudAgentSummary readAgent(const QJsonObject& o)
{
    return CloudAgentSummary{
        .id = requiredKey(o, QLatin1StringView("id"), textValue),
        .officeID = requiredKey(o, QLatin1StringView("office_id"), textValue),
        .name = requiredKey(o, QLatin1StringView("name"), textValue),
        .role = requiredKey(o, QLatin1StringView("role"), textValue),
        .provider = requiredKey(o, QLatin1StringView("provider"), textValue),
        .model = requiredKey(o, QLatin1StringView("model"), textValue),
        .access = requiredKey(o, QLatin1StringView("access"), textValue),
        .director = requiredKey(o, QLatin1StringView("director"), integerValue),
    };
}

CloudTaskSummary readTask(const QJsonObject& o)
{
    return CloudTaskSummary{
        .id = requiredKey(o, QLatin1StringView("id"), textValue),
        .officeID = requiredKey(o, QLatin1StringView("office_id"), textValue),
        .agentID = requiredKey(o, QLatin1StringView("agent_id"), textValue),
        .memberID = requiredKey(o, QLatin1StringView("member_id"), textValue),
        .prompt = requiredKey(o, QLatin1StringView("prompt"), textValue),
        .status = requiredKey(o, QLatin1StringView("status"), textValue),
        .output = requiredKey(o, QLatin1StringView("output"), textValue),
        .error = requiredKey(o, QLatin1StringView("error"), textValue),
        .created = requiredKey(o, QLatin1StringView("created"), numberValue),
        .updated = requiredKey(o, QLatin1StringView("updated"), numberValue),
    };
}

CloudTeamMail readMail(const QJsonObject& o)
{
    return CloudTeamMail{
        .id = requiredKey(o, QLatin1StringView("id"), textValue),
        .senderID = requiredKey(o, QLatin1StringView("sender_id"), textValue),
        .targetID = requiredKey(o, QLatin1StringView("target_id"), textValue),
        .prompt = requiredKey(o, QLatin1StringView("prompt"), textValue),
        .state = requiredKey(o, QLatin1StringView("state"), textValue),
        .response = requiredKey(o, QLatin1StringView("response"), textValue),
        .created = requiredKey(o, QLatin1StringView("created"), numberValue),
    };
}

// Reads a nested object with the reader of its record.
template <class Record>
auto nested(Record (*read)(const QJsonObject&))
{
    return [read](const QJsonValue& value) { return read(objectValue(value)); };
}

CloudTeamSnapshot readSnapshot(const QJsonObject& o)
{
    return CloudTeamSnapshot{
        .teamName = requiredKey(o, QLatin1StringView("teamName"), textValue),
        .member = requiredKey(o, QLatin1StringView("member"), nested(readMember)),
        .members = requiredKey(o, QLatin1StringView("members"),
                            [](const QJsonValue& v) { return listValue(v, nested(readMember)); }),
        .offices = requiredKey(o, QLatin1StringView("offices"),
                            [](const QJsonValue& v) { return listValue(v, nested(readOffice)); }),
        .agents = requiredKey(o, QLatin1StringView("agents"),
                           [](const QJsonValue& v) { return listValue(v, nested(readAgent)); }),
        .tasks = requiredKey(o, QLatin1StringView("tasks"),
                          [](const QJsonValue& v) { return listValue(v, nested(readTask)); }),
        .mail = requiredKey(o, QLatin1StringView("mail"),
                         [](const QJsonValue& v) { return listValue(v, nested(readMail)); }),
    };
}

CloudDeviceSignInCode readDeviceCode(const QJsonObject& o)
{
    return CloudDeviceSignInCode{
        .code = requiredKey(o, QLatin1StringView("code"), textValue),
        .expiresAt = requiredKey(o, QLatin1StringView("expiresAt"), numberValue),
    };
}

// A record of the office document's own codec, nested in the saved connection, by its own rules.
template <class Record>
Record storedRecord(const QJsonValue& value)
{
    return lnh::fromJson<Record>(value);
}

CloudOfficePreferences readPreferences(const QJsonObject& o)
{
    // Designated, so that every field is read in declaration order; the fresh credential that
    // the default member would make is replaced by the stored one.
    return CloudOfficePreferences{
        .credentialID = requiredKey(o, QLatin1StringView("credentialID"), textValue),
        .endpoint = requiredKey(o, QLatin1StringView("endpoint"), textValue),
        .memberName = requiredKey(o, QLatin1StringView("memberName"), textValue),
        .boundMemberID = optionalKey(o, QLatin1StringView("boundMemberID"), textValue),
        .connected = requiredKey(o, QLatin1StringView("connected"), flagValue),
        .allowedOffices = requiredKey(o, QLatin1StringView("allowedOffices"), textListMap),
        .deliveredMail = requiredKey(o, QLatin1StringView("deliveredMail"),
                                  [](const QJsonValue& v) { return mapValue(v, textValue); }),
        .automaticSenders = requiredKey(o, QLatin1StringView("automaticSenders"), textListMap),
        .allowedTeamRecipients = optionalKey(o, QLatin1StringView("allowedTeamRecipients"), textListMap),
        .outgoingTeam = optionalKey(o, QLatin1StringView("outgoingTeam"),
                                 [](const QJsonValue& v) { return listValue(v, storedRecord<TeamOfficeDispatch>); }),
        .furnishing = optionalKey(o, QLatin1StringView("furnishing"),
                               [](const QJsonValue& v) { return mapValue(v, storedRecord<OfficeFurnishing>); }),
    };
}

template <class Read>
auto decoded(const QJsonObject& object, Read read) -> CloudDecoded<decltype(read(object))>
{
    try {
        return read(object);
    } catch (const DecodeError& error) {
        return std::unexpected(error);
    }
}

// ---- Writing ------------------------------------------------------------------------------------

void writeText(json::Writer& w, const char* key, const QString& value)
{
    w.key(QLatin1StringView(key));
    w.string(value);
}

void writeTextList(json::Writer& w, const QStringList& list)
{
    w.beginArray();
    for (const QString& item : list) {
        w.element();
        w.string(item);
    }
    w.endArray();
}

void writeTextListMap(json::Writer& w, const QMap<QString, QStringList>& map)
{
    w.beginObject();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        w.key(it.key());
        writeTextList(w, it.value());
    }
    w.endObject();
}

template <class T, class Write>
void writeList(json::Writer& w, const QList<T>& list, Write write)
{
    w.beginArray();
    for (const T& item : list) {
        w.element();
        write(w, item);
    }
    w.endArray();
}

void write(json::Writer& w, const CloudTeamMember& v)
{
    w.beginObject();
    writeText(w, "id", v.id);
    writeText(w, "name", v.name);
    writeText(w, "role", v.role);
    w.key(QLatin1StringView("revoked"));
    w.integer(v.revoked);
    w.endObject();
}

void write(json::Writer& w, const CloudOfficeSummary& v)
{
    w.beginObject();
    writeText(w, "id", v.id);
    writeText(w, "name", v.name);
    writeText(w, "purpose", v.purpose);
    w.key(QLatin1StringView("paused"));
    w.boolean(v.paused);
    if (v.providers) {
        w.key(QLatin1StringView("providers"));
        writeTextList(w, *v.providers);
    }
    w.endObject();
}

void write(json::Writer& w, const CloudAgentSummary& v)
{
    w.beginObject();
    writeText(w, "id", v.id);
    writeText(w, "office_id", v.officeID);
    writeText(w, "name", v.name);
    writeText(w, "role", v.role);
    writeText(w, "provider", v.provider);
    writeText(w, "model", v.model);
    writeText(w, "access", v.access);
    w.key(QLatin1StringView("director"));
    w.integer(v.director);
    w.endObject();
}

void write(json::Writer& w, const CloudTaskSummary& v)
{
    w.beginObject();
    writeText(w, "id", v.id);
    writeText(w, "office_id", v.officeID);
    writeText(w, "agent_id", v.agentID);
    writeText(w, "member_id", v.memberID);
    writeText(w, "prompt", v.prompt);
    writeText(w, "status", v.status);
    writeText(w, "output", v.output);
    writeText(w, "error", v.error);
    w.key(QLatin1StringView("created"));
    w.number(v.created);
    w.key(QLatin1StringView("updated"));
    w.number(v.updated);
    w.endObject();
}

void write(json::Writer& w, const CloudTeamMail& v)
{
    w.beginObject();
    writeText(w, "id", v.id);
    writeText(w, "sender_id", v.senderID);
    writeText(w, "target_id", v.targetID);
    writeText(w, "prompt", v.prompt);
    writeText(w, "state", v.state);
    writeText(w, "response", v.response);
    w.key(QLatin1StringView("created"));
    w.number(v.created);
    w.endObject();
}

void write(json::Writer& w, const CloudTeamSnapshot& v)
{
    const auto each = [](json::Writer& out, const auto& item) { write(out, item); };
    w.beginObject();
    writeText(w, "teamName", v.teamName);
    w.key(QLatin1StringView("member"));
    write(w, v.member);
    w.key(QLatin1StringView("members"));
    writeList(w, v.members, each);
    w.key(QLatin1StringView("offices"));
    writeList(w, v.offices, each);
    w.key(QLatin1StringView("agents"));
    writeList(w, v.agents, each);
    w.key(QLatin1StringView("tasks"));
    writeList(w, v.tasks, each);
    w.key(QLatin1StringView("mail"));
    writeList(w, v.mail, each);
    w.endObject();
}

template <class T>
QByteArray written(const T& value)
{
    json::Writer w;
    write(w, value);
    return w.take();
}

// A one-key object holding a text.
QByteArray textObject(const char* key, const QString& value)
{
    json::Writer w;
    w.beginObject();
    writeText(w, key, value);
    w.endObject();
    return w.take();
}

// A one-key object holding a list of texts.
QByteArray textListObject(const char* key, const QStringList& value)
{
    json::Writer w;
    w.beginObject();
    w.key(QLatin1StringView(key));
    writeTextList(w, value);
    w.endObject();
    return w.take();
}

} // namespace

// ---- The records --------------------------------------------------------------------------------

CloudDecoded<CloudTeamMember> CloudTeamMember::fromJson(const QJsonObject& object)
{
    return decoded(object, readMember);
}

QByteArray CloudTeamMember::toJson() const
{
    return written(*this);
}

CloudDecoded<CloudOfficeSummary> CloudOfficeSummary::fromJson(const QJsonObject& object)
{
    return decoded(object, readOffice);
}

QByteArray CloudOfficeSummary::toJson() const
{
    return written(*this);
}

CloudDecoded<CloudAgentSummary> CloudAgentSummary::fromJson(const QJsonObject& object)
{
    return decoded(object, readAgent);
}

QByteArray CloudAgentSummary::toJson() const
{
    return written(*this);
}

bool CloudTaskSummary::isFinal() const
{
    return status == QLatin1StringView("done") || status == QLatin1StringView("failed")
        || status == QLatin1StringView("stopped") || status == QLatin1StringView("interrupted");
}

CloudDecoded<CloudTaskSummary> CloudTaskSummary::fromJson(const QJsonObject& object)
{
    return decoded(object, readTask);
}

QByteArray CloudTaskSummary::toJson() const
{
    return written(*this);
}

CloudDecoded<CloudTeamMail> CloudTeamMail::fromJson(const QJsonObject& object)
{
    return decoded(object, readMail);
}

QByteArray CloudTeamMail::toJson() const
{
    return written(*this);
}

CloudDecoded<CloudTeamSnapshot> CloudTeamSnapshot::fromJson(const QJsonObject& object)
{
    return decoded(object, readSnapshot);
}

QByteArray CloudTeamSnapshot::toJson() const
{
    return written(*this);
}

CloudDecoded<CloudDeviceSignInCode> CloudDeviceSignInCode::fromJson(const QJsonObject& object)
{
    return decoded(object, readDeviceCode);
}

QByteArray CloudDeviceSignInCode::toJson() const
{
    json::Writer w;
    w.beginObject();
    writeText(w, "code", code);
    w.key(QLatin1StringView("expiresAt"));
    w.number(expiresAt);
    w.endObject();
    return w.take();
}

// ---- Single replies -----------------------------------------------------------------------------

CloudDecoded<CloudOfficeReplies::Login> CloudOfficeReplies::Login::fromJson(const QJsonObject& object)
{
    return decoded(object, [](const QJsonObject& o) {
        return Login{
            .token = requiredKey(o, QLatin1StringView("token"), textValue),
            .snapshot = requiredKey(o, QLatin1StringView("snapshot"), nested(readSnapshot)),
        };
    });
}

QByteArray CloudOfficeReplies::Login::toJson() const
{
    json::Writer w;
    w.beginObject();
    writeText(w, "token", token);
    w.key(QLatin1StringView("snapshot"));
    write(w, snapshot);
    w.endObject();
    return w.take();
}

CloudDecoded<CloudOfficeReplies::Invite> CloudOfficeReplies::Invite::fromJson(const QJsonObject& object)
{
    return decoded(object,
                   [](const QJsonObject& o) { return Invite{requiredKey(o, QLatin1StringView("code"), textValue)}; });
}

QByteArray CloudOfficeReplies::Invite::toJson() const
{
    return textObject("code", code);
}

CloudDecoded<CloudOfficeReplies::Models> CloudOfficeReplies::Models::fromJson(const QJsonObject& object)
{
    return decoded(object,
                   [](const QJsonObject& o) { return Models{requiredKey(o, QLatin1StringView("models"), textList)}; });
}

QByteArray CloudOfficeReplies::Models::toJson() const
{
    return textListObject("models", models);
}

CloudDecoded<CloudOfficeReplies::Uploaded> CloudOfficeReplies::Uploaded::fromJson(const QJsonObject& object)
{
    return decoded(object, [](const QJsonObject& o) {
        return Uploaded{
            .path = requiredKey(o, QLatin1StringView("path"), textValue),
            .bytes = requiredKey(o, QLatin1StringView("bytes"), integerValue),
        };
    });
}

QByteArray CloudOfficeReplies::Uploaded::toJson() const
{
    json::Writer w;
    w.beginObject();
    writeText(w, "path", path);
    w.key(QLatin1StringView("bytes"));
    w.integer(bytes);
    w.endObject();
    return w.take();
}

CloudDecoded<CloudOfficeReplies::File> CloudOfficeReplies::File::fromJson(const QJsonObject& object)
{
    return decoded(object,
                   [](const QJsonObject& o) { return File{requiredKey(o, QLatin1StringView("content"), textValue)}; });
}

QByteArray CloudOfficeReplies::File::toJson() const
{
    return textObject("content", content);
}

CloudDecoded<CloudOfficeReplies::Files> CloudOfficeReplies::Files::fromJson(const QJsonObject& object)
{
    return decoded(object,
                   [](const QJsonObject& o) { return Files{requiredKey(o, QLatin1StringView("files"), textList)}; });
}

QByteArray CloudOfficeReplies::Files::toJson() const
{
    return textListObject("files", files);
}

CloudDecoded<CloudOfficeReplies::Acknowledgement>
CloudOfficeReplies::Acknowledgement::fromJson(const QJsonObject& object)
{
    return decoded(object, [](const QJsonObject& o) { return Acknowledgement{mapValue(QJsonValue(o), flagValue)}; });
}

QByteArray CloudOfficeReplies::Acknowledgement::toJson() const
{
    json::Writer w;
    w.beginObject();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        w.key(it.key());
        w.boolean(it.value());
    }
    w.endObject();
    return w.take();
}

// ---- The saved connection -----------------------------------------------------------------------

QString CloudOfficePreferences::newCredentialID()
{
    return json::uuidText(QUuid::createUuid());
}

CloudOfficePreferences CloudOfficePreferences::reconnected(const QString& address, const CloudTeamMember& member) const
{
    CloudOfficePreferences next;
    next.endpoint = address;
    next.memberName = member.name;
    next.boundMemberID = member.id;
    next.connected = true;
    next.outgoingTeam = outgoingTeam;
    // Grants belong to one member on one server: an address written differently, even by a final
    // "/", or an old record never bound to a member, starts over.
    if (endpoint == address && boundMemberID && *boundMemberID == member.id) {
        next.allowedOffices = allowedOffices;
        next.deliveredMail = deliveredMail;
        next.automaticSenders = automaticSenders;
        next.allowedTeamRecipients = allowedTeamRecipients;
        next.furnishing = furnishing;
    }
    return next;
}

CloudDecoded<CloudOfficePreferences> CloudOfficePreferences::fromJson(const QJsonObject& object)
{
    return decoded(object, readPreferences);
}

CloudDecoded<CloudOfficePreferences> CloudOfficePreferences::decode(const QByteArray& bytes)
{
    return cloud::decodeReply<CloudOfficePreferences>(bytes);
}

QByteArray CloudOfficePreferences::toJson() const
{
    json::Writer w;
    w.beginObject();
    writeText(w, "credentialID", credentialID);
    writeText(w, "endpoint", endpoint);
    writeText(w, "memberName", memberName);
    if (boundMemberID)
        writeText(w, "boundMemberID", *boundMemberID);
    w.key(QLatin1StringView("connected"));
    w.boolean(connected);
    w.key(QLatin1StringView("allowedOffices"));
    writeTextListMap(w, allowedOffices);
    w.key(QLatin1StringView("deliveredMail"));
    w.beginObject();
    for (auto it = deliveredMail.cbegin(); it != deliveredMail.cend(); ++it) {
        w.key(it.key());
        w.string(it.value());
    }
    w.endObject();
    w.key(QLatin1StringView("automaticSenders"));
    writeTextListMap(w, automaticSenders);
    if (allowedTeamRecipients) {
        w.key(QLatin1StringView("allowedTeamRecipients"));
        writeTextListMap(w, *allowedTeamRecipients);
    }
    if (outgoingTeam) {
        w.key(QLatin1StringView("outgoingTeam"));
        writeList(w, *outgoingTeam, json::Coder<TeamOfficeDispatch>::write);
    }
    if (furnishing) {
        w.key(QLatin1StringView("furnishing"));
        w.beginObject();
        for (auto it = furnishing->cbegin(); it != furnishing->cend(); ++it) {
            w.key(it.key());
            json::Coder<OfficeFurnishing>::write(w, it.value());
        }
        w.endObject();
    }
    w.endObject();
    return w.take();
}

CloudOfficePreferencesReading CloudOfficePreferencesReading::fromFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {.outcome = Outcome::unreadable, .problem = file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {.outcome = Outcome::unreadable, .problem = file.errorString()};
    return fromBytes(bytes);
}

CloudOfficePreferencesReading CloudOfficePreferencesReading::fromBytes(const QByteArray& bytes)
{
    CloudDecoded<CloudOfficePreferences> read = CloudOfficePreferences::decode(bytes);
    if (!read)
        return {.outcome = Outcome::undecodable, .problem = read.error().text()};
    return {.preferences = std::move(*read), .outcome = Outcome::read};
}

CloudDecoded<QJsonObject> cloud::replyObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(DecodeError(QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset)));
    if (!document.isObject())
        return std::unexpected(DecodeError(QStringLiteral("expected an object")));
    return document.object();
}

} // namespace lnh
