#include "cloud/TeamOfficeDispatch.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Two handoffs as the cloud office centre writes them: one answered and reported, one still on
// its way, without a mail or a report yet.
const QByteArray answered =
    R"({"id":"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D:figures\/q3 ☕","endpoint":"https:\/\/team.example\/","memberID":"member-me",)"
    R"("localOfficeID":"5F0E1D2C-3B4A-4958-8776-655443322110","localJobID":"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D",)"
    R"("recipientID":"member-ines","recipientName":"Ines","prompt":"Check the \"Q3\" figures.\nLine two.","mailID":"mail-77",)"
    R"("state":"done","response":"Vendor B is cheaper.","error":"","reportJobID":"9D8C7B6A-5F4E-4D3C-B2A1-0F9E8D7C6B5A"})";
const QByteArray waiting =
    R"({"id":"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D:second","endpoint":"https:\/\/team.example\/","memberID":"member-me",)"
    R"("localOfficeID":"5F0E1D2C-3B4A-4958-8776-655443322110","localJobID":"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D",)"
    R"("recipientID":"member-omar","recipientName":"Omar","prompt":"Draft the route.","state":"submitting","response":"",)"
    R"("error":"Delivery not confirmed; only this same receipt will be retried. timed out"})";

TEST(TeamOfficeDispatch, TheOutgoingListOfTheCloudOfficeFileRoundTripsUnchanged)
{
    const QByteArray list = "[" + answered + "," + waiting + "]";
    const QByteArray file = R"({"credentialID":"C1","endpoint":"https:\/\/team.example\/","memberName":"Mara",)"
                            R"("connected":true,"allowedOffices":{},"deliveredMail":{},"automaticSenders":{},"outgoingTeam":)"
                            + list + "}";

    const QByteArray start = R"("outgoingTeam":)";
    const qsizetype at = file.indexOf(start) + start.size();
    const auto decoded = decodeJson<QList<TeamOfficeDispatch>>(QByteArrayView(file).sliced(at, list.size()));
    ASSERT_TRUE(decoded) << decoded.error().what();
    ASSERT_EQ(decoded->size(), 2);
    QByteArray rewritten = file;
    rewritten.replace(at, list.size(), encodeJson(*decoded));
    EXPECT_EQ(rewritten, file) << "keys in field order, UUIDs in upper case, unset fields left out";

    const TeamOfficeDispatch& first = decoded->first();
    EXPECT_EQ(first.id, u"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D:figures/q3 ☕"_s);
    EXPECT_EQ(first.requestID(), u"figures/q3 ☕"_s);
    EXPECT_EQ(first.localJobID, QUuid(u"0a6b3c4d-1e2f-4a5b-8c9d-0e1f2a3b4c5d"_s));
    EXPECT_EQ(first.reportJobID, QUuid(u"9D8C7B6A-5F4E-4D3C-B2A1-0F9E8D7C6B5A"_s));
    EXPECT_EQ(first.prompt, u"Check the \"Q3\" figures.\nLine two."_s);
    EXPECT_TRUE(first.isFinal());
    EXPECT_EQ(decoded->last().mailID, std::nullopt);
    EXPECT_EQ(decoded->last().reportJobID, std::nullopt);
    EXPECT_FALSE(decoded->last().isFinal());
}

TEST(TeamOfficeDispatch, ARecordWithoutARequiredKeyDoesNotDecode)
{
    const QJsonObject whole = json::parseObject(answered);
    ASSERT_NO_THROW(fromJson<TeamOfficeDispatch>(whole));
    for (const QString& key : whole.keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject without = whole;
        without.remove(key);
        const bool optional = key == u"mailID"_s || key == u"reportJobID"_s;
        if (optional) {
            EXPECT_NO_THROW(fromJson<TeamOfficeDispatch>(without));
            without.insert(key, QJsonValue::Null);
            EXPECT_NO_THROW(fromJson<TeamOfficeDispatch>(without)) << "null reads as unset";
        } else {
            EXPECT_THROW(fromJson<TeamOfficeDispatch>(without), json::DecodeError);
        }
    }
    QJsonObject wrongType = whole;
    wrongType.insert(u"state"_s, 5);
    EXPECT_THROW(fromJson<TeamOfficeDispatch>(wrongType), json::DecodeError);
}

TEST(TeamOfficeDispatch, TheReceiptIsTheJobInCanonicalTextAndTheReferenceAsGiven)
{
    const QUuid job(u"0a6b3c4d-1e2f-4a5b-8c9d-0e1f2a3b4c5d"_s);
    const QString receipt = TeamOfficeDispatch::receiptID(job, u" Q3 review: part 1 "_s);
    EXPECT_EQ(receipt, u"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D: Q3 review: part 1 "_s);
    TeamOfficeDispatch handoff;
    handoff.id = receipt;
    EXPECT_EQ(handoff.requestID(), u" Q3 review: part 1 "_s);
    handoff.id = TeamOfficeDispatch::receiptID(job, u""_s);
    EXPECT_EQ(handoff.requestID(), u""_s);
}

} // namespace
} // namespace lnh
