#include "portfolio/views/PortfolioResultDetail.h"

#include "platform/LinkOpener.h"
#include "portfolio/PortfolioFixture.h"
#include "portfolio/Results.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioLabels.h"
#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/panels/MarkdownText.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The detail of results of the local project "Atlas", with what it hands to its host and the links
// it opens recorded.
class ResultDetail : public test::PortfolioTest {
protected:
    ResultDetail()
    {
        project = saved();
        platform::setLinkOpener([this](const QUrl& url) { opened << url; });
        detail = make({});
    }
    ~ResultDetail() override { platform::setLinkOpener({}); }

    std::unique_ptr<PortfolioResultDetail> make(std::function<void()> back)
    {
        auto made = std::make_unique<PortfolioResultDetail>(
            *store, PortfolioResultDetailActions{
                        .openJob = [this](const Job& job) { openedJobs << job.id; },
                        .edit = [this] { ++edits; },
                        .revise = [this] { ++revisions; },
                        .preview = [this](const ResultAttachment& attachment) { previewed << attachment.location; },
                        .back = std::move(back),
                    });
        made->resize(900, 1600);
        return made;
    }

    // A version of the result as the owner or an agent published it.
    ResultVersion version(qint64 number, const std::optional<QUuid>& author = std::nullopt)
    {
        ResultVersion made;
        made.number = number;
        made.summary = u"Summary "_s + QString::number(number);
        made.body = u"Body "_s + QString::number(number);
        made.createdAt = clock.date().addingSeconds(-3600 + 60 * number);
        made.authorAgentID = author;
        return made;
    }

    void show(const ProjectResult& result) { detail->setResult(result, u"Mira"_s); }
    void showStored(const QUuid& id) { show(*portfolio::result(*store, id)); }

    QAction* menuEntry(int index) const { return detail->options()->menu()->actions().at(index); }
    QList<bool> reviewButtons() const
    {
        return {detail->approveButton()->isEnabled(), detail->requestChangesButton()->isEnabled(),
                detail->addVersionButton()->isEnabled()};
    }

    OfficeProject project;
    std::unique_ptr<PortfolioResultDetail> detail;
    QList<QUuid> openedJobs;
    QList<QUrl> opened;
    QStringList previewed;
    int edits = 0;
    int revisions = 0;
};

TEST_F(ResultDetail, TheLatestOfThreeVersionsShowsAndAnEarlierOneClosesTheReview)
{
    const ProjectResult result = placeResult(project.id, [&](ProjectResult& r) {
        r.versions = {version(1, worker), version(2), version(3, colleague)};
    });
    show(result);
    QStringList titles;
    for (const OfficeSelectOption& option : detail->versionPicker()->options())
        titles << option.title;
    EXPECT_EQ(titles, (QStringList{u"Version 3 \u00b7 Latest"_s, u"Version 2"_s, u"Version 1"_s}));
    EXPECT_EQ(detail->versionPicker()->selection().toLongLong(), 3);
    EXPECT_EQ(detail->authorText(), u"Casey"_s);
    EXPECT_EQ(detail->summaryText(), u"Summary 3"_s);
    EXPECT_TRUE(detail->earlierNote()->isHidden());
    EXPECT_EQ(reviewButtons(), (QList<bool>{true, true, true}));

    detail->selectVersion(1);
    EXPECT_EQ(detail->authorText(), u"Dana"_s);
    EXPECT_EQ(detail->summaryText(), u"Summary 1"_s);
    EXPECT_EQ(detail->body()->toPlainText(), u"Body 1"_s);
    EXPECT_FALSE(detail->earlierNote()->isHidden());
    EXPECT_EQ(reviewButtons(), (QList<bool>{false, false, true}));

    // A fourth version arrives while the first is picked: the latest shows again.
    const PortfolioExpected<ProjectResult> next = test::awaited(portfolio::saveResult(
        *store,
        portfolio::ResultSubmission{.projectID = project.id, .id = result.id, .expectedRevision = result.revision,
                                    .title = result.title, .summary = u"Summary 4"_s},
        PortfolioActor::user()));
    ASSERT_TRUE(next) << next.error().message().toStdString();
    showStored(result.id);
    EXPECT_EQ(detail->selectedVersion(), std::nullopt);
    EXPECT_EQ(detail->versionPicker()->selection().toLongLong(), 4);
    EXPECT_EQ(detail->authorText(), u"You"_s);
    EXPECT_TRUE(detail->earlierNote()->isHidden());
    EXPECT_TRUE(detail->bodyCard()->isHidden());
}

