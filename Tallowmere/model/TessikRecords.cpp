#include "model/TessikRecords.h"

#include <array>
#include <bitset>
#include <cmath>
#include <string_view>

namespace lnh {

using namespace Qt::StringLiterals;

namespace tessik {

bool isTrimmable(QChar c)
{
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    const char16_t code = c.unicode();
    return (code >= 0x09 && code <= 0x0D) || code == 0x85;
}

QString trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmable(text[start]))
        ++start;
    while (end > start && isTrimmable(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

bool sameText(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

} // namespace tessik

namespace tessik_records {

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || tessik::sameText(*a, *b);
}

} // namespace tessik_records

bool TessikApproval::operator==(const TessikApproval& other) const
{
    return tessik::sameText(requestID, other.requestID) && tessik::sameText(summary, other.summary)
           && tessik::sameText(reason, other.reason) && tessik::sameText(command, other.command)
           && tessik::sameText(kind, other.kind);
}

bool TessikTask::operator==(const TessikTask& other) const
{
    using tessik::sameText;
    return id == other.id && sameText(prompt, other.prompt) && sameText(output, other.output)
           && sameText(status, other.status) && sameText(error, other.error) && tessik_records::sameText(runID, other.runID)
           && sourceJobID == other.sourceJobID && sameText(requestID, other.requestID) && created == other.created
           && pendingApprovals == other.pendingApprovals && sameText(endpoint, other.endpoint)
           && sameText(credentialID, other.credentialID) && sameText(principal, other.principal)
           && sameText(organization, other.organization) && sameText(threadRef, other.threadRef)
           && reportJobID == other.reportJobID && reportWithoutRemoteOutput == other.reportWithoutRemoteOutput
           && approvedByUser == other.approvedByUser && tessik_records::sameText(approvalRequestID, other.approvalRequestID)
           && approvalDecision == other.approvalDecision && tessik_records::sameText(approvalSendKey, other.approvalSendKey);
}

bool TessikTask::matchesIdentity(const TessikConnection& connection) const
{
    return tessik::sameText(endpoint, connection.endpoint) && tessik::sameText(credentialID, connection.credentialID)
           && tessik::sameText(principal, connection.principal)
           && tessik::sameText(organization, connection.organization);
}

bool TessikConnection::operator==(const TessikConnection& other) const
{
    using tessik::sameText;
    return sameText(endpoint, other.endpoint) && sameText(credentialID, other.credentialID)
           && sameText(principal, other.principal) && sameText(displayName, other.displayName)
           && sameText(organization, other.organization) && tessik_records::sameText(workspaceID, other.workspaceID)
           && connected == other.connected && conversationID == other.conversationID
           && allowedLocalOfficeIDs == other.allowedLocalOfficeIDs && workspace == other.workspace
           && tessik_records::sameText(workspaceIssue, other.workspaceIssue);
}

bool TessikIdentity::operator==(const TessikIdentity& other) const
{
    return tessik_records::sameText(workspaceID, other.workspaceID) && tessik::sameText(principal, other.principal)
           && tessik::sameText(displayName, other.displayName) && tessik::sameText(organization, other.organization);
}

QString TessikFailure::errorDescription() const
{
    switch (kind_) {
    case Kind::invalid:
        return message_;
    case Kind::http:
        return u"Tessik rejected this request (HTTP "_s + QString::number(status_)
               + u"). Check your access in Tessik. No permissions were changed."_s;
    case Kind::signedOut:
        return u"Your Tessik session has expired. Sign in again in this office\u2019s Connection settings."_s;
    }
    return message_;
}

const char* TessikFailure::what() const noexcept
{
    what_ = errorDescription().toUtf8();
    return what_.constData();
}

namespace json {

namespace tessik_records {

// The keys of one record, each read by hand: the reader's own checks refuse a value of another
// JSON type (null included), and the keys not listed are skipped.
template <class R, std::size_t N>
struct StrictFields {
    struct Field {
        std::string_view key;
        bool required;
        void (*read)(Reader&, R&);
    };
    std::array<Field, N> fields;

    R read(Reader& r) const
    {
        R record;
        std::bitset<N> seen;
        r.beginObject();
        while (r.nextKey()) {
            const std::string_view key = r.keyBytes();
            std::size_t index = N;
            for (std::size_t i = 0; i < N; ++i) {
                if (fields[i].key == key) {
                    index = i;
                    break;
                }
            }
            if (index == N) {
                r.skipUnknownMember();
                continue;
            }
            try {
                fields[index].read(r, record);
            } catch (DecodeError& e) {
                e.prependKey(QString::fromLatin1(fields[index].key.data(), qsizetype(fields[index].key.size())));
                throw;
            }
            seen.set(index);
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required && !seen.test(i))
                throw DecodeError(u"required key is missing"_s,
                                  QString::fromLatin1(fields[i].key.data(), qsizetype(fields[i].key.size())));
        }
        return record;
    }
};

Date readDate(Reader& r)
{
    const double seconds = r.readDouble();
    if (!std::isfinite(seconds) || std::abs(seconds) > tessik::latestDateSeconds)
        throw DecodeError(u"date out of range"_s);
    return Date{seconds};
}

template <class T>
QList<T> readList(Reader& r)
{
    QList<T> out;
    r.beginArray();
    for (qsizetype index = 0; r.nextElement(); ++index) {
        try {
            out.append(Coder<T>::read(r));
        } catch (DecodeError& e) {
            e.prependIndex(index);
            throw;
        }
    }
    return out;
}

#define LNH_TEXT(R, name, required) {#name, required, [](Reader& r, R& v) { v.name = r.readString(); }}
#define LNH_FLAG(R, name, required) {#name, required, [](Reader& r, R& v) { v.name = r.readBool(); }}
#define LNH_UUID(R, name, required) {#name, required, [](Reader& r, R& v) { v.name = r.readUuid(); }}

constexpr StrictFields<TessikApproval, 5> approvalFields{{{
    LNH_TEXT(TessikApproval, requestID, true),
    LNH_TEXT(TessikApproval, summary, true),
    LNH_TEXT(TessikApproval, reason, true),
    LNH_TEXT(TessikApproval, command, true),
    LNH_TEXT(TessikApproval, kind, true),
}}};

constexpr StrictFields<TessikTask, 21> taskFields{{{
    LNH_UUID(TessikTask, id, true),
    LNH_TEXT(TessikTask, prompt, true),
    LNH_TEXT(TessikTask, output, true),
    LNH_TEXT(TessikTask, status, true),
    LNH_TEXT(TessikTask, error, true),
    LNH_TEXT(TessikTask, runID, false),
    LNH_UUID(TessikTask, sourceJobID, false),
    LNH_TEXT(TessikTask, requestID, true),
    {"created", true, [](Reader& r, TessikTask& v) { v.created = readDate(r); }},
    {"pendingApprovals", true, [](Reader& r, TessikTask& v) { v.pendingApprovals = readList<TessikApproval>(r); }},
    LNH_TEXT(TessikTask, endpoint, true),
    LNH_TEXT(TessikTask, credentialID, true),
    LNH_TEXT(TessikTask, principal, true),
    LNH_TEXT(TessikTask, organization, true),
    LNH_TEXT(TessikTask, threadRef, true),
    LNH_UUID(TessikTask, reportJobID, false),
    LNH_FLAG(TessikTask, reportWithoutRemoteOutput, false),
    LNH_FLAG(TessikTask, approvedByUser, true),
    LNH_TEXT(TessikTask, approvalRequestID, false),
    LNH_FLAG(TessikTask, approvalDecision, false),
    LNH_TEXT(TessikTask, approvalSendKey, false),
}}};

constexpr StrictFields<TessikConnection, 11> connectionFields{{{
    LNH_TEXT(TessikConnection, endpoint, true),
    LNH_TEXT(TessikConnection, credentialID, true),
    LNH_TEXT(TessikConnection, principal, true),
    LNH_TEXT(TessikConnection, displayName, true),
    LNH_TEXT(TessikConnection, organization, true),
    LNH_TEXT(TessikConnection, workspaceID, false),
    LNH_FLAG(TessikConnection, connected, true),
    LNH_UUID(TessikConnection, conversationID, true),
    {"allowedLocalOfficeIDs", true,
     [](Reader& r, TessikConnection& v) { v.allowedLocalOfficeIDs = readList<QUuid>(r); }},
    {"workspace", false, [](Reader& r, TessikConnection& v) { v.workspace = Coder<TessikWorkspaceSnapshot>::read(r); }},
    LNH_TEXT(TessikConnection, workspaceIssue, false),
}}};

#undef LNH_TEXT
#undef LNH_FLAG
#undef LNH_UUID

void writeText(Writer& w, QLatin1StringView key, const QString& value)
{
    w.key(key);
    w.string(value);
}

void writeText(Writer& w, QLatin1StringView key, const std::optional<QString>& value)
{
    if (value)
        writeText(w, key, *value);
}

void writeFlag(Writer& w, QLatin1StringView key, std::optional<bool> value)
{
    if (!value)
        return;
    w.key(key);
    w.boolean(*value);
}

void writeUuid(Writer& w, QLatin1StringView key, const std::optional<QUuid>& value)
{
    if (!value)
        return;
    w.key(key);
    w.uuid(*value);
}

} // namespace tessik_records


void Coder<TessikApproval>::write(Writer& w, const TessikApproval& v)
{
    w.beginObject();
    tessik_records::writeText(w, "requestID"_L1, v.requestID);
    tessik_records::writeText(w, "summary"_L1, v.summary);
    tessik_records::writeText(w, "reason"_L1, v.reason);
    tessik_records::writeText(w, "command"_L1, v.command);
    tessik_records::writeText(w, "kind"_L1, v.kind);
    w.endObject();
}

TessikApproval Coder<TessikApproval>::read(Reader& r)
{
    return tessik_records::approvalFields.read(r);
}

void Coder<TessikTask>::write(Writer& w, const TessikTask& v)
{
    w.beginObject();
    tessik_records::writeUuid(w, "id"_L1, v.id);
    tessik_records::writeText(w, "prompt"_L1, v.prompt);
    tessik_records::writeText(w, "output"_L1, v.output);
    tessik_records::writeText(w, "status"_L1, v.status);
    tessik_records::writeText(w, "error"_L1, v.error);
    tessik_records::writeText(w, "runID"_L1, v.runID);
    tessik_records::writeUuid(w, "sourceJobID"_L1, v.sourceJobID);
    tessik_records::writeText(w, "requestID"_L1, v.requestID);
    w.key("created"_L1);
    w.number(v.created.seconds);
    w.key("pendingApprovals"_L1);
    Coder<QList<TessikApproval>>::write(w, v.pendingApprovals);
    tessik_records::writeText(w, "endpoint"_L1, v.endpoint);
    tessik_records::writeText(w, "credentialID"_L1, v.credentialID);
    tessik_records::writeText(w, "principal"_L1, v.principal);
    tessik_records::writeText(w, "organization"_L1, v.organization);
    tessik_records::writeText(w, "threadRef"_L1, v.threadRef);
    tessik_records::writeUuid(w, "reportJobID"_L1, v.reportJobID);
    tessik_records::writeFlag(w, "reportWithoutRemoteOutput"_L1, v.reportWithoutRemoteOutput);
    tessik_records::writeFlag(w, "approvedByUser"_L1, v.approvedByUser);
    tessik_records::writeText(w, "approvalRequestID"_L1, v.approvalRequestID);
    tessik_records::writeFlag(w, "approvalDecision"_L1, v.approvalDecision);
    tessik_records::writeText(w, "approvalSendKey"_L1, v.approvalSendKey);
    w.endObject();
}

TessikTask Coder<TessikTask>::read(Reader& r)
{
    return tessik_records::taskFields.read(r);
}

void Coder<TessikConnection>::write(Writer& w, const TessikConnection& v)
{
    w.beginObject();
    tessik_records::writeText(w, "endpoint"_L1, v.endpoint);
    tessik_records::writeText(w, "credentialID"_L1, v.credentialID);
    tessik_records::writeText(w, "principal"_L1, v.principal);
    tessik_records::writeText(w, "displayName"_L1, v.displayName);
    tessik_records::writeText(w, "organization"_L1, v.organization);
    tessik_records::writeText(w, "workspaceID"_L1, v.workspaceID);
    tessik_records::writeFlag(w, "connected"_L1, v.connected);
    tessik_records::writeUuid(w, "conversationID"_L1, v.conversationID);
    w.key("allowedLocalOfficeIDs"_L1);
    Coder<QList<QUuid>>::write(w, v.allowedLocalOfficeIDs);
    if (v.workspace) {
        w.key("workspace"_L1);
        Coder<TessikWorkspaceSnapshot>::write(w, *v.workspace);
    }
    tessik_records::writeText(w, "workspaceIssue"_L1, v.workspaceIssue);
    w.endObject();
}

TessikConnection Coder<TessikConnection>::read(Reader& r)
{
    return tessik_records::connectionFields.read(r);
}

} // namespace json

} // namespace lnh
