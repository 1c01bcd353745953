#pragma once

// What the application and the privileged wake helper share on their channel: the request and
// reply documents, their versions and size rule, who may be trusted at the other end, and the
// framing of a call. A call is one connection: the application writes one frame (the method and
// the request's length, then the request) and reads one frame back (the reply's length, then the
// reply).

#include "WakeSchedule.h"

#include <QByteArray>
#include <QByteArrayView>

#include <sys/types.h>

class QIODevice;

namespace lnh {

struct WakeHelperIdentity {
    static constexpr const char* serviceName = "local.tallowmere.wake-helper";
    static constexpr qint64 protocolVersion = 1;
    static constexpr const char* buildVersion = "0.28.4";

    // The user at the other end of a connected local socket, as the kernel recorded it.
    static std::optional<uid_t> peerUser(int socket);
    // The application trusts only a helper that runs as root; anyone else is `untrustedIdentity`.
    static std::expected<void, WakeFailure> verifyHelper(int socket);
};

// The document of a change: the plan the application believes is set and the one to set (absent:
// no repeating wake).
struct WakeChangeRequest {
    static constexpr qsizetype maximumBytes = 8192;

    std::optional<WakePlan> expectedPlan;
    std::optional<WakePlan> desiredPlan;
    qint64 protocolVersion = WakeHelperIdentity::protocolVersion;

    QByteArray encoded() const;
    // The helper's check of every request: size, shape, version, then the plans' times.
    static std::expected<WakeChangeRequest, WakeFailure> decode(QByteArrayView bytes);

    friend bool operator==(const WakeChangeRequest&, const WakeChangeRequest&) = default;
};

// The document both methods answer with: the schedule on success, a failure's code and message
// otherwise, and the build of the helper that answered.
struct WakeHelperReply {
    qint64 protocolVersion = WakeHelperIdentity::protocolVersion;
    std::optional<WakeSnapshot> snapshot;
    std::optional<QString> errorCode;
    std::optional<QString> message;
    std::optional<QString> buildVersion;

    static WakeHelperReply success(const WakeSnapshot& snapshot);
    static WakeHelperReply failure(const WakeFailure& failure);
    // For an error that is not one of the wake failures.
    static WakeHelperReply unexpectedFailure();

    QByteArray encoded() const;
    static std::optional<WakeHelperReply> decode(QByteArrayView bytes);

    // The application's check of every reply: the version, then a failure, then the schedule.
    std::expected<WakeSnapshot, WakeFailure> validatedSnapshot() const;

    friend bool operator==(const WakeHelperReply&, const WakeHelperReply&) = default;
};

enum class WakeHelperMethod : quint8 {
    ping = 1,  // no request; answers with the current schedule
    apply = 2, // a WakeChangeRequest; answers with the schedule after the change
};

namespace wakewire {

// A call frame: one method byte, the request's length as four bytes in network order, the request.
inline constexpr qsizetype callHeaderBytes = 5;
// A reply frame: the reply's length as four bytes in network order, the reply.
inline constexpr qsizetype replyHeaderBytes = 4;
// A reply carries at most the schedule listing the helper accepts from the power command (1 MiB),
// which JSON writes with at most six bytes for each byte of text.
inline constexpr qsizetype maximumReplyBytes = 8 * 1024 * 1024;

QByteArray callFrame(WakeHelperMethod method, QByteArrayView request = {});
QByteArray replyFrame(const WakeHelperReply& reply);

} // namespace wakewire

// Reads one frame of a connection from a device as its bytes arrive. It takes the header first and
// decides on it, so a frame it refuses is refused before any of its payload is read.
class WakeFrameReader {
public:
    enum class State { incomplete, complete, refused };

    virtual ~WakeFrameReader() = default;

    State readFrom(QIODevice& device);
    State state() const { return m_state; }

protected:
    explicit WakeFrameReader(qsizetype headerBytes) : m_headerBytes(headerBytes) { }
    // The payload's length that a whole header announces, or nothing to refuse the frame.
    virtual std::optional<qsizetype> accept(const QByteArray& header) = 0;
    const QByteArray& payload() const { return m_payload; }

private:
    qsizetype m_headerBytes;
    State m_state = State::incomplete;
    QByteArray m_header;
    qsizetype m_length = -1;
    QByteArray m_payload;
};

// The one call of a connection: a request above the size limit, a ping with a request or an
// unknown method is refused unread.
class WakeCallReader : public WakeFrameReader {
public:
    WakeCallReader() : WakeFrameReader(wakewire::callHeaderBytes) { }

    WakeHelperMethod method() const { return m_method; }
    const QByteArray& request() const { return payload(); }

private:
    std::optional<qsizetype> accept(const QByteArray& header) override;

    WakeHelperMethod m_method = WakeHelperMethod::ping;
};

// The one reply of a connection, refused unread when longer than `maximumBytes`.
class WakeReplyReader : public WakeFrameReader {
public:
    explicit WakeReplyReader(qsizetype maximumBytes = wakewire::maximumReplyBytes)
        : WakeFrameReader(wakewire::replyHeaderBytes)
        , m_maximumBytes(maximumBytes)
    {
    }

    const QByteArray& reply() const { return payload(); }

private:
    std::optional<qsizetype> accept(const QByteArray& header) override;

    qsizetype m_maximumBytes;
};

} // namespace lnh
