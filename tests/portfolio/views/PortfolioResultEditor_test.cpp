#include "portfolio/views/PortfolioResultEditor.h"

#include "PortfolioEditorFixture.h"
#include "portfolio/Results.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString linkRefused = u"Enter an HTTP or HTTPS link without embedded credentials."_s;

class PortfolioResultEditorTest : public test::PortfolioEditorTest {
protected:
    PortfolioResultEditorTest()
    {
        atlas = saved();
        harbour = saved([&](OfficeProject& p) {
            p.name = u"Harbour survey"_s;
            p.remoteOfficeID = gateway;
        });
    }

    // The sheet as the workspace opens it: the unarchived projects of the office, the result's
    // project or the one asked for.
    PortfolioResultEditor& open(const std::optional<ProjectResult>& original, const QUuid& projectID = {})
    {
        QList<OfficeProject> projects;
        for (const OfficeProject& project : store->state().projects.value_or(QList<OfficeProject>{})) {
            if (!project.archived)
                projects.append(project);
        }
        sheet = std::make_unique<PortfolioResultEditor>(
            *store, original, projects, projectID.isNull() ? atlas.id : projectID,
            [this](const ProjectResult& stored) { heard.append(stored); }, [this] { ++closed; });
        sheet->setChooseFiles([this] {
            QStringList next = choices.empty() ? QStringList() : choices.front();
            if (!choices.empty())
                choices.pop_front();
            return next;
        });
        sheet->show();
        return *sheet;
    }

    // A result of Atlas saved by the owner, with one version and the given attachments.
    ProjectResult savedResult(const QList<ResultAttachment>& attachments = {})
    {
        portfolio::ResultSubmission submission;
        submission.projectID = atlas.id;
        submission.title = u"Survey"_s;
        submission.summary = u"First pass"_s;
        submission.body = u"All **ten** sites."_s;
        submission.attachments = attachments;
        submission.sourceJobID = taskOf(worker, JobStatus::done);
        const PortfolioExpected<ProjectResult> stored = test::awaited(portfolio::saveResult(*store, submission, PortfolioActor::user()));
        EXPECT_TRUE(stored);
        return stored ? *stored : ProjectResult{};
    }

    ProjectResult storedResult(const QUuid& id) const { return *portfolio::result(*store, id); }

    static QStringList locations(const QList<ResultAttachment>& attachments)
    {
        QStringList shown;
        for (const ResultAttachment& attachment : attachments)
            shown.append(attachment.location);
        return shown;
    }

    OfficeProject atlas;
    OfficeProject harbour;
    std::unique_ptr<PortfolioResultEditor> sheet;
    std::deque<QStringList> choices;
    QList<ProjectResult> heard;
    int closed = 0;
};

