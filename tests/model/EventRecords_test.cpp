#include "model/OfficeState.h"
#include "model/WorkRecords.h"

#include "support/Fixtures.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

const QString refusal = u"Enter a title and assignment, a cooldown of 1–1,440 minutes and a daily limit of 1–100."_s;

OfficeEventRule rule()
{
    OfficeEventRule rule;
    rule.id = QUuid(u"{2b9e0c1a-4f6d-4e2a-9c3b-5d7e8f901a2b}"_s);
    rule.officeID = QUuid(u"{00000000-0000-4000-8000-000000000001}"_s);
    rule.agentID = QUuid(u"{00000000-0000-4000-8000-000000000012}"_s);
    rule.title = u"Review finished work"_s;
    rule.kind = OfficeEventKind::taskCompleted;
    rule.prompt = u"Check the result and report what is missing."_s;
    rule.enabled = true;
    rule.createdAt = Date{787000000.25};
    rule.cooldownMinutes = 30;
    rule.dailyLimit = 5;
    return rule;
}

OfficeEventReceipt receipt()
{
    const OfficeEventRule r = rule();
    return OfficeEventReceipt{
        .id = OfficeEventReceipt::occurrenceKey(r.id, u"job:00000000-0000-4000-8000-000000000100:1:done"_s),
        .ruleID = r.id,
        .occurredAt = Date{787000010.5},
        .receivedAt = Date{787000015.75},
        .title = u"Plan"_s,
        .jobID = QUuid(u"{00000000-0000-4000-8000-000000000101}"_s),
    };
}

// `count` characters the owner sees, each two code units: a letter and a combining accent.
QString accented(qsizetype count)
{
    return u"e\u0301"_s.repeated(count);
}

struct ValidationCase {
    const char* name;
    void (*change)(OfficeEventRule&) = nullptr;
    bool valid;
};

