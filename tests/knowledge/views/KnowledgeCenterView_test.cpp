#include "knowledge/views/KnowledgeCenterView.h"
#include "model/Job.h"

#include "knowledge/views/KnowledgeEditor.h"
#include "knowledge/views/KnowledgeParts.h"
#include "knowledge/views/KnowledgeRecordList.h"
#include "knowledge/views/KnowledgeViewFixture.h"
#include "support/HeldWrites.h"
#include "model/JsonStream.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/panels/JobMarkdownView.h"

#include "support/EventLoop.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class KnowledgeCenterTest : public test::KnowledgeViewTest {
protected:
    KnowledgeCenterView& open()
    {
        view = std::make_unique<KnowledgeCenterView>(homeOffice(), *store);
        view->resize(1000, 800);
        view->show();
        test::settleSaves(*store);
        return *view;
    }

    // Clicks the record's row in the list, as the owner does.
    void clickRow(const QUuid& id)
    {
        const QRect row = view->list()->rowRect(id);
        ASSERT_FALSE(row.isEmpty()) << "the record is not listed";
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, row.center());
    }

    bool detailShown() const { return view->detailPane()->isVisible(); }
    bool placeholderShown() const { return view->placeholder()->isVisible(); }
    QString issueShown() const { return view->issueLabel()->isVisible() ? view->issueLabel()->text() : QString(); }

    std::unique_ptr<KnowledgeCenterView> view;
};

TEST_F(KnowledgeCenterTest, AnOfficeWithoutRecordsSaysWhatBelongsHere)
{
    open();
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyTitleLabel()->text(), u"A memory worth keeping"_s);
    EXPECT_TRUE(placeholderShown());
    EXPECT_EQ(view->placeholder()->findChild<QLabel*>(u"placeholderText"_s)->text(),
              u"Select a record to read its context and source."_s);

    // Typing a search changes the wording, even a single space.
    QTest::keyClicks(view->searchField(), u" "_s);
    EXPECT_EQ(view->filters().query, u" "_s);
    EXPECT_EQ(view->emptyTitleLabel()->text(), u"No matching records"_s);
    EXPECT_EQ(view->emptyTextLabel()->text(), u"Try a project name, decision or word from the source."_s);
}

// On its own page the centre fills the page, and its list and record each scroll in themselves. In a
// page that scrolls, the record is as tall as its text and the list as tall as its rows, up to a
// limit past which it scrolls them.
TEST_F(KnowledgeCenterTest, WhatScrollsDependsOnWhereTheCentreStands)
{
    for (int i = 0; i < 3; ++i)
        put(u"Decision %1 about the archive"_s.arg(i));
    const auto rowsBottom = [&] {
        KnowledgeRecordModel* rows = view->list()->rows();
        return view->list()->visualRect(rows->index(rows->rowCount() - 1)).bottom();
    };
    open();
    EXPECT_NE(view->findChild<QScrollArea*>(u"detailScroll"_s), nullptr);
    EXPECT_GT(view->list()->height(), rowsBottom() + 100) << "the list takes the page's height";

    QScrollArea page;
    page.setWidgetResizable(true);
    page.resize(760, 400);
    view = std::make_unique<KnowledgeCenterView>(homeOffice(), *store, nullptr,
                                                 KnowledgeCenterView::Placement::scrollingPage);
    page.setWidget(view.get());
    page.show();
    test::settle();
    EXPECT_EQ(view->findChild<QScrollArea*>(u"detailScroll"_s), nullptr);
    EXPECT_GT(page.verticalScrollBar()->maximum(), 0) << "the page scrolls";
    EXPECT_FALSE(view->list()->verticalScrollBar()->isVisible());
    EXPECT_LE(rowsBottom(), view->list()->viewport()->height());

    // Many records: the list stops at its limit and scrolls them.
    for (int i = 3; i < 20; ++i)
        put(u"Decision %1 about the archive"_s.arg(i));
    test::settle();
    EXPECT_EQ(view->list()->height(), KnowledgeCenterView::listLimit);
    EXPECT_TRUE(view->list()->verticalScrollBar()->isVisible());
    (void)page.takeWidget();
}

// A task's streamed text shows nowhere in the centre, which leaves such a change alone; a record
// saved after it still shows.
TEST_F(KnowledgeCenterTest, AStreamedPieceOfATaskIsLeftAloneAndALaterRecordStillShows)
{
    const QUuid running = addJob(JobStatus::running);
    open();
    store->editTaskStampingCompletion(running, [](Job& job) { job.text = u"A streamed piece"_s; });
    test::settleSaves(*store);
    EXPECT_TRUE(view->emptyState()->isVisible());

    put(u"Eli's vendor list"_s);
    test::settleSaves(*store);
    ASSERT_TRUE(view->list()->isVisible());
    EXPECT_EQ(view->list()->rows()->rows().size(), 1);
}