TEST_F(PortfolioResultEditorTest, ANewResultAndANewVersionAreEachOneSaveAsTheOwner)
{
    const ProjectResult original = savedResult({ResultAttachment{newID(), u"Plan"_s, u"/work/plan.pdf"_s}});
    const struct {
        const char* mode;
        std::optional<ProjectResult> original;
        QString title;
        QString subtitle;
        QString button;
        bool projectChoosable;
        qint64 revision;
        qint64 versionNumber;
    } cases[] = {
        {"new result", std::nullopt, u"Add result"_s, u"Save an outcome with its project and supporting files."_s,
         u"Save result"_s, true, 1, 1},
        {"new version", original, u"Add a version"_s, u"Earlier versions and their discussion remain available."_s,
         u"Save version"_s, false, original.revision + 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        heard.clear();
        clock.advance(60);
        PortfolioResultEditor& editor = open(c.original);
        EXPECT_EQ(editor.shell()->title(), c.title);
        EXPECT_EQ(editor.shell()->subtitle(), c.subtitle);
        EXPECT_EQ(editor.saveButton()->text(), c.button);
        EXPECT_EQ(editor.projectSelect()->isEnabled(), c.projectChoosable);
        EXPECT_EQ(editor.projectSelect()->currentText(), u"Atlas"_s);

        type(editor.titleField(), u" Site survey "_s);
        editor.summaryEditor()->editor()->setPlainText(u"Ten sites, two need a second visit."_s);
        editor.saveButton()->click();
        test::settleSaves(*store);

        ASSERT_EQ(heard.size(), 1);
        const ProjectResult& stored = heard.first();
        EXPECT_EQ(stored, storedResult(stored.id));
        if (c.original) {
            EXPECT_EQ(stored.id, c.original->id);
        }
        EXPECT_EQ(stored.title, u"Site survey"_s);
        EXPECT_EQ(stored.status, ResultStatus::inReview);
        EXPECT_EQ(stored.revision, c.revision);
        ASSERT_EQ(stored.versions.size(), c.versionNumber);
        const ResultVersion& latest = stored.versions.last();
        EXPECT_EQ(latest.number, c.versionNumber);
        EXPECT_EQ(latest.summary, u"Ten sites, two need a second visit."_s);
        EXPECT_EQ(latest.authorAgentID, std::nullopt) << "the owner wrote it";
        EXPECT_EQ(latest.createdAt, clock.date());
        // A new version keeps the report, the references and the source task of the one before.
        EXPECT_EQ(latest.body, c.original ? original.versions.last().body : QString());
        EXPECT_EQ(latest.attachments, c.original ? original.versions.last().attachments : QList<ResultAttachment>{});
        EXPECT_EQ(latest.sourceJobID, c.original ? original.sourceJobID : std::nullopt);
        EXPECT_EQ(closed, 0) << "the opener closes the sheet";
    }
}

TEST_F(PortfolioResultEditorTest, AVersionOpenedAndSavedUnchangedWritesNothingButCountsAsSaved)
{
    const ProjectResult original = savedResult({ResultAttachment{newID(), QString(), u"https://example.com/map"_s}});
    PortfolioResultEditor& editor = open(original);
    EXPECT_EQ(editor.titleField()->text(), u"Survey"_s);
    EXPECT_EQ(editor.summaryEditor()->text(), u"First pass"_s);
    EXPECT_EQ(editor.reportEditor()->text(), u"All **ten** sites."_s);
    EXPECT_EQ(locations(editor.attachments()), QStringList{u"https://example.com/map"_s});
    ASSERT_EQ(editor.attachmentRows().size(), 1);

    editor.commit();
    test::settleSaves(*store);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first(), original);
    EXPECT_EQ(storedResult(original.id), original);
}

TEST_F(PortfolioResultEditorTest, AResultWithoutVersionsStartsEmptyAndAnotherThatMovedOnIsRefused)
{
    const ProjectResult bare = placeResult(atlas.id, [](ProjectResult& r) {
        r.versions.clear();
        r.title = u"Placeholder"_s;
    });
    PortfolioResultEditor& editor = open(bare);
    EXPECT_EQ(editor.titleField()->text(), u"Placeholder"_s);
    EXPECT_EQ(editor.summary(), QString());
    EXPECT_EQ(editor.bodyText(), QString());
    EXPECT_TRUE(editor.attachments().isEmpty());
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    // An agent revises the result while the owner writes.
    store->editState([&](OfficeState& state) { state.results->first().revision += 1; });
    editor.reportEditor()->editor()->setPlainText(u"Findings"_s);
    editor.commit();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"This result changed. Reload it before saving a new version."_s);
    EXPECT_TRUE(editor.issueLine()->isVisible());
    EXPECT_EQ(editor.bodyText(), u"Findings"_s);
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(PortfolioResultEditorTest, SavingNeedsATitleAndSomethingToSay)
{
    const struct {
        const char* draft;
        QString title;
        QString summary;
        QString body;
        QStringList files;
        bool enabled;
        QString answer; // what a save answers: "saved" or the portfolio's refusal
    } cases[] = {
        {"nothing", QString(), QString(), QString(), {}, false, QString()},
        {"a title of spaces", u"   "_s, u"Summary"_s, QString(), {}, false, QString()},
        {"a title alone", u"Survey"_s, QString(), QString(), {}, false, QString()},
        {"a summary of spaces", u"Survey"_s, u"   "_s, QString(), {}, true,
         u"Add a summary, text or an attachment before saving this result."_s},
        {"a report", u"Survey"_s, QString(), u"Findings"_s, {}, true, u"saved"_s},
        {"a file", u"Survey"_s, QString(), QString(), {u"/work/site.jpg"_s}, true, u"saved"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft);
        heard.clear();
        choices = {c.files};
        PortfolioResultEditor& editor = open(std::nullopt);
        type(editor.titleField(), c.title);
        editor.summaryEditor()->editor()->setPlainText(c.summary);
        editor.reportEditor()->editor()->setPlainText(c.body);
        editor.attachButton()->click();
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.enabled);
        if (!c.enabled)
            continue;
        editor.saveButton()->click();
        test::settleSaves(*store);
        EXPECT_EQ(heard.isEmpty() ? editor.issue().value_or(QString()) : u"saved"_s, c.answer);
    }
}