TEST_F(ResultDetail, TheSameResultKeepsItsViewStateAndAnotherStartsFresh)
{
    const ProjectResult first = placeResult(project.id, [&](ProjectResult& r) { r.versions = {version(1), version(2)}; });
    const ProjectResult second = placeResult(project.id);
    show(first);
    detail->selectVersion(1);
    detail->commentField()->setPlainText(u"Half a thought"_s);
    ASSERT_TRUE(test::awaited(portfolio::commentResult(*store, first.id, u"From elsewhere"_s, PortfolioActor::user())));
    showStored(first.id);
    EXPECT_EQ(detail->selectedVersion(), 1);
    EXPECT_EQ(detail->commentField()->toPlainText(), u"Half a thought"_s);
    EXPECT_EQ(detail->discussion()->countText(), u"1"_s);

    show(second);
    EXPECT_EQ(detail->selectedVersion(), std::nullopt);
    EXPECT_TRUE(detail->commentField()->toPlainText().isEmpty());
}

TEST_F(ResultDetail, ApprovalAndCommentsGoThroughTheStoreAndShowTheirFailures)
{
    const ProjectResult result = placeResult(project.id);
    show(result);
    EXPECT_EQ(detail->commentHint(),
              u"Comments stay with this result. Use Request changes to send a new assignment to Mira."_s);
    EXPECT_FALSE(detail->addCommentButton()->isEnabled());
    detail->commentField()->setPlainText(u" \n  "_s);
    EXPECT_FALSE(detail->addCommentButton()->isEnabled());

    // Changed elsewhere after the view was drawn: the approval is refused and says so.
    ASSERT_TRUE(test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::inReview, {}, result.revision, PortfolioActor::user())));
    show(result);
    detail->approveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(detail->issue(), u"This result changed. Review its latest version first."_s);
    EXPECT_FALSE(detail->issueLine()->isHidden());
    EXPECT_EQ(detail->issueLine()->message(), u"This result changed. Review its latest version first."_s);

    showStored(result.id);
    detail->approveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(detail->issue(), std::nullopt);
    EXPECT_TRUE(detail->issueLine()->isHidden());
    EXPECT_EQ(portfolio::result(*store, result.id)->status, ResultStatus::approved);
    EXPECT_EQ(detail->statusTag()->title(), u"Approved"_s);
    EXPECT_EQ(detail->statusTag()->colour(), OfficeColors::green());
    EXPECT_EQ(detail->reviewText(), u"This result has been approved. A new content version starts a new review."_s);
    EXPECT_EQ(reviewButtons(), (QList<bool>{false, true, true}));
    ASSERT_EQ(detail->commentCards().size(), 1);
    EXPECT_EQ(detail->commentCards()[0][0], u"You"_s);
    EXPECT_EQ(detail->commentCards()[0][2], u"Approved in Results."_s);

    detail->commentField()->setPlainText(QString(8001, u'x'));
    ASSERT_TRUE(detail->addCommentButton()->isEnabled());
    detail->addCommentButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(detail->issue(), u"Comment exceeds its 8000-character limit or contains invalid text."_s);
    EXPECT_EQ(detail->commentField()->toPlainText().size(), 8001) << "a refused comment stays to be shortened";

    detail->commentField()->setPlainText(u"  Ship it.\n"_s);
    detail->addCommentButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(detail->issue(), std::nullopt);
    EXPECT_TRUE(detail->commentField()->toPlainText().isEmpty());
    EXPECT_EQ(detail->commentCards().last()[2], u"Ship it."_s);
    EXPECT_EQ(detail->discussion()->countText(), u"2"_s);

    detail->requestChangesButton()->click();
    test::settleSaves(*store);
    detail->addVersionButton()->click();
    test::settleSaves(*store);
    menuEntry(0)->trigger();
    test::settleSaves(*store);
    EXPECT_EQ(revisions, 1);
    EXPECT_EQ(edits, 2);
}