void PrintTo(const ValidationCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

class EventRuleValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(EventRuleValidation, AcceptsTheBoundsAndRefusesWithOneMessage)
{
    OfficeEventRule candidate = rule();
    GetParam().change(candidate);
    const Expected<OfficeEventRule> result = candidate.validated();
    if (GetParam().valid) {
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
        EXPECT_EQ(*result, candidate);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), RunFailure::blocked(refusal));
        EXPECT_EQ(result.error().localizedDescription(), refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventRuleValidation,
    ::testing::Values(
        ValidationCase{"Title160", [](auto& r) { r.title = QString(160, u'x'); }, true},
        ValidationCase{"Title161", [](auto& r) { r.title = QString(161, u'x'); }, false},
        ValidationCase{"Title160Accented", [](auto& r) { r.title = accented(160); }, true},
        ValidationCase{"Title161Accented", [](auto& r) { r.title = accented(161); }, false},
        ValidationCase{"TitleBlank", [](auto& r) { r.title = u" \n\t \r\n"_s; }, false},
        ValidationCase{"TitleEmpty", [](auto& r) { r.title.clear(); }, false},
        ValidationCase{"Title158AndTwoSpaces", [](auto& r) { r.title = QString(158, u'x') + u"  "_s; }, true},
        ValidationCase{"Title160AndASpace", [](auto& r) { r.title = QString(160, u'x') + u" "_s; }, false},
        ValidationCase{"Prompt24000", [](auto& r) { r.prompt = QString(24000, u'p'); }, true},
        ValidationCase{"Prompt24001", [](auto& r) { r.prompt = QString(24001, u'p'); }, false},
        ValidationCase{"Prompt24000Accented", [](auto& r) { r.prompt = accented(24000); }, true},
        ValidationCase{"PromptBlank", [](auto& r) { r.prompt = u"\n \n"_s; }, false},
        ValidationCase{"Cooldown0", [](auto& r) { r.cooldownMinutes = 0; }, false},
        ValidationCase{"Cooldown1", [](auto& r) { r.cooldownMinutes = 1; }, true},
        ValidationCase{"Cooldown1440", [](auto& r) { r.cooldownMinutes = 1440; }, true},
        ValidationCase{"Cooldown1441", [](auto& r) { r.cooldownMinutes = 1441; }, false},
        ValidationCase{"CooldownNegative", [](auto& r) { r.cooldownMinutes = -5; }, false},
        ValidationCase{"DailyLimit0", [](auto& r) { r.dailyLimit = 0; }, false},
        ValidationCase{"DailyLimit1", [](auto& r) { r.dailyLimit = 1; }, true},
        ValidationCase{"DailyLimit100", [](auto& r) { r.dailyLimit = 100; }, true},
        ValidationCase{"DailyLimit101", [](auto& r) { r.dailyLimit = 101; }, false},
        ValidationCase{"DisabledAndScopedRulesAreChecked", [](auto& r) {
                           r.enabled = false;
                           r.projectID = QUuid(u"{00000000-0000-4000-8000-000000000700}"_s);
                       }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventRecords, AValidRuleComesBackUnchangedWithItsSurroundingSpace)
{
    OfficeEventRule spaced = rule();
    spaced.title = u"  Review \n"_s;
    spaced.prompt = u"\n\tCheck it.  "_s;
    spaced.lastFiredAt = Date{787000100.5};
    const auto result = spaced.validated();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->title, spaced.title);
    EXPECT_EQ(result->prompt, spaced.prompt);
    EXPECT_EQ(encodeJson(*result), encodeJson(spaced));
}

TEST(EventRecords, KindsAreStoredByNameAndLabelledForTheOwner)
{
    const QList<std::tuple<OfficeEventKind, QString, QString>> kinds{
        {OfficeEventKind::resultPublished, u"resultPublished"_s, u"New result version"_s},
        {OfficeEventKind::taskCompleted, u"taskCompleted"_s, u"Assignment completed"_s},
        {OfficeEventKind::taskFailed, u"taskFailed"_s, u"Assignment failed or blocked"_s},
        {OfficeEventKind::projectChanged, u"projectChanged"_s, u"Project updated"_s},
        {OfficeEventKind::deadlineApproaching, u"deadlineApproaching"_s, u"Project due within 24 hours"_s},
    };
    ASSERT_EQ(qsizetype(allCases<OfficeEventKind>().size()), kinds.size());
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const auto& [kind, stored, text] = kinds[i];
        EXPECT_EQ(allCases<OfficeEventKind>()[i], kind) << "declaration order";
        EXPECT_EQ(toJson(kind).toString(), stored);
        EXPECT_EQ(fromJson<OfficeEventKind>(QJsonValue(stored)), kind);
        EXPECT_EQ(label(kind), text);
    }
    EXPECT_THROW(fromJson<OfficeEventKind>(QJsonValue(u"TaskCompleted"_s)), json::DecodeError);
    EXPECT_THROW(fromJson<OfficeEventKind>(QJsonValue(u"task.completed"_s)), json::DecodeError);
}

TEST(EventRecords, ARuleIsStoredWithItsKeysAndWithoutAbsentOptionals)
{
    const OfficeEventRule plain = rule();
    const QJsonObject object = json::encodeRecord(plain);
    EXPECT_EQ(object.keys(),
              (QStringList{u"agentID"_s, u"cooldownMinutes"_s, u"createdAt"_s, u"dailyLimit"_s, u"enabled"_s, u"id"_s,
                           u"kind"_s, u"officeID"_s, u"prompt"_s, u"title"_s}));
    EXPECT_EQ(object.value(u"id"_s).toString(), u"2B9E0C1A-4F6D-4E2A-9C3B-5D7E8F901A2B"_s);
    EXPECT_EQ(object.value(u"kind"_s).toString(), u"taskCompleted"_s);
    EXPECT_EQ(object.value(u"createdAt"_s).toDouble(), 787000000.25);
    EXPECT_EQ(object.value(u"enabled"_s), QJsonValue(true));
    EXPECT_EQ(object.value(u"cooldownMinutes"_s), QJsonValue(30));
    EXPECT_EQ(json::decodeRecord<OfficeEventRule>(object), plain);

    const auto read = decodeJson<OfficeEventRule>(json::serialize(object));
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->projectID);
    EXPECT_FALSE(read->lastFiredAt);
    EXPECT_EQ(json::encodeRecord(*read), object);

    OfficeEventRule full = plain;
    full.projectID = QUuid(u"{00000000-0000-4000-8000-000000000700}"_s);
    full.lastFiredAt = Date{787000500.5};
    const QJsonObject fullObject = json::encodeRecord(full);
    EXPECT_EQ(fullObject.value(u"projectID"_s).toString(), u"00000000-0000-4000-8000-000000000700"_s);
    EXPECT_EQ(fullObject.value(u"lastFiredAt"_s).toDouble(), 787000500.5);
    EXPECT_EQ(json::decodeRecord<OfficeEventRule>(fullObject), full);
    // Keys in field order, slashes escaped, as the document writes them.
    EXPECT_TRUE(encodeJson(full).startsWith(
        R"({"id":"2B9E0C1A-4F6D-4E2A-9C3B-5D7E8F901A2B","officeID":"00000000-0000-4000-8000-000000000001","agentID":)"));
}

