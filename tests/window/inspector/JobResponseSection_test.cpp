#include "window/inspector/JobResponseSection.h"

#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "window/inspector/FreshContextRecovery.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh {
namespace {

class JobResponseSectionTest : public test::StoreTest {
protected:
    JobResponseSectionTest() { store->hooks.schedule = [] {}; }

    template <typename T = QLabel>
    static T* child(const QWidget& parent, const QString& name)
    {
        T* found = parent.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static bool shown(const QWidget& section, const QString& name)
    {
        return child<QWidget>(section, name)->isVisibleTo(&section);
    }
    static QString text(const QWidget& section, const QString& name) { return child(section, name)->text(); }
};

TEST_F(JobResponseSectionTest, WithoutAnAnswerACardSaysWhatTheTaskWaitsFor)
{
    const QUuid asking = addJob(JobStatus::approval);
    runtime::status(*store).inputRequests.set({{asking, {AgentInputRequest{newID(), u"Which one?"_s, {}, {}}}}});
    const QUuid missing = newID();
    const struct {
        const char* name;
        JobStatus status;
        std::function<void(Job&)> edit;
        const char* header;
        const char* title;
        bool spinner;
    } cases[] = {
        {"queued", JobStatus::queued, {}, "Progress", "Waiting to start", false},
        {"running", JobStatus::running, {}, "Progress", "Dana is working on this task", true},
        {"running, agent gone", JobStatus::running, [&](Job& job) { job.deskID = missing; }, "Progress",
         "Agent is working on this task", true},
        {"approval", JobStatus::approval, {}, "Progress", "Waiting for your approval", false},
        {"done", JobStatus::done, {}, "Response", "Task completed", false},
        {"blocked", JobStatus::blocked, {}, "Progress", "This task needs attention", false},
        {"failed", JobStatus::failed, {}, "Progress", "The task could not be completed", false},
        {"stopped", JobStatus::stopped, {}, "Progress", "This run was interrupted", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobResponseSection section(*store, job(addJob(c.status, c.edit)));
        EXPECT_EQ(text(section, u"responseTitle"_s), QString::fromUtf8(c.header));
        EXPECT_TRUE(shown(section, u"responseStatus"_s));
        EXPECT_FALSE(shown(section, u"jobOutput"_s));
        EXPECT_FALSE(shown(section, u"copyResponse"_s));
        EXPECT_EQ(text(section, u"emptyResponseTitle"_s), QString::fromUtf8(c.title));
        EXPECT_EQ(shown(section, u"responseWorking"_s), c.spinner);
        EXPECT_EQ(shown(section, u"responseStatusSymbol"_s), !c.spinner);
        EXPECT_FALSE(shown(section, u"responseActivity"_s)) << "no activity, no second line";
    }

    JobResponseSection waiting(*store, job(asking));
    EXPECT_EQ(text(waiting, u"emptyResponseTitle"_s), u"Waiting for your answer"_s);
}

TEST_F(JobResponseSectionTest, TheCardTurnsIntoTheAnswerWhenTextArrives)
{
    const QUuid id = addJob(JobStatus::running, [](Job& job) { job.activity = u"Reading the price list"_s; });
    JobResponseSection section(*store, job(id));
    EXPECT_TRUE(shown(section, u"responseActivity"_s));
    EXPECT_EQ(text(section, u"responseActivity"_s), u"Reading the price list"_s);

    store->editTaskStampingCompletion(id, [](Job& job) { job.text = u" "_s; });
    section.refresh(job(id));
    EXPECT_FALSE(shown(section, u"responseStatus"_s)) << "white space is an answer too";
    EXPECT_TRUE(shown(section, u"jobOutput"_s));
    EXPECT_TRUE(shown(section, u"copyResponse"_s));
    EXPECT_EQ(text(section, u"responseTitle"_s), u"Progress"_s);

    store->editTaskStampingCompletion(id, [](Job& job) {
        job.text = u"## Findings\n\nTwo prices changed."_s;
        job.status = JobStatus::done;
    });
    section.refresh(job(id));
    EXPECT_EQ(section.answer()->text(), u"## Findings\n\nTwo prices changed."_s);
    EXPECT_EQ(text(section, u"responseTitle"_s), u"Response"_s);
}

TEST_F(JobResponseSectionTest, CopyPutsTheWholeAnswerOnTheClipboardAndSaysSoForTwoSecondsAfterEachClick)
{
    ManualBootTimers timers;
    const QString answer = u"**Done.** The list is in `prices.csv`.\n"_s;
    JobResponseSection section(*store, job(addJob(JobStatus::done, [&](Job& job) { job.text = answer; })));
    OfficeQuietButton* copy = section.copyButton();
    EXPECT_EQ(copy->accessibleName(), u"Copy response"_s);
    EXPECT_EQ(copy->text(), u"Copy"_s);
    EXPECT_EQ(copy->symbol(), u"doc.on.doc"_s);
    QGuiApplication::clipboard()->setText(u"something else"_s);

    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), answer);
    EXPECT_TRUE(section.copied());
    EXPECT_EQ(copy->text(), u"Copied"_s);
    EXPECT_EQ(copy->symbol(), u"checkmark"_s);
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{2000ms});

    EXPECT_EQ(timers.fire(), 1);
    EXPECT_FALSE(section.copied());
    EXPECT_EQ(copy->text(), u"Copy"_s);
    EXPECT_EQ(copy->symbol(), u"doc.on.doc"_s);

    // A second click within the two seconds starts its own reset; the first one still ends the
    // feedback two seconds after its own click.
    copy->click();
    copy->click();
    EXPECT_EQ(timers.armed(), (QList<std::chrono::milliseconds>{2000ms, 2000ms}));
    EXPECT_EQ(timers.fire(), 2);
    EXPECT_FALSE(section.copied());
}

TEST_F(JobResponseSectionTest, ALocalFileInTheAnswerAsksForItsPreview)
{
    const QString path = u"/srv/reports/prices.csv"_s;
    JobResponseSection section(*store, job(addJob(JobStatus::done, [&](Job& job) {
        job.text = u"The list: [prices](%1)"_s.arg(QUrl::fromLocalFile(path).toString());
    })));
    QList<ResultAttachment> previews;
    QObject::connect(&section, &JobResponseSection::previewRequested,
                     [&](const ResultAttachment& attachment) { previews.append(attachment); });

    section.answer()->openLink(QUrl::fromLocalFile(path));

    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews.first().location, path);
}

TEST_F(JobResponseSectionTest, RetryWithFreshContextRequeuesTheTaskInANewConversation)
{
    const QUuid codex = addCodexAgent();
    const QUuid id = addJob(JobStatus::blocked, [&](Job& job) {
        job.deskID = codex;
        job.activity = u"Paused at the token-per-minute limit."_s;
    });
    FreshContextRecovery recovery(*store, job(id));
    EXPECT_EQ(recovery.retryButton()->text(), u"Retry with fresh context"_s);
    EXPECT_EQ(recovery.retryButton()->objectName(), u"retryWithFreshContext"_s);

    recovery.retryButton()->click();

    EXPECT_EQ(job(id).status, JobStatus::queued);
    EXPECT_TRUE(job(id).freshContextRecap.has_value());
    EXPECT_FALSE(store->desk(codex)->sessionID.has_value()) << "the agent's conversation is dropped";
}

} // namespace
} // namespace lnh
