#include "window/office/ComposeSheet.h"

#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "window/workroom/WorkroomAttachments.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

struct Submitted {
    QUuid deskID;
    QString title;
    QString prompt;
    std::optional<QUuid> reviewer;
    QList<JobAttachment> attachments;
    std::optional<QUuid> projectID;
    TaskPriority priority;
    bool operator==(const Submitted&) const = default;
};

// The office of the store fixture (the director and Dana, who may edit) with two read-only
// agents, Theo and Iris; the sheet offers them in that order.
class ComposeSheetTest : public test::StoreTest {
protected:
    ComposeSheetTest()
    {
        theo = addAgent(u"Theo"_s, Access::review);
        iris = addAgent(u"Iris"_s, Access::review);
    }

    QUuid addAgent(const QString& name, Access access)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = u"codex"_s;
        desk.access = access;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    QList<Desk> desks() const
    {
        QList<Desk> found;
        for (const Desk& desk : store->state().desks)
            if (desk.officeID == office)
                found.append(desk);
        return found;
    }
    const Desk& deskOf(const QUuid& id) const { return *store->desk(id); }

    ComposeSheet& open(ComposeSheet::Initial initial = {}, std::optional<Job> parent = std::nullopt,
                       std::optional<QList<Desk>> offered = std::nullopt)
    {
        sheet = std::make_unique<ComposeSheet>(
            *store, offered.value_or(desks()), std::move(parent), [](const QString& id) { return id.toUpper(); },
            [this](const QUuid& deskID, const QString& title, const QString& prompt, const std::optional<QUuid>& reviewer,
                   const QList<JobAttachment>& attachments, const std::optional<QUuid>& projectID,
                   TaskPriority priority) -> QCoro::Task<bool> {
                // Answers at once: the coroutine ends before the call returns.
                submitted.append({deskID, title, prompt, reviewer, attachments, projectID, priority});
                co_return queued;
            },
            std::move(initial), &host);
        sheet->show();
        return *sheet;
    }

    void choose(OfficeSelect* select, const std::optional<QUuid>& id)
    {
        Q_EMIT select->chosen(id ? QVariant::fromValue(*id) : QVariant());
    }

    bool reviewOffered() const { return sheet->reviewerField()->isVisibleTo(sheet.get()); }
    QStringList reviewerTitles() const
    {
        QStringList titles;
        for (const OfficeSelectOption& option : sheet->reviewerSelect()->options())
            titles.append(option.title);
        return titles;
    }

    // Local files with a line of text each.
    QList<QUrl> files(const QStringList& names)
    {
        return test::writeTextFiles(sources.path(), names);
    }

    void attach(ComposeSheet& into, const QList<QUrl>& urls)
    {
        into.attachFiles(urls);
        ASSERT_TRUE(test::waitUntil([&] { return !into.isAttaching(); }, test::kGenerousWaitMs));
    }

    QWidget host;
    QTemporaryDir sources;
    std::unique_ptr<ComposeSheet> sheet;
    QList<Submitted> submitted;
    bool queued = true;
    QUuid theo;
    QUuid iris;
};

