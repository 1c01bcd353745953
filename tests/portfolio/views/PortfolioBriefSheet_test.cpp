#include "portfolio/views/PortfolioBriefSheet.h"

#include "PortfolioEditorFixture.h"
#include "portfolio/ProjectAssignments.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString briefNoDirector =
    u"Choose an active project and provide a title and assignment. The office needs an available Managing Director."_s;

class PortfolioBriefSheetTest : public test::PortfolioEditorTest {
protected:
    // The assignment brief for the project, sending as the workspace does.
    PortfolioBriefSheet& openAssignment(const OfficeProject& project)
    {
        sheet = std::make_unique<PortfolioBriefSheet>(
            u"Ask Mira"_s, project.name, u"What should the team deliver?"_s, u"Send assignment"_s,
            // What it reads of its captures it reads before it waits for the write.
            [this, project](const QString& brief) -> QCoro::Task<std::optional<QString>> {
                sent.append(brief);
                QCoro::Task<PortfolioExpected<Job>> queueing =
                    portfolio::enqueueProjectAssignment(*store, project.id, project.name, brief);
                const PortfolioExpected<Job> queued = co_await std::move(queueing);
                if (!queued)
                    co_return queued.error().message();
                co_return std::nullopt;
            },
            [this] { ++closed; });
        sheet->show();
        return *sheet;
    }

    static void write(PortfolioBriefSheet& brief, const QString& text)
    {
        brief.promptEditor()->editor()->setPlainText(text);
    }

    QList<Job> queuedFor(const QUuid& projectID) const
    {
        QList<Job> queued;
        for (const Job& job : store->state().jobs) {
            if (job.projectID == projectID)
                queued.append(job);
        }
        return queued;
    }

    std::unique_ptr<PortfolioBriefSheet> sheet;
    QStringList sent;
    int closed = 0;
};

TEST_F(PortfolioBriefSheetTest, TheBriefIsSentTrimmedOnlyWhenItSaysSomething)
{
    const OfficeProject project = saved();
    PortfolioBriefSheet& brief = openAssignment(project);
    EXPECT_EQ(brief.title(), u"Ask Mira"_s);
    EXPECT_EQ(brief.subtitle(), u"Atlas"_s);
    EXPECT_EQ(brief.sendButton()->text(), u"Send assignment"_s);
    EXPECT_EQ(brief.promptEditor()->editor()->accessibleName(), u"What should the team deliver?"_s);
    EXPECT_EQ(brief.width(), 560);

    for (const QString& blank : {QString(), u"   "_s, u"\n \t\n"_s}) {
        write(brief, blank);
        EXPECT_FALSE(brief.sendButton()->isEnabled()) << blank.toStdString();
    }
    write(brief, u"\n  Draft the spring catalogue.\n  "_s);
    ASSERT_TRUE(brief.sendButton()->isEnabled());
    QTest::mouseClick(brief.sendButton(), Qt::LeftButton);
    EXPECT_EQ(sent, QStringList{u"Draft the spring catalogue."_s});
    ASSERT_EQ(queuedFor(project.id).size(), 1);
    EXPECT_EQ(queuedFor(project.id).first().prompt, u"Draft the spring catalogue."_s);
    EXPECT_EQ(queuedFor(project.id).first().deskID, director);
    EXPECT_FALSE(brief.issue());
    EXPECT_FALSE(brief.issueLine()->isVisible());
    EXPECT_EQ(closed, 0) << "the opener closes the sheet";
}

TEST_F(PortfolioBriefSheetTest, ARefusedBriefStaysWithTheMessageAndTheNextAttemptSendsTheEditedText)
{
    const OfficeProject project = saved();
    store->editState([&](OfficeState& state) { state.desk(director)->archived = true; });
    PortfolioBriefSheet& brief = openAssignment(project);
    const int heightBefore = brief.height();
    write(brief, u"  Draft the spring catalogue.  "_s);
    brief.sendButton()->click();

    EXPECT_EQ(brief.issue(), briefNoDirector);
    EXPECT_TRUE(brief.issueLine()->isVisible());
    EXPECT_EQ(brief.issueLine()->message(), briefNoDirector);
    EXPECT_EQ(brief.prompt(), u"  Draft the spring catalogue.  "_s);
    EXPECT_EQ(brief.promptEditor()->text(), u"  Draft the spring catalogue.  "_s);
    EXPECT_GT(brief.height(), heightBefore) << "the sheet grows to show the message";
    EXPECT_TRUE(queuedFor(project.id).isEmpty());

    // The director is back; the edited brief goes, and the last message stays until the sheet closes.
    store->editState([&](OfficeState& state) { state.desk(director)->archived = false; });
    write(brief, u"Draft the summer catalogue.\n"_s);
    brief.sendButton()->click();
    EXPECT_EQ(sent, (QStringList{u"Draft the spring catalogue."_s, u"Draft the summer catalogue."_s}));
    ASSERT_EQ(queuedFor(project.id).size(), 1);
    EXPECT_EQ(brief.issue(), briefNoDirector);
}

TEST_F(PortfolioBriefSheetTest, CancelCloseAndEscapeAskTheOpenerToCloseWithoutSending)
{
    PortfolioBriefSheet& brief = openAssignment(saved());
    write(brief, u"Unsent"_s);
    brief.cancelButton()->click();
    QTest::mouseClick(brief.closeButton(), Qt::LeftButton, {}, QPoint(26, 26));
    QTest::keyClick(&brief, Qt::Key_Escape);
    // Return starts a new line rather than sending.
    brief.promptEditor()->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(brief.promptEditor()->editor(), Qt::Key_Return);
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(brief.prompt(), u"Unsent\n"_s);
}

} // namespace
} // namespace lnh