TEST_F(KnowledgeCenterTest, ARowOpensItsRecordWithSourceAndReview)
{
    const KnowledgeRecord memory = put(u"Eli's vendor list"_s, [&](KnowledgeRecord& r) {
        r.agentID = colleague;
        r.remoteOfficeID = remote;
        r.kind = KnowledgeKind::handoff;
        r.revision = 2;
    });
    open();
    ASSERT_TRUE(view->list()->isVisible());
    ASSERT_EQ(view->list()->rows()->rows().size(), 1);
    EXPECT_EQ(view->list()->rows()->rows().first().source, u"Harbour gateway \u00B7 Office knowledge"_s);

    clickRow(memory.id);
    EXPECT_EQ(view->selected(), memory.id);
    ASSERT_TRUE(detailShown());
    EXPECT_EQ(view->detailPane()->findChild<KnowledgeKindTag*>()->text(), u"Handoff"_s);
    EXPECT_EQ(view->detailPane()->findChild<QLabel*>(u"detailTitle"_s)->text(), u"Eli's vendor list"_s);
    EXPECT_EQ(view->detailPane()->findChild<QLabel*>(u"privateText"_s)->text(), u"Eli \u00B7 private"_s);
    EXPECT_EQ(view->bodyView()->text(), memory.body);
    EXPECT_EQ(view->detailPane()->findChild<QLabel*>(u"sourceText"_s)->text(), u"No source recorded"_s);
    const QString updated = view->detailPane()->findChild<QLabel*>(u"updatedText"_s)->text();
    EXPECT_TRUE(updated.startsWith(u"Updated "_s)) << updated.toStdString();
    EXPECT_TRUE(updated.endsWith(u" \u00B7 Revision 2"_s)) << updated.toStdString();
    EXPECT_TRUE(view->reviewButton()->isVisible());
    // An active record is archived, not removed.
    EXPECT_EQ(view->archiveButton()->text(), u"Archive"_s);
    EXPECT_FALSE(view->removeButton()->isVisible());

    // The owner's review: one save as the owner with the review date now.
    view->reviewButton()->click();
    ASSERT_EQ(saves().size(), 1);
    EXPECT_EQ(saves().first().actor, PortfolioActor::user());
    EXPECT_EQ(saves().first().record.reviewedAt, clock.date());
    EXPECT_EQ(stored(memory.id).reviewedAt, clock.date());
    EXPECT_FALSE(view->reviewButton()->isVisible());
    const auto* reviewed = view->detailPane()->findChild<QLabel*>(u"reviewedText"_s);
    EXPECT_TRUE(reviewed->isVisible());
    EXPECT_TRUE(reviewed->text().startsWith(u"Reviewed by you "_s)) << reviewed->text().toStdString();
}

TEST_F(KnowledgeCenterTest, ArchivingHidesTheRecordUntilArchivedOnesAreShown)
{
    const KnowledgeRecord kept = put(u"Vendors"_s);
    open();
    clickRow(kept.id);
    view->archiveButton()->click();

    ASSERT_EQ(calls.size(), 1);
    KnowledgeRecord archived = kept;
    archived.archived = true;
    EXPECT_EQ(saves().first().record, archived) << "the stored record with the archive flag turned";
    EXPECT_TRUE(stored(kept.id).archived);
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_TRUE(placeholderShown());
    EXPECT_EQ(view->selected(), kept.id) << "the choice survives the filter";

    view->archivedBox()->click();
    EXPECT_EQ(view->records().size(), 1);
    ASSERT_TRUE(detailShown());
    EXPECT_EQ(view->archiveButton()->text(), u"Restore"_s);
    EXPECT_TRUE(view->removeButton()->isVisible());

    view->archiveButton()->click();
    EXPECT_FALSE(stored(kept.id).archived);
    EXPECT_EQ(stored(kept.id).revision, 3);
    EXPECT_TRUE(view->records().isEmpty()) << "with the box on only archived records are listed";
}

TEST_F(KnowledgeCenterTest, ArchivingARecordThatMovedOnSavesNothing)
{
    const KnowledgeRecord kept = put(u"Vendors"_s);
    open();
    view->select(kept.id);
    // An agent's revision is stored before the view has drawn it: the listed copy is the older one.
    store->blockSignals(true);
    store->editState([&](OfficeState& state) { state.knowledge->first().revision = 2; });
    store->blockSignals(false);

    view->archiveButton()->click();
    EXPECT_EQ(issueShown(), u"This record changed. Reload it before continuing."_s);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(stored(kept.id).archived);

    // A filter change keeps the failure; a successful action clears it.
    view->setShowArchived(true);
    view->setShowArchived(false);
    EXPECT_FALSE(issueShown().isEmpty());
    store->editState([](OfficeState&) {}); // the list catches up with the stored revision
    view->archiveButton()->click();
    test::settleSaves(*store);
    EXPECT_TRUE(issueShown().isEmpty());
    EXPECT_TRUE(stored(kept.id).archived);
}

