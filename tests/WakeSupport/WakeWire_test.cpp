#include "WakeWire.h"

#include "support/Printers.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace lnh {

inline void PrintTo(const WakeFailure& failure, std::ostream* out)
{
    *out << failure.code().toStdString() << ": " << failure.errorDescription().toStdString();
}

namespace {

using Kind = WakeFailure::Kind;

// A JSON object padded with spaces to exactly `size` bytes.
QByteArray padded(const QByteArray& json, qsizetype size)
{
    return json + QByteArray(size - json.size(), ' ');
}

// A device whose bytes arrive in pieces, as from a socket.
class Arrivals : public QIODevice {
public:
    Arrivals() { open(QIODevice::ReadOnly); }
    void arrive(const QByteArray& bytes) { m_pending += bytes; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        const qint64 n = std::min<qint64>(size, m_pending.size());
        std::copy_n(m_pending.constData(), n, data);
        m_pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_pending;
};

TEST(WakeChangeRequest, Decoding)
{
    const QByteArray plan7 = R"({"hour":7,"minute":5,"days":"weekdays"})";
    const WakePlan seven {7, 5, WakeDays::weekdays};
    const struct {
        const char* name;
        QByteArray bytes;
        std::expected<WakeChangeRequest, Kind> result;
    } cases[] = {
        {"empty", "", std::unexpected(Kind::invalidRequest)},
        {"exactly the limit", padded(R"({"protocolVersion":1,"desiredPlan":)" + plan7 + "}", 8192), WakeChangeRequest {std::nullopt, seven}},
        {"one byte over the limit", padded(R"({"protocolVersion":1})", 8193), std::unexpected(Kind::invalidRequest)},
        {"not json", "protocolVersion=1", std::unexpected(Kind::invalidRequest)},
        {"not an object", "[1]", std::unexpected(Kind::invalidRequest)},
        {"no version", "{" R"("desiredPlan":)" + plan7 + "}", std::unexpected(Kind::invalidRequest)},
        {"a version in text", R"({"protocolVersion":"1"})", std::unexpected(Kind::invalidRequest)},
        {"a plan with unknown days", R"({"protocolVersion":1,"desiredPlan":{"hour":7,"minute":5,"days":"Weekdays"}})",
         std::unexpected(Kind::invalidRequest)},
        {"a plan without minute", R"({"protocolVersion":1,"expectedPlan":{"hour":7,"days":"weekdays"}})",
         std::unexpected(Kind::invalidRequest)},
        {"a plan that is a number", R"({"protocolVersion":1,"desiredPlan":7})", std::unexpected(Kind::invalidRequest)},
        {"another version with a broken plan", R"({"protocolVersion":2,"desiredPlan":{"hour":7}})",
         std::unexpected(Kind::invalidRequest)},
        {"another version", R"({"protocolVersion":2})", std::unexpected(Kind::incompatibleProtocol)},
        {"another version with times out of range", R"({"protocolVersion":2,"desiredPlan":{"hour":99,"minute":60,"days":"everyDay"}})",
         std::unexpected(Kind::incompatibleProtocol)},
        {"neither plan", R"({"protocolVersion":1})", WakeChangeRequest {}},
        {"null plans", R"({"protocolVersion":1,"expectedPlan":null,"desiredPlan":null})", WakeChangeRequest {}},
        {"both plans", R"({"protocolVersion":1,"expectedPlan":)" + plan7 + R"(,"desiredPlan":{"hour":0,"minute":59,"days":"weekends"}})",
         WakeChangeRequest {seven, WakePlan {0, 59, WakeDays::weekends}}},
        {"an unknown key", R"({"protocolVersion":1,"expectedPlan":)" + plan7 + R"(,"reason":"testing"})", WakeChangeRequest {seven}},
        {"desired minute 60", R"({"protocolVersion":1,"desiredPlan":{"hour":7,"minute":60,"days":"everyDay"}})",
         std::unexpected(Kind::invalidTime)},
        {"expected hour 24 alone", R"({"protocolVersion":1,"expectedPlan":{"hour":24,"minute":0,"days":"everyDay"}})",
         std::unexpected(Kind::invalidTime)},
        {"a negative hour", R"({"protocolVersion":1,"expectedPlan":)" + plan7 + R"(,"desiredPlan":{"hour":-1,"minute":0,"days":"everyDay"}})",
         std::unexpected(Kind::invalidTime)},
    };
    for (const auto& c : cases) {
        const auto request = WakeChangeRequest::decode(c.bytes);
        ASSERT_EQ(request.has_value(), c.result.has_value()) << c.name;
        if (request) {
            EXPECT_EQ(*request, *c.result) << c.name;
        } else {
            EXPECT_EQ(request.error(), WakeFailure(c.result.error())) << c.name;
        }
    }
}

TEST(WakeChangeRequest, EncodingLeavesOutAbsentPlans)
{
    const WakePlan seven {7, 5, WakeDays::weekdays};
    const struct {
        WakeChangeRequest request;
        QStringList keys;
    } cases[] = {
        {{}, {"protocolVersion"}},
        {{seven}, {"expectedPlan", "protocolVersion"}},
        {{std::nullopt, seven}, {"desiredPlan", "protocolVersion"}},
        {{seven, WakePlan {6, 0, WakeDays::everyDay}}, {"desiredPlan", "expectedPlan", "protocolVersion"}},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = c.request.encoded();
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        EXPECT_EQ(object.keys(), c.keys) << bytes.toStdString();
        EXPECT_EQ(object.value("protocolVersion"), 1) << bytes.toStdString();
        EXPECT_EQ(WakeChangeRequest::decode(bytes), c.request) << bytes.toStdString();
    }
}

TEST(WakeHelperReply, DocumentsOfSuccessAndFailure)
{
    const WakeSnapshot snapshot({"wake at 7:05AM weekdays only"});
    const struct {
        const char* name;
        WakeHelperReply reply;
        QByteArray json;
    } cases[] = {
        {"success", WakeHelperReply::success(snapshot),
         R"({"buildVersion":"0.28.4","protocolVersion":1,"snapshot":{"repeatingLines":["wake at 7:05AM weekdays only"]}})"},
        {"conflict", WakeHelperReply::failure(WakeFailure(Kind::conflict)),
         R"({"buildVersion":"0.28.4","errorCode":"conflict","message":"Another repeating power schedule is present or the schedule changed outside Lanternhall. No changes were made.","protocolVersion":1})"},
        {"a command failure", WakeHelperReply::failure(WakeFailure::command("exit status 2")),
         R"({"buildVersion":"0.28.4","errorCode":"command","message":"exit status 2","protocolVersion":1})"},
        {"another error", WakeHelperReply::unexpectedFailure(),
         R"({"buildVersion":"0.28.4","errorCode":"command","message":"The wake helper could not complete the request.","protocolVersion":1})"},
        {"only a version", WakeHelperReply {}, R"({"protocolVersion":1})"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = c.reply.encoded();
        EXPECT_EQ(QJsonDocument::fromJson(bytes), QJsonDocument::fromJson(c.json)) << c.name << ": " << bytes.toStdString();
        EXPECT_EQ(WakeHelperReply::decode(bytes), c.reply) << c.name;
    }
}

TEST(WakeHelperReply, ValidatedSnapshot)
{
    const struct {
        const char* name;
        QByteArray json;
        std::expected<QStringList, WakeFailure> result;
    } cases[] = {
        {"a schedule", R"({"protocolVersion":1,"snapshot":{"repeatingLines":["wake at 7:05AM weekdays only"]},"buildVersion":"0.28.4"})",
         QStringList {"wake at 7:05AM weekdays only"}},
        {"an empty schedule", R"({"protocolVersion":1,"snapshot":{"repeatingLines":[]}})", QStringList {}},
        {"another version", R"({"protocolVersion":2,"snapshot":{"repeatingLines":[]}})",
         std::unexpected(WakeFailure(Kind::incompatibleProtocol))},
        {"another version's failure", R"({"protocolVersion":2,"errorCode":"timeout"})",
         std::unexpected(WakeFailure(Kind::incompatibleProtocol))},
        {"a failure beside a schedule", R"({"protocolVersion":1,"errorCode":"timeout","message":"x","snapshot":{"repeatingLines":[]}})",
         std::unexpected(WakeFailure(Kind::timeout))},
        {"neither", R"({"protocolVersion":1,"buildVersion":"0.28.4"})", std::unexpected(WakeFailure(Kind::unreadable))},
        {"null members", R"({"protocolVersion":1,"snapshot":null,"errorCode":null})", std::unexpected(WakeFailure(Kind::unreadable))},
        {"an unknown code", R"({"protocolVersion":1,"errorCode":"diskOnFire","message":"The disk is on fire."})",
         std::unexpected(WakeFailure::command("The disk is on fire."))},
        {"a command without message", R"({"protocolVersion":1,"errorCode":"command"})",
         std::unexpected(WakeFailure::command("The wake helper could not complete this request."))},
        {"the fallback document", R"({"protocolVersion":1,"errorCode":"invalidRequest"})",
         std::unexpected(WakeFailure(Kind::invalidRequest))},
    };
    for (const auto& c : cases) {
        const std::optional<WakeHelperReply> reply = WakeHelperReply::decode(c.json);
        ASSERT_TRUE(reply) << c.name;
        const auto snapshot = reply->validatedSnapshot();
        ASSERT_EQ(snapshot.has_value(), c.result.has_value()) << c.name;
        if (snapshot) {
            EXPECT_EQ(snapshot->repeatingLines, *c.result) << c.name;
        } else {
            EXPECT_EQ(snapshot.error(), c.result.error()) << c.name;
        }
    }

    for (const QByteArray& json : {QByteArray(R"({"snapshot":{"repeatingLines":[]}})"), QByteArray(R"({"protocolVersion":"1"})"),
                                  QByteArray(R"({"protocolVersion":1,"snapshot":{"repeatingLines":"a"}})"),
                                  QByteArray(R"({"protocolVersion":1,"errorCode":7})"), QByteArray("[]"), QByteArray("")}) {
        EXPECT_EQ(WakeHelperReply::decode(json), std::nullopt) << json.toStdString();
    }
}

TEST(WakeCall, FramesArriveInPiecesAndLongRequestsStayUnread)
{
    const QByteArray request = WakeChangeRequest {std::nullopt, WakePlan {7, 5, WakeDays::weekdays}}.encoded();
    const auto header = [](quint8 method, quint32 length) {
        QByteArray bytes(1, char(method));
        bytes.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
        return bytes;
    };
    using State = WakeCallReader::State;
    const struct {
        const char* name;
        QByteArray frame;
        State state;
        WakeHelperMethod method;
        QByteArray request;
        qsizetype leftUnread;
    } cases[] = {
        {"apply", wakewire::callFrame(WakeHelperMethod::apply, request), State::complete, WakeHelperMethod::apply, request, 0},
        {"ping", wakewire::callFrame(WakeHelperMethod::ping), State::complete, WakeHelperMethod::ping, {}, 0},
        {"an empty apply", header(2, 0), State::complete, WakeHelperMethod::apply, {}, 0},
        {"exactly the limit", header(2, 8192) + QByteArray(8192, ' '), State::complete, WakeHelperMethod::apply,
         QByteArray(8192, ' '), 0},
        {"one byte over the limit", header(2, 8193) + QByteArray(8193, ' '), State::refused, {}, {}, 8193},
        {"a length no request has", header(2, 0xFFFFFFFF) + "{}", State::refused, {}, {}, 2},
        {"a ping with a request", header(1, 2) + "{}", State::refused, {}, {}, 2},
        {"an unknown method", header(3, 2) + "{}", State::refused, {}, {}, 2},
        {"no method", header(0, 0), State::refused, {}, {}, 0},
    };
    for (const auto& c : cases) {
        Arrivals device;
        WakeCallReader reader;
        // The first bytes one at a time, then the rest: a reader waits for a whole header and
        // request and never reads past the frame.
        for (const char byte : c.frame.first(std::min<qsizetype>(c.frame.size(), 7))) {
            device.arrive(QByteArray(1, byte));
            reader.readFrom(device);
        }
        device.arrive(c.frame.mid(7));
        EXPECT_EQ(reader.readFrom(device), c.state) << c.name;
        EXPECT_EQ(device.bytesAvailable(), c.leftUnread) << c.name;
        if (c.state == State::complete) {
            EXPECT_EQ(reader.method(), c.method) << c.name;
            EXPECT_EQ(reader.request(), c.request) << c.name;
        }
    }

    // A frame cut short stays incomplete.
    Arrivals device;
    device.arrive(wakewire::callFrame(WakeHelperMethod::apply, request).chopped(1));
    WakeCallReader reader;
    EXPECT_EQ(reader.readFrom(device), State::incomplete);
}

TEST(WakeCall, RepliesUpToTheirLimit)
{
    using State = WakeReplyReader::State;
    const WakeHelperReply reply = WakeHelperReply::success(WakeSnapshot({"wake at 7:05AM weekdays only"}));
    const QByteArray frame = wakewire::replyFrame(reply);
    const qsizetype length = frame.size() - wakewire::replyHeaderBytes;
    const struct {
        const char* name;
        qsizetype limit;
        State state;
        qsizetype leftUnread;
    } cases[] = {
        {"within the limit", wakewire::maximumReplyBytes, State::complete, 0},
        {"exactly the limit", length, State::complete, 0},
        {"over the limit", length - 1, State::refused, length},
    };
    for (const auto& c : cases) {
        Arrivals device;
        WakeReplyReader reader(c.limit);
        device.arrive(frame.first(3));
        EXPECT_EQ(reader.readFrom(device), State::incomplete) << c.name;
        device.arrive(frame.sliced(3));
        EXPECT_EQ(reader.readFrom(device), c.state) << c.name;
        EXPECT_EQ(device.bytesAvailable(), c.leftUnread) << c.name;
        if (c.state == State::complete) {
            EXPECT_EQ(WakeHelperReply::decode(reader.reply()), reply) << c.name;
        }
    }
}

TEST(WakeHelperIdentity, OnlyARootHelperIsTrusted)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_EQ(WakeHelperIdentity::peerUser(ends[0]), ::geteuid());
    const auto verdict = WakeHelperIdentity::verifyHelper(ends[0]);
    EXPECT_EQ(verdict.has_value(), ::geteuid() == 0);
    if (!verdict) {
        EXPECT_EQ(verdict.error(), WakeFailure(Kind::untrustedIdentity));
    }
    ::close(ends[0]);
    ::close(ends[1]);

    // Something that is not a connected socket has no one at the other end to trust.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    EXPECT_EQ(WakeHelperIdentity::peerUser(pipe[0]), std::nullopt);
    EXPECT_EQ(WakeHelperIdentity::verifyHelper(pipe[0]).error(), WakeFailure(Kind::untrustedIdentity));
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
} // namespace lnh