TEST_F(ComposeSheetTest, TheQueueButtonWaitsForARecipientATitleAndATextWithinTheLimit)
{
    const QString apostrophe = u"\u2019"_s; // three bytes in UTF-8
    struct Case {
        const char* what;
        bool recipient;
        QString title;
        QString prompt;
        bool ready;
        bool warning;
    };
    const QList<Case> cases{
        {"everything given", true, u"Catalogue"_s, u"Plan it"_s, true, false},
        {"no recipient", false, u"Catalogue"_s, u"Plan it"_s, false, false},
        {"a blank title", true, u"  \n\t"_s, u"Plan it"_s, false, false},
        {"a blank text", true, u"Catalogue"_s, u" \n\n "_s, false, false},
        {"48,000 bytes", true, u"Catalogue"_s, QString(48'000, u'a'), true, false},
        {"48,001 bytes", true, u"Catalogue"_s, QString(48'000, u'a') + u"b"_s, false, true},
        {"16,000 apostrophes are 48,000 bytes", true, u"Catalogue"_s, apostrophe.repeated(16'000), true, false},
        {"one more byte after them", true, u"Catalogue"_s, apostrophe.repeated(16'000) + u"a"_s, false, true},
        {"the limit counts the lines trimmed away", true, u"Catalogue"_s, QString(47'999, u'a') + u"\n\n"_s, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComposeSheet::Initial initial;
        if (c.recipient)
            initial.deskID = worker;
        ComposeSheet& shown = open(initial);
        shown.titleField()->setText(c.title);
        shown.promptField()->setPlainText(c.prompt);
        EXPECT_EQ(shown.queueButton()->isEnabled(), c.ready);
        EXPECT_EQ(shown.lengthWarning()->isVisibleTo(&shown), c.warning);
        shown.queue();
        EXPECT_EQ(submitted.isEmpty(), !c.ready);
        submitted.clear();
    }
    EXPECT_EQ(ComposeSheet::promptTooLong, u"Tasks can contain up to 48 KB. Add larger content as files in the project."_s);
}

TEST_F(ComposeSheetTest, QueuingHandsOnTheTrimmedValuesAndCloses)
{
    const QUuid project = test::addProjectTo(*store, office);
    ComposeSheet& shown = open({.deskID = worker});
    EXPECT_EQ(shown.heading()->title(), u"A new task."_s);
    shown.titleField()->setText(u"  Spring catalogue \n"_s);
    shown.promptField()->setPlainText(u"\n\n  List the new products.\nKeep it short. \n\n"_s);
    choose(shown.reviewerSelect(), theo);
    choose(shown.projectSelect(), project);
    Q_EMIT shown.prioritySelect()->chosen(int(TaskPriority::high));
    QTest::keyClick(shown.promptField(), Qt::Key_Return);
    EXPECT_TRUE(submitted.isEmpty()) << "Return starts a line in the task text";
    shown.promptField()->setPlainText(u"\n\n  List the new products.\nKeep it short. \n\n"_s);
    QTest::keyClick(shown.titleField(), Qt::Key_Return);

    EXPECT_EQ(submitted, (QList<Submitted>{{worker, u"Spring catalogue"_s, u"List the new products.\nKeep it short."_s,
                                            theo, {}, project, TaskPriority::high}}));
    EXPECT_FALSE(shown.isVisible());
    EXPECT_EQ(shown.result(), QDialog::Accepted);
}

TEST_F(ComposeSheetTest, ARefusedTaskKeepsTheSheetOpenAndSaysWhy)
{
    queued = false;
    ComposeSheet& shown = open({.deskID = worker, .title = u"Catalogue"_s, .prompt = u"Plan it"_s});
    shown.queue();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.shownIssue(),
              u"This task could not be queued. Check its project, agent and attachments, then try again."_s);
    EXPECT_EQ(shown.titleField()->text(), u"Catalogue"_s);
    EXPECT_EQ(shown.promptField()->toPlainText(), u"Plan it"_s);

    store->saveIssue.set(u"Could not write local data."_s);
    shown.queue();
    EXPECT_EQ(submitted.size(), 2);
    EXPECT_EQ(shown.shownIssue(), u"Could not write local data."_s);
}

TEST_F(ComposeSheetTest, OnlyReadOnlyColleaguesReviewAndOnlyForAnAgentsTask)
{
    ComposeSheet& shown = open({.deskID = director});
    ASSERT_TRUE(deskOf(director).isCoordinator());
    EXPECT_FALSE(reviewOffered()) << "the director's tasks get no follow-up review";

    choose(shown.deskSelect(), worker);
    EXPECT_TRUE(reviewOffered());
    EXPECT_EQ(reviewerTitles(), (QStringList{u"None"_s, u"Theo"_s, u"Iris"_s})) << "Dana may edit; the director never reviews";

    choose(shown.deskSelect(), theo);
    EXPECT_EQ(reviewerTitles(), (QStringList{u"None"_s, u"Iris"_s})) << "no agent reviews its own task";

    choose(shown.reviewerSelect(), iris);
    EXPECT_EQ(shown.reviewer(), iris);
    EXPECT_TRUE(shown.reviewerNote()->isVisibleTo(&shown));
    choose(shown.deskSelect(), worker);
    EXPECT_EQ(shown.reviewer(), std::nullopt) << "another recipient starts without a review";
    EXPECT_FALSE(shown.reviewerNote()->isVisibleTo(&shown));
}

TEST_F(ComposeSheetTest, AHandOffOffersNoReviewAndNotesTheGitDiffForReadOnlyRecipients)
{
    const QUuid done = addJob(JobStatus::done, [](Job& job) { job.title = u"Draft the cover"_s; });
    const QList<Desk> candidates = handoffCandidates(desks(), job(done));
    ComposeSheet& shown = open(handoffStart(*store, job(done), candidates), job(done), candidates);
    EXPECT_EQ(shown.heading()->title(), u"Hand off a task."_s);
    EXPECT_EQ(shown.deskID(), theo);
    EXPECT_FALSE(reviewOffered());
    EXPECT_TRUE(shown.handoffNote()->isVisibleTo(&shown));

    ComposeSheet& toEditor = open({.deskID = worker}, job(done));
    EXPECT_FALSE(reviewOffered()) << "not even with read-only colleagues to review";
    EXPECT_FALSE(toEditor.handoffNote()->isVisibleTo(&toEditor)) << "Dana may edit";
    choose(toEditor.deskSelect(), iris);
    EXPECT_TRUE(toEditor.handoffNote()->isVisibleTo(&toEditor));
}

TEST_F(ComposeSheetTest, OnlyTheOfficesOwnLocalProjectsAreOffered)
{
    const QUuid lab = newID();
    test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Archived"_s;
        p.archived = true;
    });
    test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Remote"_s;
        p.remoteOfficeID = newID();
    });
    test::addProjectTo(*store, lab, [](OfficeProject& p) { p.name = u"Elsewhere"_s; });
    test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Brochure"_s; });

    const auto titles = [](const QList<OfficeSelectOption>& options) {
        QStringList found;
        for (const OfficeSelectOption& option : options)
            found.append(option.title);
        return found;
    };
    open();
    EXPECT_EQ(titles(sheet->projectSelect()->options()),
              (QStringList{u"Office workspace"_s, u"Atlas"_s, u"Brochure"_s}));
    EXPECT_FALSE(sheet->projectSelect()->options().first().value.isValid());
    open({}, std::nullopt, QList<Desk>{});
    EXPECT_EQ(titles(sheet->projectSelect()->options()), QStringList{u"Office workspace"_s});
}

TEST_F(ComposeSheetTest, TwelveFilesAtMostAreCopiedIn)
{
    QList<JobAttachment> ten;
    for (int n = 0; n < 10; ++n)
        ten.append({.path = u"/attached/%1.txt"_s.arg(n), .name = u"%1.txt"_s.arg(n)});
    ComposeSheet& shown = open({.deskID = worker, .attachments = ten});
    EXPECT_TRUE(shown.attachmentList()->isVisibleTo(&shown));

    shown.attachFiles(files({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
    EXPECT_FALSE(shown.isAttaching()) << "refused before anything is copied";
    EXPECT_EQ(shown.shownIssue(), u"Attach up to 12 files per task."_s);
    EXPECT_EQ(shown.attachments(), ten);

    ASSERT_NO_FATAL_FAILURE(attach(shown, files({u"a.txt"_s, u"b.txt"_s})));
    EXPECT_EQ(shown.shownIssue(), QString()) << "a copy that succeeds clears the issue";
    ASSERT_EQ(shown.attachments().size(), 12);
    EXPECT_EQ(shown.attachments()[10].name, u"a.txt"_s);
    EXPECT_TRUE(shown.attachments()[11].path.startsWith(dir.path() + u"/Attachments/"_s));

    Q_EMIT shown.attachmentList()->removeRequested(ten.first().id);
    EXPECT_EQ(shown.attachments().size(), 11);

    ASSERT_NO_FATAL_FAILURE(attach(shown, {QUrl::fromLocalFile(sources.path())}));
    EXPECT_EQ(shown.shownIssue(), u"Attach regular files up to 32 MB each. Choose individual files instead of folders."_s);
    EXPECT_EQ(shown.attachments().size(), 11);
}

TEST_F(ComposeSheetTest, ASheetClosedWhileFilesAreCopiedIsLeftAlone)
{
    open({.deskID = worker});
    sheet->attachFiles(files({u"a.txt"_s}));
    ASSERT_TRUE(sheet->isAttaching());
    EXPECT_FALSE(sheet->queueButton()->isEnabled());
    sheet.reset();
    QThreadPool::globalInstance()->waitForDone();
    // A later copy's answer arrives after the first one's, which finds the sheet gone.
    ComposeSheet& next = open({.deskID = worker});
    ASSERT_NO_FATAL_FAILURE(attach(next, files({u"b.txt"_s})));
    EXPECT_EQ(next.attachments().size(), 1);
}

TEST_F(ComposeSheetTest, IsAWindowModalSheetWhereEscapeCancelsAndReturnQueuesOutsideTheText)
{
    ComposeSheet& shown = open({.deskID = worker});
    EXPECT_EQ(shown.width(), 600);
    EXPECT_EQ(shown.windowModality(), Qt::WindowModal);

    QTest::keyClicks(shown.titleField(), u"Survey"_s);
    QTest::keyClick(shown.promptField(), Qt::Key_Return);
    EXPECT_TRUE(shown.isVisible()) << "in the task text Return starts a new line";
    EXPECT_TRUE(submitted.isEmpty());
    QTest::keyClicks(shown.promptField(), u"Ask the suppliers."_s);
    QTest::keyClick(shown.titleField(), Qt::Key_Return);
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted.first().prompt, u"Ask the suppliers."_s) << "the leading line break is trimmed";
    EXPECT_EQ(shown.result(), QDialog::Accepted);

    ComposeSheet& cancelled = open({.deskID = worker});
    QTest::keyClicks(cancelled.titleField(), u"Survey"_s);
    QTest::keyClick(cancelled.titleField(), Qt::Key_Escape);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(submitted.size(), 1);
}

TEST_F(ComposeSheetTest, TheSheetStartsForANewTaskWithTheDirector)
{
    const QList<Desk> agents = desks();
    EXPECT_EQ(composeStart(*store, agents, deskOf(director)).deskID, director);
    EXPECT_EQ(composeStart(*store, agents, std::nullopt).deskID, agents.first().id);
    const ComposeSheet::Initial empty = composeStart(*store, {}, std::nullopt);
    EXPECT_EQ(empty.deskID, std::nullopt);
    EXPECT_EQ(empty.priority, TaskPriority::normal);
    EXPECT_TRUE(empty.title.isEmpty() && empty.prompt.isEmpty() && empty.attachments.isEmpty() && !empty.projectID);
}

TEST_F(ComposeSheetTest, AHandOffStartsWithAReadOnlyCandidateAndTheTasksValues)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QList<JobAttachment> two{{.path = u"/a/one.png"_s, .name = u"one.png"_s, .kind = u"image"_s},
                                   {.path = u"/a/two.txt"_s, .name = u"two.txt"_s, .kind = u"file"_s}};
    const QUuid urgent = addJob(JobStatus::done, [&](Job& job) {
        job.title = u"Draft the cover"_s;
        job.priority = TaskPriority::urgent;
        job.projectID = project;
        job.attachments = two;
    });
    const QUuid plain = addJob(JobStatus::done);

    const QList<Desk> candidates = handoffCandidates(desks(), job(urgent));
    QList<QUuid> ids;
    for (const Desk& desk : candidates)
        ids.append(desk.id);
    EXPECT_EQ(ids, (QList<QUuid>{theo, iris})) << "neither the director nor Dana, whose task it is";

    const ComposeSheet::Initial start = handoffStart(*store, job(urgent), candidates);
    EXPECT_EQ(start.title, u"Review \u00B7 Draft the cover"_s);
    EXPECT_EQ(start.prompt, OfficeStore::reviewPrompt(job(urgent)));
    EXPECT_EQ(start.priority, TaskPriority::urgent);
    EXPECT_EQ(start.projectID, project);
    EXPECT_EQ(start.attachments, two);
    EXPECT_EQ(handoffStart(*store, job(plain), candidates).priority, TaskPriority::normal);

    struct Case {
        const char* what;
        QList<Desk> candidates;
        std::optional<QUuid> chosen;
    };
    const Desk pia = deskOf(addAgent(u"Pia"_s, Access::edit));
    const QList<Case> cases{
        {"an editor before a read-only agent", {deskOf(worker), deskOf(iris)}, iris},
        {"two editors", {deskOf(worker), pia}, worker},
        {"nobody", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(handoffStart(*store, job(plain), c.candidates).deskID, c.chosen);
    }
}

} // namespace
} // namespace lnh