// An action whose write ends after a later one was refused leaves that refusal shown.
TEST_F(KnowledgeCenterTest, AnActionThatEndsLateLeavesALaterRefusalShown)
{
    const KnowledgeRecord first = put(u"Vendors"_s);
    const KnowledgeRecord second = put(u"Suppliers"_s);
    open();
    store->flushPendingSave();
    {
        test::HeldWrites writes;
        view->select(first.id);
        view->archiveButton()->click();
        ASSERT_TRUE(writes.reached());
        view->select(second.id);
        store->blockSignals(true);
        store->editState([&](OfficeState& state) {
            for (KnowledgeRecord& record : *state.knowledge) {
                if (record.id == second.id)
                    record.revision = 2;
            }
        });
        store->blockSignals(false);
        view->archiveButton()->click();
        EXPECT_EQ(issueShown(), u"This record changed. Reload it before continuing."_s);
        writes.letGo(true);
        test::settleSaves(*store);
    }
    EXPECT_TRUE(stored(first.id).archived);
    EXPECT_EQ(issueShown(), u"This record changed. Reload it before continuing."_s);
}

TEST_F(KnowledgeCenterTest, RemovingAnArchivedRecordAsksFirst)
{
    const KnowledgeRecord old = put(u"Old vendor"_s, [](KnowledgeRecord& r) { r.archived = true; });
    const KnowledgeRecord older = put(u"Older vendor"_s, [](KnowledgeRecord& r) { r.archived = true; });
    open();
    view->setShowArchived(true);

    // Cancel asks nothing of the knowledge base.
    view->select(old.id);
    view->removeButton()->click();
    ASSERT_NE(view->removalQuestion(), nullptr);
    EXPECT_EQ(view->removalQuestion()->text(), u"Permanently remove this archived record?"_s);
    view->removalQuestion()->findChild<QPushButton*>(u"cancelRemoval"_s)->click();
    test::settleSaves(*store);
    EXPECT_EQ(view->removalQuestion(), nullptr);
    EXPECT_TRUE(calls.isEmpty());

    // "Remove record" removes it at the revision shown.
    view->removeButton()->click();
    ASSERT_NE(view->removalQuestion(), nullptr);
    view->removalQuestion()->findChild<QPushButton*>(u"confirmRemoval"_s)->click();
    test::settleSaves(*store);
    EXPECT_EQ(view->removalQuestion(), nullptr);
    ASSERT_EQ(calls.size(), 1);
    const auto* removal = std::get_if<test::KnowledgeRemoval>(&calls.first());
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->id, old.id);
    EXPECT_EQ(removal->revision, 1);
    EXPECT_FALSE(knowledge::record(store->state(), old.id));
    EXPECT_TRUE(placeholderShown());

    // A record changed elsewhere while the question was open stays, and the failure shows.
    view->select(older.id);
    view->removeButton()->click();
    store->editState([&](OfficeState& state) { state.knowledge->first().revision = 2; });
    view->removalQuestion()->findChild<QPushButton*>(u"confirmRemoval"_s)->click();
    test::settleSaves(*store);
    EXPECT_EQ(view->removalQuestion(), nullptr);
    EXPECT_EQ(issueShown(), u"This record changed. Reload it before continuing."_s);
    EXPECT_TRUE(knowledge::record(store->state(), older.id));
}

TEST_F(KnowledgeCenterTest, AddedAndEditedRecordsAreChosenWhenSaved)
{
    const QUuid atlas = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    open();
    view->addButton()->click();
    KnowledgeEditor* editor = view->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->record().revision, 0);
    EXPECT_EQ(editor->record().officeID, office);
    EXPECT_EQ(editor->record().createdAt, clock.date());

    // Saved into a project the filter hides: chosen, but not shown until the filter admits it.
    view->setProjectFilter(u"shared"_s);
    choose(editor->projectSelect(), u"Atlas"_s);
    editor->titleField()->setText(u"Atlas launch"_s);
    editor->bodyField()->setPlainText(u"We launch in May."_s);
    editor->saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(view->editor(), nullptr);
    ASSERT_EQ(store->state().knowledge->size(), 1);
    const KnowledgeRecord added = store->state().knowledge->first();
    EXPECT_EQ(added.projectID, atlas);
    EXPECT_EQ(view->selected(), added.id);
    EXPECT_TRUE(placeholderShown());
    choose(view->projectSelect(), u"Atlas"_s);
    EXPECT_EQ(view->filters().project, json::uuidText(atlas));
    ASSERT_TRUE(detailShown());

    // "Edit" opens the listed record; closing the sheet drops the edit.
    view->editButton()->click();
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_EQ(view->editor()->record(), added);
    view->editor()->titleField()->setText(u"Changed"_s);
    view->editor()->cancelButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(view->editor(), nullptr);
    EXPECT_EQ(stored(added.id).title, u"Atlas launch"_s);
}

