#include "portfolio/views/PortfolioDetailRules.h"

#include "portfolio/PortfolioFixture.h"
#include "portfolio/Results.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeColors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

ResultVersion versionNumbered(qint64 number, const std::optional<QUuid>& author = std::nullopt)
{
    ResultVersion version;
    version.number = number;
    version.summary = u"Version "_s + QString::number(number);
    version.authorAgentID = author;
    return version;
}

ProjectResult withVersions(std::initializer_list<qint64> numbers)
{
    ProjectResult result;
    for (qint64 number : numbers)
        result.versions.append(versionNumbered(number));
    return result;
}

// The project "Atlas" of the local office, saved by the owner.
class DetailRules : public test::PortfolioTest {
protected:
    DetailRules() { project = saved(); }

    OfficeProject project;
};

TEST(DetailTexts, PriorityAndProjectTags)
{
    EXPECT_EQ(portfolioDetail::priorityText(ProjectPriority::low), u"Low priority"_s);
    EXPECT_EQ(portfolioDetail::priorityText(ProjectPriority::normal), u"Normal priority"_s);
    EXPECT_EQ(portfolioDetail::priorityText(ProjectPriority::urgent), u"Urgent priority"_s);

    const struct {
        ProjectStatus status;
        bool archived;
        QString title;
        QColor colour;
    } cases[] = {
        {ProjectStatus::planned, false, u"Planned"_s, OfficeColors::muted()},
        {ProjectStatus::active, false, u"Active"_s, OfficeColors::mint()},
        {ProjectStatus::blocked, true, u"Archived"_s, OfficeColors::orange()},
        {ProjectStatus::completed, true, u"Archived"_s, OfficeColors::green()},
    };
    for (const auto& c : cases) {
        OfficeProject project;
        project.status = c.status;
        project.archived = c.archived;
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(portfolioDetail::projectTag(project).title, c.title);
        EXPECT_EQ(portfolioDetail::projectTag(project).colour, c.colour);
    }
}

TEST(DetailTexts, ProjectActionsCloseWithTheArchiveOrWithoutADirector)
{
    OfficeProject project;
    EXPECT_EQ(portfolioDetail::projectActions(project, true), (portfolioDetail::ProjectActions{.ask = true, .addResult = true}));
    EXPECT_EQ(portfolioDetail::projectActions(project, false), (portfolioDetail::ProjectActions{.ask = false, .addResult = true}));
    project.archived = true;
    EXPECT_EQ(portfolioDetail::projectActions(project, true), (portfolioDetail::ProjectActions{.ask = false, .addResult = false}));
    EXPECT_EQ(portfolioDetail::askTitle(std::nullopt), u"Ask director"_s);
    Desk mira;
    mira.name = u"Mira"_s;
    EXPECT_EQ(portfolioDetail::askTitle(mira), u"Ask Mira"_s);
}