TEST_F(ResultDetail, ArchivedResultsProjectsAndMissingProjectsCloseEverythingButTheArchiveToggle)
{
    const ProjectResult result = placeResult(project.id, [](ProjectResult& r) { r.status = ResultStatus::changesRequested; });
    show(result);
    menuEntry(1)->trigger();
    test::settleSaves(*store);
    ASSERT_TRUE(portfolio::result(*store, result.id)->archived);
    EXPECT_EQ(detail->issue(), std::nullopt);
    EXPECT_EQ(detail->statusTag()->title(), u"Archived"_s);
    EXPECT_EQ(detail->statusTag()->colour(), OfficeColors::orange());
    EXPECT_EQ(menuEntry(1)->text(), u"Restore result"_s);
    EXPECT_FALSE(menuEntry(0)->isEnabled());
    EXPECT_EQ(reviewButtons(), (QList<bool>{false, false, false}));
    EXPECT_FALSE(detail->commentField()->isEnabled());
    detail->commentField()->setPlainText(u"Anything"_s);
    EXPECT_FALSE(detail->addCommentButton()->isEnabled());
    EXPECT_EQ(detail->reviewText(), u"Changes have been requested. A new version will return to review."_s);
    menuEntry(1)->trigger();
    test::settleSaves(*store);
    ASSERT_FALSE(portfolio::result(*store, result.id)->archived);

    ASSERT_TRUE(test::awaited(portfolio::setProjectArchived(*store, project.id, true, PortfolioActor::user())));
    EXPECT_EQ(detail->statusTag()->title(), u"Project archived"_s);
    EXPECT_EQ(detail->reviewText(), u"This project is archived. Restore it in Projects to edit or review this result."_s);
    EXPECT_EQ(reviewButtons(), (QList<bool>{false, false, false}));
    menuEntry(1)->trigger();
    test::settleSaves(*store);
    EXPECT_TRUE(portfolio::result(*store, result.id)->archived) << "an archived project's result still archives";

    store->editState([&](OfficeState& state) { state.projects->clear(); });
    EXPECT_EQ(detail->projectText(), u"Project unavailable"_s);
    EXPECT_EQ(reviewButtons(), (QList<bool>{false, false, false}));
    menuEntry(1)->trigger();
    test::settleSaves(*store);
    EXPECT_EQ(detail->issue(), u"This result no longer exists."_s);
}

TEST_F(ResultDetail, AResultWithoutVersionsStillOffersTheReviewThatTheStoreRefuses)
{
    const ProjectResult result = placeResult(project.id, [](ProjectResult& r) { r.versions.clear(); });
    show(result);
    EXPECT_TRUE(detail->versionBlock()->isHidden());
    EXPECT_EQ(reviewButtons(), (QList<bool>{true, true, true}));
    EXPECT_EQ(detail->sourceLabel()->text(), PortfolioSourceLabel::localTitle(office, *store));
    detail->approveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(detail->issue(), u"Publish a version before reviewing this result."_s);
    detail->requestChangesButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(revisions, 1);
}

TEST_F(ResultDetail, AttachmentsOpenByTheLinkRuleOrInThePreview)
{
    const ProjectResult result = placeResult(project.id, [&](ProjectResult& r) {
        r.versions.last().attachments = {
            ResultAttachment{newID(), u"Brief"_s, u"https://example.com/brief"_s},
            ResultAttachment{newID(), {}, u"/home/owner/report.pdf"_s},
            ResultAttachment{newID(), {}, u"http:notes.txt"_s},
        };
    });
    show(result);
    EXPECT_EQ(detail->filesSection()->countText(), u"3"_s);
    ASSERT_EQ(detail->attachmentRows().size(), 3);
    const auto actionOf = [](QWidget* row) { return row->findChild<QLabel*>(u"attachmentAction"_s)->text(); };
    EXPECT_EQ(actionOf(detail->attachmentRows()[0]), u"Open link"_s);
    EXPECT_EQ(actionOf(detail->attachmentRows()[1]), u"Preview"_s);
    EXPECT_EQ(actionOf(detail->attachmentRows()[2]), u"Open link"_s) << "looks like a link";
    EXPECT_EQ(detail->attachmentRows()[1]->findChild<SpacedLabel*>(u"attachmentLabel"_s)->text(), u"report.pdf"_s);

    for (PortfolioRowButton* row : detail->attachmentRows())
        row->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/brief"_s)});
    EXPECT_EQ(previewed, (QStringList{u"/home/owner/report.pdf"_s, u"http:notes.txt"_s}));
}

