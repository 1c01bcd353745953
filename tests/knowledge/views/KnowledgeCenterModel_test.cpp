#include "knowledge/views/KnowledgeCenterModel.h"

#include "knowledge/views/KnowledgeViewFixture.h"
#include "model/JsonStream.h"

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A small office: shared and project records, one from the connected gateway, archived ones, one
// agent's private memory, and a record of another office that is never listed.
class KnowledgeListTest : public test::KnowledgeViewTest {
protected:
    KnowledgeListTest()
    {
        atlas = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
        const auto at = [this](double hoursAgo) { return clock.date().addingSeconds(-3600 * hoursAgo); };
        put(u"Deploy key rotation"_s, [&](KnowledgeRecord& r) {
            r.body = u"Rotate the deploy key monthly."_s;
            r.updatedAt = at(6);
        });
        put(u"Atlas launch date"_s, [&](KnowledgeRecord& r) {
            r.projectID = atlas;
            r.kind = KnowledgeKind::decision;
            r.updatedAt = at(5);
        });
        put(u"Harbour pricing"_s, [&](KnowledgeRecord& r) {
            r.remoteOfficeID = remote;
            r.updatedAt = at(4);
        });
        put(u"Eli's notes"_s, [&](KnowledgeRecord& r) {
            r.agentID = colleague;
            r.updatedAt = at(3);
        });
        put(u"Old vendor"_s, [&](KnowledgeRecord& r) {
            r.archived = true;
            r.updatedAt = at(2);
        });
        put(u"Atlas retired plan"_s, [&](KnowledgeRecord& r) {
            r.projectID = atlas;
            r.archived = true;
            r.updatedAt = at(1);
        });
        put(u"Annex deploy note"_s, [&](KnowledgeRecord& r) { r.officeID = farOffice; });
    }

    QStringList titles(const KnowledgeFilters& filters) const
    {
        QStringList shown;
        for (const KnowledgeRecord& record :
             knowledge::listedRecords(store->state(), *store->controller<KnowledgeBase>(), office, filters))
            shown.append(record.title);
        return shown;
    }

    QUuid atlas;
};

TEST_F(KnowledgeListTest, FiltersSearchAndArchiveStateNarrowTheRankedList)
{
    const QString atlasText = json::uuidText(atlas);
    const struct {
        const char* name;
        KnowledgeFilters filters;
        QStringList titles;
    } cases[] = {
        {"everything active, newest first, the owner seeing an agent's private memory", {},
         {u"Eli's notes"_s, u"Harbour pricing"_s, u"Atlas launch date"_s, u"Deploy key rotation"_s}},
        {"office knowledge only", {.project = u"shared"_s},
         {u"Eli's notes"_s, u"Harbour pricing"_s, u"Deploy key rotation"_s}},
        {"one project", {.project = atlasText}, {u"Atlas launch date"_s}},
        {"a project id in lower case matches nothing", {.project = atlasText.toLower()}, {}},
        {"local origin", {.origin = u"local"_s}, {u"Eli's notes"_s, u"Atlas launch date"_s, u"Deploy key rotation"_s}},
        {"remote origin", {.origin = u"remote"_s}, {u"Harbour pricing"_s}},
        {"archived only, never active ones", {.archived = true}, {u"Atlas retired plan"_s, u"Old vendor"_s}},
        {"archived of one project", {.project = atlasText, .archived = true}, {u"Atlas retired plan"_s}},
        {"a search ranks title words first", {.query = u"deploy monthly"_s}, {u"Deploy key rotation"_s}},
        {"a search with archived on lists only archived matches", {.query = u"atlas"_s, .archived = true},
         {u"Atlas retired plan"_s}},
        {"a leading space and one-letter words give every record", {.query = u" a"_s},
         {u"Eli's notes"_s, u"Harbour pricing"_s, u"Atlas launch date"_s, u"Deploy key rotation"_s}},
        {"a search matching nothing", {.query = u"zebra"_s}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(c.filters), c.titles);
    }
}

TEST_F(KnowledgeListTest, TheRankingLimitAppliesBeforeTheFilters)
{
    // 150 project records newer than 100 shared ones: of the 200 best ranked, 50 are shared.
    store->editState([&](OfficeState& state) {
        QList<KnowledgeRecord> records;
        for (int i = 0; i < 250; ++i) {
            KnowledgeRecord record = draft(u"Bulk %1"_s.arg(i));
            record.revision = 1;
            record.updatedAt = clock.date().addingSeconds(i < 150 ? 1000 - i : -1000 - i);
            if (i < 150)
                record.projectID = atlas;
            records.append(record);
        }
        state.knowledge = records;
    });
    EXPECT_EQ(titles({}).size(), 200);
    EXPECT_EQ(titles({.project = u"shared"_s}).size(), 50);
}