TEST_F(KnowledgeCenterTest, TheProjectFilterOffersActiveProjectsAndRowsStillNameArchivedOnes)
{
    const QUuid retired = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Retired"_s; });
    put(u"Old plan"_s, [&](KnowledgeRecord& r) { r.projectID = retired; });
    open();
    QStringList offered;
    for (const OfficeSelectOption& option : view->projectSelect()->options())
        offered.append(option.title);
    EXPECT_EQ(offered, (QStringList{u"All projects"_s, u"Office knowledge"_s, u"Retired"_s}));

    store->editState([&](OfficeState& state) { state.projects->first().archived = true; });
    offered.clear();
    for (const OfficeSelectOption& option : view->projectSelect()->options())
        offered.append(option.title);
    EXPECT_EQ(offered, (QStringList{u"All projects"_s, u"Office knowledge"_s}));
    EXPECT_EQ(view->list()->rows()->rows().first().source, u"Local computer \u00B7 Retired"_s);
}

TEST_F(KnowledgeCenterTest, SharedRulesSaveUpToTheLimitAndReloadOnEveryAppearance)
{
    open();
    EXPECT_FALSE(view->rulesField()->isVisible()) << "collapsed at first";
    view->rulesToggle()->click();
    EXPECT_TRUE(view->rulesField()->isVisible());

    view->rulesField()->setPlainText(QString(6001, u'r'));
    EXPECT_EQ(view->rulesCounterLabel()->text(), u"6001 / 6,000 characters"_s);
    EXPECT_FALSE(view->saveRulesButton()->isEnabled());
    view->saveRules();
    EXPECT_FALSE(store->state().office(office)->memory.has_value());

    view->rulesField()->setPlainText(QString(6000, u'r'));
    EXPECT_TRUE(view->saveRulesButton()->isEnabled());
    view->saveRulesButton()->click();
    EXPECT_EQ(store->state().office(office)->memory, QString(6000, u'r'));
    EXPECT_TRUE(issueShown().isEmpty());

    // An unsaved edit is dropped when the view appears again.
    view->rulesField()->setPlainText(u"Draft"_s);
    view->hide();
    view->show();
    EXPECT_EQ(view->sharedRules(), QString(6000, u'r'));
}

TEST_F(KnowledgeCenterTest, AnotherOfficeStartsSearchProjectAndChoiceOver)
{
    const KnowledgeRecord here = put(u"Vendors"_s);
    put(u"Annex vendors"_s, [&](KnowledgeRecord& r) { r.officeID = farOffice; });
    store->editState([&](OfficeState& state) { state.office(farOffice)->memory = u"Annex rules"_s; });
    open();
    view->select(here.id);
    view->setQuery(u"vendors"_s);
    view->setProjectFilter(u"shared"_s);
    view->setOriginFilter(u"local"_s);
    view->setShowArchived(true);
    view->setShowArchived(false);
    view->rulesField()->setPlainText(u"Unsaved"_s);

    view->setOffice(*store->state().office(farOffice));
    EXPECT_EQ(view->selected(), std::nullopt);
    EXPECT_EQ(view->filters().query, QString());
    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_EQ(view->filters().project, u"all"_s);
    EXPECT_EQ(view->filters().origin, u"local"_s);
    EXPECT_EQ(view->sharedRules(), u"Annex rules"_s);
    ASSERT_EQ(view->records().size(), 1);
    EXPECT_EQ(view->records().first().title, u"Annex vendors"_s);
}

TEST_F(KnowledgeCenterTest, ALocalFileInTheTextOpensItsPreview)
{
    const KnowledgeRecord notes = put(u"Runbook"_s, [](KnowledgeRecord& r) { r.body = u"See the runbook."_s; });
    open();
    view->select(notes.id);
    view->bodyView()->openLink(QUrl::fromLocalFile(u"/tmp/runbook.md"_s));
    test::settleSaves(*store);
    ASSERT_NE(view->previewSheet(), nullptr);
    EXPECT_TRUE(view->previewSheet()->isVisible());
    qobject_cast<QDialog*>(view->previewSheet())->close();
    test::settleSaves(*store);
    EXPECT_EQ(view->previewSheet(), nullptr);
}

} // namespace
} // namespace lnh
