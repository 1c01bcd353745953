#include "WakeWire.h"

#include "WakeJson.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QtEndian>

#include <sys/socket.h>

namespace lnh {

std::optional<uid_t> WakeHelperIdentity::peerUser(int socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

std::expected<void, WakeFailure> WakeHelperIdentity::verifyHelper(int socket)
{
    if (peerUser(socket) != uid_t(0)) {
        return std::unexpected(WakeFailure(WakeFailure::Kind::untrustedIdentity));
    }
    return {};
}

namespace {


// A member that may be absent or null; present, it must decode.
template <typename T, typename Decode>
bool optionalMember(const QJsonObject& object, const char* key, std::optional<T>& into, Decode decode)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull()) {
        into.reset();
        return true;
    }
    into = decode(value);
    return into.has_value();
}

std::optional<QString> stringOf(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<QJsonObject> objectOf(QByteArrayView bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

quint32 lengthOf(const QByteArray& header, qsizetype at)
{
    return qFromBigEndian<quint32>(header.constData() + at);
}

// Reads from the device until `into` holds `size` bytes; true once it does.
bool fill(QIODevice& device, QByteArray& into, qsizetype size)
{
    if (into.size() < size) {
        into.append(device.read(size - into.size()));
    }
    return into.size() == size;
}

} // namespace

QByteArray WakeChangeRequest::encoded() const
{
    QJsonObject object {{"protocolVersion", protocolVersion}};
    if (expectedPlan) {
        object.insert("expectedPlan", expectedPlan->toJson());
    }
    if (desiredPlan) {
        object.insert("desiredPlan", desiredPlan->toJson());
    }
    return compact(object);
}

std::expected<WakeChangeRequest, WakeFailure> WakeChangeRequest::decode(QByteArrayView bytes)
{
    const WakeFailure invalid(WakeFailure::Kind::invalidRequest);
    if (bytes.isEmpty() || bytes.size() > maximumBytes) {
        return std::unexpected(invalid);
    }
    const std::optional<QJsonObject> object = objectOf(bytes);
    if (!object) {
        return std::unexpected(invalid);
    }
    WakeChangeRequest request;
    const std::optional<qint64> version = wakejson::integer(object->value("protocolVersion"));
    if (!version || !optionalMember(*object, "expectedPlan", request.expectedPlan, WakePlan::fromJson)
        || !optionalMember(*object, "desiredPlan", request.desiredPlan, WakePlan::fromJson)) {
        return std::unexpected(invalid);
    }
    request.protocolVersion = *version;
    if (request.protocolVersion != WakeHelperIdentity::protocolVersion) {
        return std::unexpected(WakeFailure(WakeFailure::Kind::incompatibleProtocol));
    }
    if ((request.expectedPlan && !request.expectedPlan->valid()) || (request.desiredPlan && !request.desiredPlan->valid())) {
        return std::unexpected(WakeFailure(WakeFailure::Kind::invalidTime));
    }
    return request;
}

WakeHelperReply WakeHelperReply::success(const WakeSnapshot& snapshot)
{
    WakeHelperReply reply;
    reply.snapshot = snapshot;
    reply.buildVersion = QString::fromLatin1(WakeHelperIdentity::buildVersion);
    return reply;
}

WakeHelperReply WakeHelperReply::failure(const WakeFailure& failure)
{
    WakeHelperReply reply;
    reply.errorCode = failure.code();
    reply.message = failure.errorDescription();
    reply.buildVersion = QString::fromLatin1(WakeHelperIdentity::buildVersion);
    return reply;
}

WakeHelperReply WakeHelperReply::unexpectedFailure()
{
    // "the request", where a failure read from an unknown code says "this request".
    return failure(WakeFailure::command(QStringLiteral("The wake helper could not complete the request.")));
}

QByteArray WakeHelperReply::encoded() const
{
    QJsonObject object {{"protocolVersion", protocolVersion}};
    if (snapshot) {
        object.insert("snapshot", snapshot->toJson());
    }
    if (errorCode) {
        object.insert("errorCode", *errorCode);
    }
    if (message) {
        object.insert("message", *message);
    }
    if (buildVersion) {
        object.insert("buildVersion", *buildVersion);
    }
    return compact(object);
}

std::optional<WakeHelperReply> WakeHelperReply::decode(QByteArrayView bytes)
{
    const std::optional<QJsonObject> object = objectOf(bytes);
    if (!object) {
        return std::nullopt;
    }
    WakeHelperReply reply;
    const std::optional<qint64> version = wakejson::integer(object->value("protocolVersion"));
    if (!version || !optionalMember(*object, "snapshot", reply.snapshot, WakeSnapshot::fromJson)
        || !optionalMember(*object, "errorCode", reply.errorCode, stringOf)
        || !optionalMember(*object, "message", reply.message, stringOf)
        || !optionalMember(*object, "buildVersion", reply.buildVersion, stringOf)) {
        return std::nullopt;
    }
    reply.protocolVersion = *version;
    return reply;
}

std::expected<WakeSnapshot, WakeFailure> WakeHelperReply::validatedSnapshot() const
{
    if (protocolVersion != WakeHelperIdentity::protocolVersion) {
        return std::unexpected(WakeFailure(WakeFailure::Kind::incompatibleProtocol));
    }
    if (errorCode) {
        return std::unexpected(WakeFailure::fromCode(*errorCode, message));
    }
    if (snapshot) {
        return *snapshot;
    }
    return std::unexpected(WakeFailure(WakeFailure::Kind::unreadable));
}

QByteArray wakewire::callFrame(WakeHelperMethod method, QByteArrayView request)
{
    QByteArray frame(callHeaderBytes, Qt::Uninitialized);
    frame[0] = char(method);
    qToBigEndian<quint32>(quint32(request.size()), frame.data() + 1);
    frame.append(request);
    return frame;
}

QByteArray wakewire::replyFrame(const WakeHelperReply& reply)
{
    const QByteArray bytes = reply.encoded();
    QByteArray frame(replyHeaderBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(bytes.size()), frame.data());
    return frame + bytes;
}

WakeFrameReader::State WakeFrameReader::readFrom(QIODevice& device)
{
    if (m_state != State::incomplete) {
        return m_state;
    }
    if (m_length < 0) {
        if (!fill(device, m_header, m_headerBytes)) {
            return m_state;
        }
        const std::optional<qsizetype> length = accept(m_header);
        if (!length) {
            return m_state = State::refused;
        }
        m_length = *length;
    }
    if (fill(device, m_payload, m_length)) {
        m_state = State::complete;
    }
    return m_state;
}

std::optional<qsizetype> WakeCallReader::accept(const QByteArray& header)
{
    const quint8 method = quint8(header[0]);
    const quint32 length = lengthOf(header, 1);
    const bool known = method == quint8(WakeHelperMethod::ping) || method == quint8(WakeHelperMethod::apply);
    if (!known || length > quint32(WakeChangeRequest::maximumBytes) || (method == quint8(WakeHelperMethod::ping) && length != 0)) {
        return std::nullopt;
    }
    m_method = WakeHelperMethod(method);
    return qsizetype(length);
}

std::optional<qsizetype> WakeReplyReader::accept(const QByteArray& header)
{
    const quint32 length = lengthOf(header, 0);
    if (qint64(length) > qint64(m_maximumBytes)) {
        return std::nullopt;
    }
    return qsizetype(length);
}

} // namespace lnh