TEST_F(PortfolioResultEditorTest, AFileIsReferencedOnceHoweverOftenItIsChosen)
{
    const ProjectResult original = savedResult({ResultAttachment{newID(), QString(), u"/work/plan.pdf"_s}});
    choices = {{u"/work/a.txt"_s, u"/work/b.png"_s, u"/work/a.txt"_s}, {}, {u"/work/b.png"_s, u"/work/plan.pdf"_s}};
    PortfolioResultEditor& editor = open(original);
    EXPECT_EQ(editor.attachButton()->text(), u"Attach files\u2026"_s);
    for (int pass = 0; pass < 3; ++pass)
        editor.attachButton()->click();
    EXPECT_EQ(locations(editor.attachments()), (QStringList{u"/work/plan.pdf"_s, u"/work/a.txt"_s, u"/work/b.png"_s}));
    for (const ResultAttachment& attachment : editor.attachments().mid(1))
        EXPECT_TRUE(attachment.title.isEmpty());
    ASSERT_EQ(editor.attachmentRows().size(), 3);
    EXPECT_EQ(editor.attachmentRows().at(1)->findChild<QAbstractButton*>(u"removeAttachment"_s)->accessibleName(),
              u"Remove a.txt"_s);
}

TEST_F(PortfolioResultEditorTest, OnlyWebLinksWithAHostAndWithoutCredentialsAreAdded)
{
    const struct {
        QString typed;
        std::optional<QString> added; // none: refused
    } cases[] = {
        {u"  https://example.com/report  "_s, u"https://example.com/report"_s},
        {u"HTTP://Example.com/a"_s, u"HTTP://Example.com/a"_s},
        {u"HTTPS://example.com"_s, u"HTTPS://example.com"_s},
        {u"ftp://example.com/file"_s, std::nullopt},
        {u"https://"_s, std::nullopt},
        {u"https:///path-only"_s, std::nullopt},
        {u"example.com/report"_s, std::nullopt},
        {u"https://ada@example.com/"_s, std::nullopt},
        {u"https://ada:secret@example.com/"_s, std::nullopt},
        {u"https://:secret@example.com/"_s, std::nullopt},
        {u"javascript:alert(1)"_s, std::nullopt},
        {u"file:///etc/passwd"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        PortfolioResultEditor& editor = open(std::nullopt);
        type(editor.linkField(), c.typed);
        ASSERT_TRUE(editor.addLinkButton()->isEnabled());
        editor.addLinkButton()->click();
        if (c.added) {
            EXPECT_EQ(locations(editor.attachments()), QStringList{*c.added});
            EXPECT_EQ(editor.linkField()->text(), QString());
            EXPECT_FALSE(editor.issue());
        } else {
            EXPECT_TRUE(editor.attachments().isEmpty());
            EXPECT_EQ(editor.linkField()->text(), c.typed) << "a refused link stays to be corrected";
            EXPECT_EQ(editor.issue(), linkRefused);
            EXPECT_TRUE(editor.issueLine()->isVisible());
        }
    }
}

TEST_F(PortfolioResultEditorTest, ALinkAlreadyListedClearsTheFieldAndTheMessage)
{
    PortfolioResultEditor& editor = open(std::nullopt);
    type(editor.linkField(), u"   "_s);
    EXPECT_FALSE(editor.addLinkButton()->isEnabled());

    type(editor.linkField(), u"https://example.com/a"_s);
    editor.addLinkButton()->click();
    type(editor.linkField(), u"mailto:ada@example.com"_s);
    editor.addLinkButton()->click();
    EXPECT_EQ(editor.issue(), linkRefused);

    type(editor.linkField(), u"https://example.com/a "_s);
    editor.addLinkButton()->click();
    EXPECT_EQ(locations(editor.attachments()), QStringList{u"https://example.com/a"_s});
    EXPECT_EQ(editor.linkField()->text(), QString());
    EXPECT_FALSE(editor.issue());
    EXPECT_FALSE(editor.issueLine()->isVisible());
    EXPECT_FALSE(editor.addLinkButton()->isEnabled());
}

TEST_F(PortfolioResultEditorTest, RemovingAReferenceLeavesEarlierVersionsAlone)
{
    const ResultAttachment plan{newID(), QString(), u"/work/plan.pdf"_s};
    const ResultAttachment map{newID(), u"Map"_s, u"https://example.com/map"_s};
    const ProjectResult original = savedResult({plan, map});
    PortfolioResultEditor& editor = open(original);
    ASSERT_EQ(editor.attachmentRows().size(), 2);
    editor.attachmentRows().first()->findChild<QAbstractButton*>(u"removeAttachment"_s)->click();
    EXPECT_EQ(editor.attachments(), QList<ResultAttachment>{map});

    editor.commit();
    test::settleSaves(*store);
    ASSERT_EQ(heard.size(), 1);
    const ProjectResult stored = storedResult(original.id);
    ASSERT_EQ(stored.versions.size(), 2);
    EXPECT_EQ(stored.versions.first().attachments, (QList<ResultAttachment>{plan, map}));
    EXPECT_EQ(stored.versions.last().attachments, QList<ResultAttachment>{map});
}

TEST_F(PortfolioResultEditorTest, MoreThanTwentyReferencesAreListedButNotSaved)
{
    QStringList files;
    for (int index = 1; index <= 21; ++index)
        files.append(u"/work/photo-%1.jpg"_s.arg(index));
    choices = {files};
    PortfolioResultEditor& editor = open(std::nullopt);
    type(editor.titleField(), u"Photos"_s);
    editor.attachButton()->click();
    EXPECT_EQ(editor.attachments().size(), 21);
    editor.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"Use at most 20 distinct attachments."_s);
    EXPECT_TRUE(storedResults().isEmpty());
}