TEST_F(KnowledgeListTest, TheProjectFilterOffersActiveProjectsOfTheOfficeByCodePoints)
{
    for (const auto& [name, archived] : {std::pair{u"beta"_s, false}, std::pair{u"Beta"_s, false},
                                         std::pair{u"alpha"_s, false}, std::pair{u"Zulu"_s, true}}) {
        test::addProjectTo(*store, office, [&](OfficeProject& p) {
            p.name = name;
            p.archived = archived;
        });
    }
    const QUuid second = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    test::addProjectTo(*store, farOffice, [](OfficeProject& p) { p.name = u"Annex plan"_s; });

    QStringList names;
    QList<QUuid> ids;
    for (const OfficeProject& project : knowledge::filterProjects(store->state(), office)) {
        names.append(project.name);
        ids.append(project.id);
    }
    // Upper case before lower case, no locale; equal names in stored order.
    EXPECT_EQ(names, (QStringList{u"Atlas"_s, u"Atlas"_s, u"Beta"_s, u"alpha"_s, u"beta"_s}));
    EXPECT_EQ(ids.at(0), atlas);
    EXPECT_EQ(ids.at(1), second);
}

TEST_F(KnowledgeListTest, SourceTitlesFallBackWhereTheirNeighboursAreGone)
{
    const QUuid retired = test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Retired"_s;
        p.archived = true;
    });
    const struct {
        const char* name;
        std::optional<QUuid> remote;
        std::optional<QUuid> project;
        QString title;
    } cases[] = {
        {"local office knowledge", std::nullopt, std::nullopt, u"Local computer \u00B7 Office knowledge"_s},
        {"a gateway's project", remote, atlas, u"Harbour gateway \u00B7 Atlas"_s},
        {"an archived project keeps its name", std::nullopt, retired, u"Local computer \u00B7 Retired"_s},
        {"a removed origin office", QUuid::createUuid(), std::nullopt, u"Local computer \u00B7 Office knowledge"_s},
        {"a removed project", std::nullopt, QUuid::createUuid(), u"Local computer \u00B7 Office knowledge"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KnowledgeRecord record = draft(u"Any"_s);
        record.remoteOfficeID = c.remote;
        record.projectID = c.project;
        EXPECT_EQ(knowledge::sourceTitle(store->state(), record), c.title);
    }
}

TEST(KnowledgeCenterTexts, TheEmptyListSpeaksOfSearchingOnlyWhenThereIsSearchText)
{
    const struct {
        QString query;
        QString title;
        QString text;
    } cases[] = {
        {u""_s, u"A memory worth keeping"_s,
         u"Ask your director to record useful decisions and project knowledge. Completed project tasks also retain a "
         "dated handoff excerpt."_s},
        {u" "_s, u"No matching records"_s, u"Try a project name, decision or word from the source."_s},
        {u"zebra"_s, u"No matching records"_s, u"Try a project name, decision or word from the source."_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(knowledge::emptyTitle(c.query), c.title) << '"' << c.query.toStdString() << '"';
        EXPECT_EQ(knowledge::emptyText(c.query), c.text) << '"' << c.query.toStdString() << '"';
    }
}

TEST(KnowledgeCenterTexts, SharedRulesFitUpToSixThousandCharactersAsTheOwnerSeesThem)
{
    const QString accented = u"e\u0301"_s;                  // one character of two code units
    const QString family = u"\U0001F469\u200D\U0001F4BB"_s; // one character of five code units
    const struct {
        const char* name;
        QString rules;
        bool fits;
        QString counter;
    } cases[] = {
        {"empty", u""_s, true, u"0 / 6,000 characters"_s},
        {"6,000 letters", QString(6000, u'r'), true, u"6000 / 6,000 characters"_s},
        {"6,001 letters", QString(6001, u'r'), false, u"6001 / 6,000 characters"_s},
        {"6,000 accented letters", accented.repeated(6000), true, u"6000 / 6,000 characters"_s},
        {"6,001 accented letters", accented.repeated(6001), false, u"6001 / 6,000 characters"_s},
        {"6,000 joined emoji", family.repeated(6000), true, u"6000 / 6,000 characters"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(knowledge::rulesFit(c.rules), c.fits);
        EXPECT_EQ(knowledge::rulesCounter(c.rules), c.counter);
    }
}

} // namespace
} // namespace lnh