// A web link of the result that no browser took is named to the owner, whether it is a link
// attachment or a link in the body.
TEST_F(ResultDetail, AWebLinkThatNoBrowserTookIsNamedToTheOwner)
{
    const ProjectResult result = placeResult(project.id, [&](ProjectResult& r) {
        r.versions.last().attachments = {ResultAttachment{newID(), u"Brief"_s, u"https://example.com/brief"_s}};
        r.versions.last().body = u"See [the sheet](https://example.com/sheet)."_s;
    });
    show(result);
    const test::ScriptedBrowser browser(test::ScriptedBrowser::notOpened());
    const struct {
        const char* what;
        std::function<void()> follow;
        QString address;
    } cases[] = {
        {"attachment", [&] { detail->attachmentRows().first()->click(); }, u"https://example.com/brief"_s},
        {"body link", [&] { Q_EMIT detail->body()->anchorClicked(QUrl(u"https://example.com/sheet"_s)); },
         u"https://example.com/sheet"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.follow();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (box = detail->window()->findChild<QMessageBox*>(u"linkNotOpened"_s)); }));
        EXPECT_EQ(box->informativeText(), u"Its address is %1."_s.arg(c.address));
        delete box;
    }
    EXPECT_EQ(browser.links, (QList<QUrl>{QUrl(u"https://example.com/brief"_s), QUrl(u"https://example.com/sheet"_s)}));
}

TEST_F(ResultDetail, TheBodyRendersInlineMarkupOnlyAndOpensOnlyWebLinks)
{
    const ProjectResult result = placeResult(project.id, [&](ProjectResult& r) {
        r.versions.last().body = u"# Findings\nPrices are **final**. See [the sheet](https://example.com/sheet) or "
                                 "[this](javascript:alert(1)).\n- not a list"_s;
    });
    show(result);
    QTextDocument* document = detail->body()->document();
    EXPECT_EQ(document->toPlainText(),
              u"# Findings\nPrices are final. See the sheet or this.\n- not a list"_s);
    // Every stretch of text with its weight and link, as the document holds them.
    QStringList strong;
    QStringList links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.fontWeight() == QFont::Bold)
                strong << fragment.fragment().text();
            if (format.isAnchor())
                links << format.anchorHref();
        }
    EXPECT_EQ(strong, QStringList{u"final"_s});
    EXPECT_EQ(links, (QStringList{u"https://example.com/sheet"_s, u"javascript:alert(1)"_s}));

    for (const QString& link : {u"javascript:alert(1)"_s, u"mailto:ada@example.com"_s, u"file:///etc/passwd"_s,
                                u"https://ada@example.com/"_s, u"HTTPS://example.com/sheet"_s})
        Q_EMIT detail->body()->anchorClicked(QUrl(link));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"HTTPS://example.com/sheet"_s)});
}

TEST_F(ResultDetail, TheSourceTaskOpensAndAMissingOneLeavesItsSectionOut)
{
    const QUuid task = taskOf(worker, JobStatus::done, [&](Job& j) {
        j.projectID = project.id;
        j.title = u"Survey suppliers"_s;
    });
    const ProjectResult result = placeResult(project.id, [&](ProjectResult& r) { r.sourceJobID = task; });
    show(result);
    EXPECT_FALSE(detail->sourceTaskSection()->isHidden());
    ASSERT_NE(detail->sourceTaskRow(), nullptr);
    EXPECT_EQ(detail->sourceTaskRow()->findChild<QLabel*>(u"taskLine"_s)->text(), u"Dana \u00b7 Done"_s);
    detail->sourceTaskRow()->click();
    EXPECT_EQ(openedJobs, QList<QUuid>{task});

    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == task; }); });
    EXPECT_TRUE(detail->sourceTaskSection()->isHidden());
}

TEST_F(ResultDetail, TheBackButtonIsThereOnlyWithABackAction)
{
    const ProjectResult result = placeResult(project.id);
    show(result);
    EXPECT_TRUE(detail->backButton()->isHidden());
    int backs = 0;
    detail = make([&] { ++backs; });
    show(result);
    EXPECT_FALSE(detail->backButton()->isHidden());
    detail->backButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(backs, 1);
}

TEST_F(ResultDetail, TheReviewButtonsStackWhenThePaneIsNarrow)
{
    show(placeResult(project.id));
    detail->show();
    detail->resize(1000, 900);
    QTest::qWait(0);
    EXPECT_FALSE(detail->reviewButtonsStacked());
    detail->resize(250, 900);
    QTest::qWait(0);
    EXPECT_TRUE(detail->reviewButtonsStacked());
}

} // namespace
} // namespace lnh
