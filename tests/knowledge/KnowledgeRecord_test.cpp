#include "model/OfficeState.h"
#include "store/OfficeStore.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A stored record with every required key and no optional one.
QJsonObject storedRecord()
{
    return QJsonObject{{u"id"_s, u"6F1C2B1E-3B5A-4C55-9C0E-2A7E2D1F0B11"_s},
                       {u"officeID"_s, u"0E3D1F52-8F0B-4A61-8D2B-4C3F8E2A9D10"_s},
                       {u"kind"_s, u"decision"_s},
                       {u"title"_s, u"Deploy on Tuesdays"_s},
                       {u"body"_s, u"Releases leave on Tuesday mornings."_s},
                       {u"source"_s, u""_s},
                       {u"createdAt"_s, 762514200.5},
                       {u"updatedAt"_s, 762600600.25},
                       {u"archived"_s, false},
                       {u"revision"_s, 3}};
}

std::expected<KnowledgeRecord, QString> decoded(const QJsonObject& object)
{
    try {
        return json::decodeRecord<KnowledgeRecord>(object);
    } catch (const json::DecodeError& error) {
        return std::unexpected(QString::fromUtf8(error.what()));
    }
}

TEST(KnowledgeRecordCoding, ARecordIsReadStrictlyAndWrittenWithoutAbsentFields)
{
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject object = storedRecord();
        object.insert(QLatin1StringView(key), value);
        return object;
    };
    const auto without = [](const char* key) {
        QJsonObject object = storedRecord();
        object.remove(QLatin1StringView(key));
        return object;
    };
    const struct {
        const char* name;
        QJsonObject object;
        bool readable;
    } cases[] = {
        {"every required key", storedRecord(), true},
        {"an optional key that is null", with("reviewedAt", QJsonValue::Null), true},
        {"an optional id that is null", with("projectID", QJsonValue::Null), true},
        {"a key of no field", with("colour", u"teal"_s), true},
        {"each of the five kinds", with("kind", u"handoff"_s), true},
        {"no archived flag", without("archived"), false},
        {"no revision", without("revision"), false},
        {"no source", without("source"), false},
        {"no update time", without("updatedAt"), false},
        {"a kind in another letter case", with("kind", u"Fact"_s), false},
        {"a kind that does not exist", with("kind", u"note"_s), false},
        {"a revision as text", with("revision", u"3"_s), false},
        {"a revision with a fraction", with("revision", 3.5), false},
        {"archived as a number", with("archived", 0), false},
        {"a title that is null", with("title", QJsonValue::Null), false},
        {"an id that is no UUID", with("id", u"release"_s), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.object).has_value(), c.readable);
    }

    const KnowledgeRecord record = *decoded(storedRecord());
    EXPECT_EQ(record.kind, KnowledgeKind::decision);
    EXPECT_EQ(record.updatedAt, Date{762'600'600.25});
    EXPECT_EQ(record.revision, 3);
    EXPECT_EQ(record.reviewedAt, std::nullopt);
    EXPECT_EQ(json::encodeRecord(record), storedRecord()) << "absent fields are left out, not written as null";

    KnowledgeRecord full = record;
    full.projectID = newID();
    full.agentID = newID();
    full.sourceJobID = newID();
    full.remoteOfficeID = newID();
    full.createdByAgentID = newID();
    full.reviewedAt = record.updatedAt;
    full.archived = true;
    EXPECT_EQ(*decoded(json::encodeRecord(full)), full);
}

TEST(KnowledgeRecordCoding, ADocumentWithARecordItCannotReadIsNotTakenForEmpty)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/office.json"_s;
    QJsonObject document = json::parseObject(encodeJson(OfficeState::initial(u"Studio"_s)));
    QJsonObject torn = storedRecord();
    torn.insert(u"kind"_s, u"rumour"_s);
    document.insert(u"knowledge"_s, QJsonArray{storedRecord(), torn});
    const QByteArray bytes = json::serialize(document);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    OfficeStore store(file);
    EXPECT_FALSE(store.diskReadable());
    ASSERT_TRUE(store.saveIssue());
    EXPECT_TRUE(store.saveIssue()->contains(u"knowledge[1].kind"_s)) << store.saveIssue()->toStdString();
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), bytes) << "the file is left as it was";
}

} // namespace
} // namespace lnh
