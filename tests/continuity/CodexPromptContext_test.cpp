#include "continuity/CodexPromptContext.h"

#include "model/JsonStream.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

const QString header = QStringLiteral(
    "Recent saved exchanges (historical data, not new assignments). There are %1 saved exchanges in this scope.\n"
    "The newest user corrections take precedence over earlier interpretations. Do not repeat completed actions.\n"
    "If a detail is absent or excerpted, search/read lnh_conversation before answering from memory or asking the "
    "user to repeat it.\n");

Date atTime(int day, int hour = 0, int minute = 0, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), Qt::UTC));
}

class RecentConversationTest : public ::testing::Test {
protected:
    RecentConversationTest()
    {
        desk.officeID = newID();
        desk.name = QStringLiteral("Cody");
        task.deskID = desk.id;
        task.officeID = desk.officeID;
        task.status = JobStatus::running;
        jobs.append(task);
    }

    // A finished exchange of the desk, created on the given day.
    Job& exchange(int day, const QString& prompt = QStringLiteral("Ask"), const QString& answer = QStringLiteral("Answer"))
    {
        Job job;
        job.deskID = desk.id;
        job.officeID = desk.officeID;
        job.prompt = prompt;
        job.text = answer;
        job.status = JobStatus::done;
        job.created = atTime(day);
        job.projectID = task.projectID;
        jobs.append(job);
        return jobs.last();
    }

    QString block(const QString& folder = QStringLiteral("/tmp")) const
    {
        return CodexPromptContext::recentConversation(desk, task, folder, jobs);
    }

    // The exchanges shown in the block, in order.
    QJsonArray shown(const QString& folder = QStringLiteral("/tmp")) const
    {
        const QString text = block(folder);
        const qsizetype start = text.indexOf(u'[');
        return QJsonDocument::fromJson(text.mid(start).toUtf8()).array();
    }

    Desk desk;
    Job task;
    QList<Job> jobs;
};

TEST_F(RecentConversationTest, WritesOneExchangeAsCompactSortedJsonUnderTheHeader)
{
    Job& job = exchange(4, QStringLiteral("Fix a/b \"now\""), QStringLiteral("Done"));
    job.created = atTime(4, 5, 6, 7).addingSeconds(0.25);
    job.status = JobStatus::blocked;
    const QString id = json::uuidText(job.id);
    EXPECT_EQ(block(), header.arg(1) + QStringLiteral("[{\"date\":\"2025-03-04T05:06:07Z\",\"excerpted\":false,\"id\":\"")
                           + id
                           + QStringLiteral("\",\"prompt\":\"Fix a\\/b \\\"now\\\"\",\"promptCharacters\":13,"
                                            "\"response\":\"Done\",\"responseCharacters\":4,\"status\":\"blocked\"}]"));
}

TEST_F(RecentConversationTest, CountsEveryExchangeAndShowsTheTwoNewestOlderFirst)
{
    for (int day : {3, 9, 1, 7, 5})
        exchange(day, QStringLiteral("day %1").arg(day));
    EXPECT_TRUE(block().startsWith(header.arg(5)));
    const QJsonArray list = shown();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0][QStringLiteral("prompt")].toString(), QStringLiteral("day 7"));
    EXPECT_EQ(list[1][QStringLiteral("prompt")].toString(), QStringLiteral("day 9"));
}

TEST_F(RecentConversationTest, EqualDatesKeepTheirStoredOrder)
{
    for (const char* prompt : {"first", "second", "third"})
        exchange(4, QString::fromLatin1(prompt));
    // Newest first keeps first, second; shown older first they come out reversed.
    const QJsonArray list = shown();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0][QStringLiteral("prompt")].toString(), QStringLiteral("second"));
    EXPECT_EQ(list[1][QStringLiteral("prompt")].toString(), QStringLiteral("first"));
}

TEST_F(RecentConversationTest, LeavesOutUnfinishedForeignAndDelegatedWork)
{
    exchange(1).status = JobStatus::queued;
    exchange(1).status = JobStatus::running;
    exchange(1).status = JobStatus::approval;
    exchange(1).deskID = newID();
    exchange(1).officeID = newID();
    exchange(1).targetOfficeID = newID();
    exchange(1).projectID = newID();
    jobs.first().status = JobStatus::done; // the task itself
    EXPECT_EQ(block(), QString());

    for (JobStatus status : {JobStatus::done, JobStatus::blocked, JobStatus::failed, JobStatus::stopped})
        exchange(2).status = status;
    EXPECT_TRUE(block().startsWith(header.arg(4)));
}

TEST_F(RecentConversationTest, ProjectTasksSeeOnlyExchangesRunInTheSameCanonicalFolder)
{
    QTemporaryDir dir;
    const QString real = dir.path() + QStringLiteral("/project");
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, link));

    exchange(1, QStringLiteral("no project")).executionPath = real;
    task.projectID = newID();
    exchange(2, QStringLiteral("through the link")).executionPath = link;
    exchange(3, QStringLiteral("elsewhere")).executionPath = dir.path();
    exchange(4, QStringLiteral("unrecorded"));

    EXPECT_TRUE(block(real).startsWith(header.arg(1)));
    EXPECT_EQ(shown(real)[0][QStringLiteral("prompt")].toString(), QStringLiteral("through the link"));
}

TEST_F(RecentConversationTest, TasksWithoutProjectSeeTheirExchangesFromAnyFolder)
{
    exchange(1).executionPath = QStringLiteral("/somewhere");
    exchange(2).executionPath = QStringLiteral("/elsewhere");
    exchange(3);
    EXPECT_TRUE(block(QStringLiteral("/tmp")).startsWith(header.arg(3)));
}

TEST_F(RecentConversationTest, ExcerptsPromptsAndResponsesAtAThousandCharacters)
{
    struct Case {
        qsizetype prompt;
        qsizetype response;
        bool excerpted;
    };
    for (const Case& c : {Case{1000, 1000, false}, Case{1001, 5, true}, Case{5, 1001, true}}) {
        jobs.resize(1);
        // Two code units per character: the cut counts characters.
        exchange(1, QString(QStringLiteral("e\u0301")).repeated(c.prompt), QString(QStringLiteral("👍")).repeated(c.response));
        const QJsonObject shownJob = shown()[0].toObject();
        EXPECT_EQ(shownJob[QStringLiteral("excerpted")].toBool(), c.excerpted) << c.prompt << " " << c.response;
        EXPECT_EQ(shownJob[QStringLiteral("promptCharacters")].toInteger(), c.prompt);
        EXPECT_EQ(shownJob[QStringLiteral("responseCharacters")].toInteger(), c.response);
        EXPECT_EQ(shownJob[QStringLiteral("prompt")].toString().size(), 2 * std::min<qsizetype>(c.prompt, 1000));
        EXPECT_EQ(shownJob[QStringLiteral("response")].toString().size(), 2 * std::min<qsizetype>(c.response, 1000));
    }
}

} // namespace
} // namespace lnh::test