TEST_F(PortfolioResultEditorTest, TheChosenProjectDecidesTheOriginAndAnArchivedOneIsRefused)
{
    PortfolioResultEditor& editor = open(std::nullopt);
    EXPECT_EQ(titles(editor.projectSelect()), (QStringList{u"Atlas"_s, u"Harbour survey"_s}));
    EXPECT_EQ(editor.sourceLabel()->text(), u"Local · Studio"_s);
    choose(editor.projectSelect(), u"Harbour survey"_s);
    EXPECT_EQ(editor.projectID(), harbour.id);
    EXPECT_EQ(editor.sourceLabel()->text(), u"OpenClaw · Harbour"_s);

    // A result for a project archived since the request: no option matches, and the save says why.
    OfficeProject shelved = atlas;
    shelved.archived = true;
    ASSERT_TRUE(test::awaited(portfolio::saveProject(*store, shelved, PortfolioActor::user())));
    PortfolioResultEditor& late = open(std::nullopt, atlas.id);
    EXPECT_EQ(titles(late.projectSelect()), QStringList{u"Harbour survey"_s});
    EXPECT_EQ(late.projectSelect()->currentText(), u"Choose an option"_s);
    type(late.titleField(), u"Late"_s);
    late.reportEditor()->editor()->setPlainText(u"Text"_s);
    late.commit();
    EXPECT_EQ(late.issue(), u"Restore this project before adding or revising results."_s);
}

TEST_F(PortfolioResultEditorTest, CancelCloseAndEscapeAskTheOpenerToCloseWithoutSaving)
{
    PortfolioResultEditor& editor = open(std::nullopt);
    type(editor.titleField(), u"Unsaved"_s);
    editor.reportEditor()->editor()->setPlainText(u"Text"_s);
    // Return in a one-line field saves nothing here: only the button saves.
    QTest::keyClick(editor.titleField(), Qt::Key_Return);
    test::settleSaves(*store);
    editor.cancelButton()->click();
    editor.shell()->closeButton()->click();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_TRUE(storedResults().isEmpty());
}

} // namespace
} // namespace lnh