TEST(DetailTexts, ResultTagsExplanationsAndActions)
{
    OfficeProject open;
    OfficeProject shelved;
    shelved.archived = true;
    const struct {
        const char* name;
        ResultStatus status;
        bool archived;
        const OfficeProject* project;
        bool latest;
        QString tag;
        QColor colour;
        QString explanation;
        portfolioDetail::ResultActions actions;
    } cases[] = {
        {"in review", ResultStatus::inReview, false, &open, true, u"In review"_s, OfficeColors::mint(),
         u"Keep the outcome, or give the team a clear revision brief."_s, {true, true, true, true}},
        {"draft, earlier version", ResultStatus::draft, false, &open, false, u"Draft"_s, OfficeColors::muted(),
         u"Keep the outcome, or give the team a clear revision brief."_s, {false, false, true, true}},
        {"approved", ResultStatus::approved, false, &open, true, u"Approved"_s, OfficeColors::green(),
         u"This result has been approved. A new content version starts a new review."_s, {false, true, true, true}},
        {"archived result", ResultStatus::changesRequested, true, &open, true, u"Archived"_s, OfficeColors::orange(),
         u"Changes have been requested. A new version will return to review."_s, {false, false, false, false}},
        {"archived project", ResultStatus::approved, false, &shelved, true, u"Project archived"_s,
         OfficeColors::green(), u"This project is archived. Restore it in Projects to edit or review this result."_s,
         {false, false, false, false}},
        {"both archived", ResultStatus::inReview, true, &shelved, true, u"Archived"_s, OfficeColors::mint(),
         u"This project is archived. Restore it in Projects to edit or review this result."_s,
         {false, false, false, false}},
        {"project gone", ResultStatus::inReview, false, nullptr, true, u"In review"_s, OfficeColors::mint(),
         u"Keep the outcome, or give the team a clear revision brief."_s, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectResult result;
        result.status = c.status;
        result.archived = c.archived;
        EXPECT_EQ(portfolioDetail::resultTag(result, c.project).title, c.tag);
        EXPECT_EQ(portfolioDetail::resultTag(result, c.project).colour, c.colour);
        EXPECT_EQ(portfolioDetail::reviewExplanation(result, c.project), c.explanation);
        EXPECT_EQ(portfolioDetail::resultActions(result, c.project, c.latest), c.actions);
        EXPECT_EQ(portfolioDetail::canComment(result, c.project, u"Looks good"_s), c.actions.comment);
        EXPECT_FALSE(portfolioDetail::canComment(result, c.project, u" \n\t "_s));
    }
}

TEST(DetailTexts, TheShownVersionIsThePickedOneOrTheLatest)
{
    const ProjectResult result = withVersions({1, 2, 3});
    const struct {
        std::optional<qint64> picked;
        qint64 shown;
        bool latest;
    } cases[] = {{std::nullopt, 3, true}, {1, 1, false}, {3, 3, true}, {7, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked.value_or(0));
        ASSERT_NE(portfolioDetail::shownVersion(result, c.picked), nullptr);
        EXPECT_EQ(portfolioDetail::shownVersion(result, c.picked)->number, c.shown);
        EXPECT_EQ(portfolioDetail::showsLatest(result, c.picked), c.latest);
    }
    EXPECT_EQ(portfolioDetail::shownVersion(ProjectResult{}, 1), nullptr);
    EXPECT_TRUE(portfolioDetail::showsLatest(ProjectResult{}, 1));

    // Numbers need not follow their places: the last in the list is the latest.
    const QList<OfficeSelectOption> options = portfolioDetail::versionOptions(withVersions({1, 2, 5}));
    QStringList titles;
    QList<qint64> values;
    for (const OfficeSelectOption& option : options) {
        titles << option.title;
        values << option.value.toLongLong();
        EXPECT_TRUE(option.enabled);
        EXPECT_FALSE(option.detail);
    }
    EXPECT_EQ(titles, (QStringList{u"Version 5 \u00b7 Latest"_s, u"Version 2"_s, u"Version 1"_s}));
    EXPECT_EQ(values, (QList<qint64>{5, 2, 1}));
    EXPECT_TRUE(portfolioDetail::versionOptions(ProjectResult{}).isEmpty());
}

TEST(DetailTexts, TheLinkRuleAndTheLookOfAttachments)
{
    const struct {
        QString location;
        bool looksLikeLink;
        bool opens;
    } cases[] = {
        {u"https://example.com/report"_s, true, true},
        {u"HTTPS://Example.com/report"_s, true, true},
        {u"http://example.com"_s, true, true},
        {u"http:report.pdf"_s, true, false},
        {u"https://ada@example.com/x"_s, true, false},
        {u"https://ada:secret@example.com/x"_s, true, false},
        {u"/home/owner/report.pdf"_s, false, false},
        {u"file:///home/owner/report.pdf"_s, false, false},
        {u"mailto:ada@example.com"_s, false, false},
        {u"javascript:alert(1)"_s, false, false},
        {u"https://exa mple.com"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        EXPECT_EQ(portfolioDetail::looksLikeWebLink(c.location), c.looksLikeLink);
        EXPECT_EQ(portfolioDetail::attachmentLink(ResultAttachment{newID(), {}, c.location}).has_value(), c.opens);
        EXPECT_EQ(portfolioDetail::opensInBrowser(QUrl(c.location)), c.opens);
    }
}

TEST(DetailTexts, TheBodyReadsInlineMarkupAndKeepsEveryLineAsWritten)
{
    const auto plain = [](const QString& text) { return JobMarkdownSpan{text}; };
    const auto strong = [](const QString& text) {
        JobMarkdownSpan span{text};
        span.strong = true;
        return span;
    };
    const auto link = [](const QString& text, const QString& target) {
        JobMarkdownSpan span{text};
        span.link = target;
        return span;
    };
    const struct {
        QString body;
        QList<JobMarkdownSpan> spans;
    } cases[] = {
        {u"# Findings **now**"_s, {plain(u"# Findings "_s), strong(u"now"_s)}},
        {u"## Plan\n- first\n1. second\n> quoted"_s, {plain(u"## Plan\n- first\n1. second\n> quoted"_s)}},
        {u"```\ncode\n```"_s, {plain(u"```\ncode\n```"_s)}},
        {u"one\n\n\ntwo"_s, {plain(u"one\n\n\ntwo"_s)}},
        {u"    indented  \n\tand tabbed"_s, {plain(u"    indented  \n\tand tabbed"_s)}},
        {u"see [the site](https://example.com) **and** more"_s,
         {plain(u"see "_s), link(u"the site"_s, u"https://example.com"_s), plain(u" "_s), strong(u"and"_s),
          plain(u" more"_s)}},
        {u"[ref]: https://example.com"_s, {plain(u"[ref]: https://example.com"_s)}},
        {u"a\r\nb"_s, {plain(u"a\nb"_s)}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(portfolioDetail::bodySpans(c.body), c.spans);
    }
}

TEST_F(DetailRules, NamesFallBackToTheirWordsWhenTheRecordIsGone)
{
    EXPECT_EQ(portfolioDetail::authorName(*store, std::nullopt), u"You"_s);
    EXPECT_EQ(portfolioDetail::authorName(*store, worker), u"Dana"_s);
    EXPECT_EQ(portfolioDetail::authorName(*store, newID()), u"Agent unavailable"_s);
    EXPECT_EQ(portfolioDetail::officeName(*store, annex), store->state().office(annex)->name);
    EXPECT_EQ(portfolioDetail::officeName(*store, newID()), u"Office unavailable"_s);

    OfficeProject owned = project;
    EXPECT_EQ(portfolioDetail::ownerName(*store, owned), u"Not assigned"_s);
    owned.ownerAgentID = worker;
    EXPECT_EQ(portfolioDetail::ownerName(*store, owned), u"Dana"_s);
    owned.ownerAgentID = newID();
    EXPECT_EQ(portfolioDetail::ownerName(*store, owned), u"Not assigned"_s);
    EXPECT_EQ(portfolioDetail::dueDateText(owned), u"Not scheduled"_s);

    Job job;
    job.deskID = worker;
    job.status = JobStatus::running;
    EXPECT_EQ(portfolioDetail::taskLine(*store, job), u"Dana \u00b7 Working"_s);
    job.deskID = newID();
    job.status = JobStatus::approval;
    job.question = u"Which supplier?"_s;
    EXPECT_EQ(portfolioDetail::taskLine(*store, job), u"Agent \u00b7 Answer needed"_s);
}

TEST_F(DetailRules, AVersionNamesItsAuthorOrTheRemoteLeadItWentThrough)
{
    Office withLead;
    withLead.name = u"Harbour"_s;
    withLead.driver = u"openclaw"_s;
    withLead.openClaw = OpenClawConnection{};
    withLead.openClaw->agent = u"harbour-lead"_s;
    withLead.openClaw->leadName = u" Ada \n"_s;
    store->editState([&](OfficeState& state) { state.offices.append(withLead); });
    OpenClawConnection recorded;
    recorded.agent = u"gale-agent"_s;
    recorded.leadName = u"   "_s;
    const QUuid viaRecorded = taskOf(worker, JobStatus::done, [&](Job& j) {
        j.targetOfficeID = gateway;
        j.targetConnection = recorded;
    });
    const QUuid viaOffice = taskOf(worker, JobStatus::done, [&](Job& j) { j.targetOfficeID = withLead.id; });
    const QUuid viaGone = taskOf(worker, JobStatus::done, [&](Job& j) { j.targetOfficeID = newID(); });
    const QUuid local = taskOf(worker, JobStatus::done);
    const QUuid byColleague = taskOf(colleague, JobStatus::done, [&](Job& j) { j.targetOfficeID = withLead.id; });

    const struct {
        const char* name;
        std::optional<QUuid> author;
        std::optional<QUuid> versionSource;
        std::optional<QUuid> resultSource;
        QString line;
    } cases[] = {
        {"the owner", std::nullopt, viaOffice, std::nullopt, u"You"_s},
        {"a local agent", worker, local, std::nullopt, u"Dana"_s},
        {"a removed agent", newID(), std::nullopt, std::nullopt, u"Agent unavailable"_s},
        {"the recorded connection's agent", worker, viaRecorded, std::nullopt, u"gale-agent \u00b7 via Dana"_s},
        {"the office's lead", worker, viaOffice, std::nullopt, u"Ada \u00b7 via Dana"_s},
        {"the result's source task", worker, std::nullopt, viaOffice, u"Ada \u00b7 via Dana"_s},
        {"an office that is gone", worker, viaGone, std::nullopt, u"Remote lead \u00b7 via Dana"_s},
        {"another agent's delegation", worker, byColleague, std::nullopt, u"Dana"_s},
        {"a task that is gone", worker, newID(), std::nullopt, u"Dana"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectResult result;
        result.sourceJobID = c.resultSource;
        ResultVersion version = versionNumbered(1, c.author);
        version.sourceJobID = c.versionSource;
        EXPECT_EQ(portfolioDetail::versionAuthor(*store, result, version), c.line);
    }
}

TEST_F(DetailRules, ListsOfTheProjectAreNewestFirstAndLeaveOutTheArchived)
{
    const OfficeProject other = saved([](OfficeProject& p) { p.name = u"Other"_s; });
    clock.advance(10);
    const QUuid first = taskOf(worker, JobStatus::done, [&](Job& j) { j.projectID = project.id; });
    const QUuid tie = taskOf(colleague, JobStatus::queued, [&](Job& j) {
        j.projectID = project.id;
        j.created = store->job(first)->created;
    });
    clock.advance(10);
    const QUuid newest = taskOf(director, JobStatus::running, [&](Job& j) { j.projectID = project.id; });
    taskOf(worker, JobStatus::running, [&](Job& j) { j.projectID = other.id; });
    QList<QUuid> order;
    for (const Job* job : portfolioDetail::linkedTasks(*store, project.id))
        order << job->id;
    EXPECT_EQ(order, (QList<QUuid>{newest, first, tie}));

    const ProjectResult shown = placeResult(project.id);
    placeResult(project.id, [](ProjectResult& r) { r.archived = true; });
    placeResult(other.id);
    const ProjectResult newer = placeResult(project.id, [&](ProjectResult& r) { r.updatedAt = clock.date().addingSeconds(60); });
    QList<QUuid> results;
    for (const ProjectResult& result : portfolioDetail::projectResults(*store, project.id))
        results << result.id;
    EXPECT_EQ(results, (QList<QUuid>{newer.id, shown.id}));
}

TEST_F(DetailRules, ArchivingAProjectStartsFromTheStoredCopy)
{
    // The detail was drawn before the owner renamed the project elsewhere.
    OfficeProject shown = project;
    OfficeProject renamed = project;
    renamed.name = u"Atlas II"_s;
    ASSERT_TRUE(test::awaited(portfolio::saveProject(*store, renamed, PortfolioActor::user())));
    EXPECT_EQ(test::awaited(portfolioDetail::toggleProjectArchive(*store, shown)), std::nullopt);
    const OfficeProject stored = *portfolio::project(*store, project.id);
    EXPECT_TRUE(stored.archived);
    EXPECT_EQ(stored.name, u"Atlas II"_s);
    EXPECT_EQ(stored.revision, 3);

    // Restored elsewhere since the detail showed it archived: restoring again writes nothing.
    shown = stored;
    ASSERT_TRUE(test::awaited(portfolio::setProjectArchived(*store, project.id, false, PortfolioActor::user())));
    const quint64 writes = store->revision();
    EXPECT_EQ(test::awaited(portfolioDetail::toggleProjectArchive(*store, shown)), std::nullopt);
    EXPECT_EQ(store->revision(), writes);
    EXPECT_FALSE(portfolio::project(*store, project.id)->archived);

    OfficeProject removed = project;
    removed.id = newID();
    EXPECT_EQ(test::awaited(portfolioDetail::toggleProjectArchive(*store, removed)), u"This project no longer exists."_s);

    breakTheStateFile();
    const std::optional<QString> failed = test::awaited(portfolioDetail::toggleProjectArchive(*store, *portfolio::project(*store, project.id)));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isEmpty());
    EXPECT_FALSE(portfolio::project(*store, project.id)->archived);
}

TEST_F(DetailRules, ArchivingAResultStartsFromTheStoredCopyAndIgnoresTheProjectsArchive)
{
    const ProjectResult shown = placeResult(project.id);
    ASSERT_TRUE(test::awaited(portfolio::commentResult(*store, shown.id, u"Noted"_s, PortfolioActor::user())));
    ASSERT_TRUE(test::awaited(portfolio::setProjectArchived(*store, project.id, true, PortfolioActor::user())));
    EXPECT_EQ(test::awaited(portfolioDetail::toggleResultArchive(*store, shown)), std::nullopt);
    const ProjectResult stored = *portfolio::result(*store, shown.id);
    EXPECT_TRUE(stored.archived);
    EXPECT_EQ(stored.comments.size(), 1) << "the comment made after the view was drawn stays";
    EXPECT_EQ(stored.revision, shown.revision + 2);

    // Still shown as not archived: the result already is, so nothing is written.
    const quint64 writes = store->revision();
    EXPECT_EQ(test::awaited(portfolioDetail::toggleResultArchive(*store, shown)), std::nullopt);
    EXPECT_EQ(store->revision(), writes);

    store->editState([&](OfficeState& state) { state.projects->clear(); });
    EXPECT_EQ(test::awaited(portfolioDetail::toggleResultArchive(*store, stored)), u"This result no longer exists."_s);
}

TEST_F(DetailRules, ApprovingAndCommentingGoThroughTheStoreAsTheOwner)
{
    const ProjectResult shown = placeResult(project.id);
    EXPECT_EQ(test::awaited(portfolioDetail::approve(*store, shown)), std::nullopt);
    const ProjectResult approved = *portfolio::result(*store, shown.id);
    EXPECT_EQ(approved.status, ResultStatus::approved);
    ASSERT_EQ(approved.comments.size(), 1);
    EXPECT_EQ(approved.comments[0].text, u"Approved in Results."_s);
    EXPECT_EQ(approved.comments[0].authorAgentID, std::nullopt);

    // The view still holds the revision it was drawn with.
    EXPECT_EQ(test::awaited(portfolioDetail::approve(*store, shown)), u"This result changed. Review its latest version first."_s);
    const ProjectResult unpublished = placeResult(project.id, [](ProjectResult& r) { r.versions.clear(); });
    EXPECT_EQ(test::awaited(portfolioDetail::approve(*store, unpublished)), u"Publish a version before reviewing this result."_s);

    EXPECT_EQ(test::awaited(portfolioDetail::addComment(*store, approved, u"  Thanks!\n"_s)), std::nullopt);
    EXPECT_EQ(portfolio::result(*store, shown.id)->comments.last().text, u"Thanks!"_s);
    EXPECT_EQ(test::awaited(portfolioDetail::addComment(*store, approved, QString(8001, u'x'))),
              u"Comment exceeds its 8000-character limit or contains invalid text."_s);
}

} // namespace
} // namespace lnh
