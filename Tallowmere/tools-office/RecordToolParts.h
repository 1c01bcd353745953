#pragma once

// What the agents' tools over an office's own records (timed automations, event rules) do alike:
// the list/save/remove definition, reading a call, finding and showing records by office and
// agent, the director check, and asking the owner before a record is switched on.

#include "model/Desk.h"
#include "model/JsonMembers.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lnh::RecordToolParts {

using namespace Qt::StringLiterals;

// Asks the owner with a title and a detail; true only when the owner allows.
using Approval = std::function<QCoro::Task<bool>(QString title, QString detail)>;

// One call's operation and input. An operation that is not text reads as empty, and an input
// that is not an object as an empty one.
struct Call {
    QString operation;
    QJsonObject input;
};

// A tool of three operations, list, save and remove, each given an input object.
inline QJsonObject definition(const QString& name, const QString& description)
{
    const QJsonObject operation{
        {u"type"_s, u"string"_s},
        {u"enum"_s, QJsonArray{u"list"_s, u"save"_s, u"remove"_s}},
    };
    return QJsonObject{
        {u"name"_s, name},
        {u"description"_s, description},
        {u"inputSchema"_s,
         QJsonObject{
             {u"type"_s, u"object"_s},
             {u"properties"_s, QJsonObject{{u"operation"_s, operation}, {u"input"_s, QJsonObject{{u"type"_s, u"object"_s}}}}},
             {u"required"_s, QJsonArray{u"operation"_s}},
             {u"additionalProperties"_s, false},
         }},
    };
}

inline Call readCall(const QJsonObject& arguments)
{
    return Call{string(arguments, "operation").value_or(QString()), object(arguments, "input")};
}

// A UUID in its 36-character hyphenated form, in either letter case; braces and other spellings
// that some readers accept are not a UUID here.
inline std::optional<QUuid> uuidString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000"_s)
        return std::nullopt;
    return id;
}

// A working director: the office's coordinator, neither paused nor archived.
inline bool activeDirector(const Desk& desk)
{
    return desk.isCoordinator() && !desk.paused.value_or(false) && !desk.archived.value_or(false);
}

// The desk as the document holds it now, when it is still a working director; else null.
inline const Desk* workingDirector(const OfficeStore& store, const QUuid& deskID)
{
    const Desk* desk = store.desk(deskID);
    return desk && activeDirector(*desk) ? desk : nullptr;
}

// The answer as one text item holding JSON text.
inline QJsonObject jsonAnswer(const QByteArray& json)
{
    return ManagedTools::text(QString::fromUtf8(json));
}

// Asks the owner before a record is switched on. Gives the error result that ends the call when
// the store ended while the owner decided (the app quitting) or the owner did not allow (then
// with `declined`); nothing when the save may go on.
inline QCoro::Task<std::optional<QJsonObject>> askToEnable(QPointer<OfficeStore> store, Approval approval,
                                                           QString title, QString detail, QString declined)
{
    bool allowed = false;
    if (approval) {
        QCoro::Task<bool> asking = approval(title, detail);
        allowed = co_await std::move(asking);
    }
    // Only the pointer tells whether the store went while the owner decided.
    if (!store)
        co_return ManagedTools::error(u"This agent run is no longer active."_s);
    if (!allowed)
        co_return ManagedTools::error(declined);
    co_return std::nullopt;
}

template <class Record>
QList<Record> inOffice(const QList<Record>& records, const QUuid& officeID)
{
    QList<Record> found;
    for (const Record& record : records)
        if (record.officeID == officeID)
            found.append(record);
    return found;
}

template <class Record>
std::optional<Record> find(const QList<Record>& records, const QUuid& id)
{
    for (const Record& record : records)
        if (record.id == id)
            return record;
    return std::nullopt;
}

// The record an input's `id` names. An `id` that is sent but names none of `records` (or is no
// UUID at all) is `unknown`.
template <class Record>
struct NamedRecord {
    std::optional<Record> record;
    bool unknown = false;
};

template <class Record>
NamedRecord<Record> namedRecord(const QJsonObject& input, const QList<Record>& records)
{
    NamedRecord<Record> named;
    if (const std::optional<QUuid> id = uuidString(input.value(QLatin1StringView("id"))))
        named.record = find(records, *id);
    named.unknown = input.contains(QLatin1StringView("id")) && !named.record;
    return named;
}

// What an agent may see: the director everything of its office, anyone else only the records
// that give work to itself.
template <class Record>
QList<Record> visibleTo(const QList<Record>& records, const Desk& agent)
{
    QList<Record> visible;
    for (const Record& record : records)
        if (agent.isCoordinator() || record.agentID == agent.id)
            visible.append(record);
    return visible;
}

} // namespace lnh::RecordToolParts