TEST(EventRecords, ReadingIsStrictAboutRequiredKeysButNotAboutTheBounds)
{
    const QJsonObject good = json::encodeRecord(rule());
    for (const QString& key : {u"id"_s, u"officeID"_s, u"agentID"_s, u"title"_s, u"kind"_s, u"prompt"_s, u"enabled"_s,
                               u"createdAt"_s, u"cooldownMinutes"_s, u"dailyLimit"_s}) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_FALSE(decodeJson<OfficeEventRule>(json::serialize(missing)).has_value()) << key.toStdString();
    }
    const QList<std::pair<QString, QJsonValue>> malformed{
        {u"kind"_s, u"projectDeleted"_s},
        {u"agentID"_s, u"not-a-uuid"_s},
        {u"createdAt"_s, u"2026-12-16T08:00:00Z"_s},
        {u"enabled"_s, 1},
    };
    for (const auto& [key, value] : malformed) {
        QJsonObject wrong = good;
        wrong.insert(key, value);
        EXPECT_FALSE(decodeJson<OfficeEventRule>(json::serialize(wrong)).has_value()) << key.toStdString();
    }

    // A rule stored outside the bounds stays readable as it is.
    QJsonObject outside = good;
    outside.insert(u"cooldownMinutes"_s, 0);
    outside.insert(u"dailyLimit"_s, 500);
    const auto read = decodeJson<OfficeEventRule>(json::serialize(outside));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->cooldownMinutes, 0);
    EXPECT_EQ(read->dailyLimit, 500);
    EXPECT_FALSE(read->validated().has_value());
}

TEST(EventRecords, AReceiptNeedsAllSixKeys)
{
    const OfficeEventReceipt stored = receipt();
    const QJsonObject object = json::encodeRecord(stored);
    EXPECT_EQ(object.keys(),
              (QStringList{u"id"_s, u"jobID"_s, u"occurredAt"_s, u"receivedAt"_s, u"ruleID"_s, u"title"_s}));
    EXPECT_EQ(json::decodeRecord<OfficeEventReceipt>(object), stored);
    for (const QString& key : object.keys()) {
        QJsonObject missing = object;
        missing.remove(key);
        EXPECT_FALSE(decodeJson<OfficeEventReceipt>(json::serialize(missing)).has_value()) << key.toStdString();
    }
}

TEST(EventRecords, TheOccurrenceKeyIsTheUpperCaseRuleAndTheEventKey)
{
    const QUuid ruleID(u"{2b9e0c1a-4f6d-4e2a-9c3b-5d7e8f901a2b}"_s);
    EXPECT_EQ(OfficeEventReceipt::occurrenceKey(ruleID, u"project:00000000-0000-4000-8000-000000000700:3"_s),
              u"2B9E0C1A-4F6D-4E2A-9C3B-5D7E8F901A2B:project:00000000-0000-4000-8000-000000000700:3"_s);
    EXPECT_EQ(receipt().id, u"2B9E0C1A-4F6D-4E2A-9C3B-5D7E8F901A2B:job:00000000-0000-4000-8000-000000000100:1:done"_s);
}

TEST(EventRecords, OneUnreadableRuleOrReceiptMakesTheDocumentUnreadable)
{
    const QJsonObject document = json::parseObject(test::readFixture(u"model/document-full.json"_s));
    const auto read = decodeDocument<OfficeState>(json::serialize(document));
    ASSERT_TRUE(read.has_value()) << read.error().message().toStdString();
    ASSERT_TRUE(read->eventRules && read->eventRules->size() == 2);
    EXPECT_EQ(read->eventRules->at(1).kind, OfficeEventKind::deadlineApproaching);
    EXPECT_FALSE(read->eventRules->at(1).projectID);
    ASSERT_TRUE(read->eventReceipts && read->eventReceipts->size() == 1);

    const QList<std::pair<QString, QString>> breaks{
        {u"eventRules"_s, u"kind"_s}, {u"eventRules"_s, u"cooldownMinutes"_s}, {u"eventReceipts"_s, u"jobID"_s}};
    for (const auto& [collection, key] : breaks) {
        QJsonArray records = document.value(collection).toArray();
        QJsonObject last = records.last().toObject();
        last.remove(key);
        records.replace(records.size() - 1, last);
        QJsonObject broken = document;
        broken.insert(collection, records);
        EXPECT_FALSE(decodeDocument<OfficeState>(json::serialize(broken)).has_value())
            << collection.toStdString() << " without " << key.toStdString();
    }

    QJsonObject without = document;
    without.remove(u"eventRules"_s);
    without.remove(u"eventReceipts"_s);
    const auto empty = decodeDocument<OfficeState>(json::serialize(without));
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->eventRules);
    EXPECT_FALSE(empty->eventReceipts);
}

} // namespace lnh
