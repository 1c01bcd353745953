#include "knowledge/views/KnowledgeEditor.h"

#include "knowledge/views/KnowledgeCenterModel.h"
#include "knowledge/views/KnowledgeViewFixture.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class KnowledgeEditorTest : public test::KnowledgeViewTest {
protected:
    KnowledgeEditor& open(const KnowledgeRecord& record)
    {
        sheet = std::make_unique<KnowledgeEditor>(
            record, homeOffice(), *store, [this](const KnowledgeRecord& stored) { saved.append(stored); },
            [this] { ++closed; });
        sheet->show();
        return *sheet;
    }

    static QStringList titles(const OfficeSelect* select)
    {
        QStringList shown;
        for (const OfficeSelectOption& option : select->options())
            shown.append(option.title);
        return shown;
    }

    std::unique_ptr<KnowledgeEditor> sheet;
    QList<KnowledgeRecord> saved;
    int closed = 0;
};

TEST_F(KnowledgeEditorTest, ANewRecordStartsAsAnOfficeFactSharedAndLocal)
{
    KnowledgeEditor& editor = open(knowledge::newRecord(office));

    EXPECT_EQ(editor.heading()->text(), u"Add knowledge"_s);
    EXPECT_EQ(editor.kindSelect()->currentText(), u"Fact"_s);
    EXPECT_EQ(titles(editor.kindSelect()), (QStringList{u"Fact"_s, u"Decision"_s, u"Convention"_s, u"Question"_s, u"Handoff"_s}));
    EXPECT_EQ(editor.projectSelect()->currentText(), u"Office knowledge"_s);
    EXPECT_EQ(editor.visibilitySelect()->currentText(), u"Shared knowledge"_s);
    EXPECT_EQ(editor.originSelect()->currentText(), u"Local computer"_s);
    EXPECT_TRUE(editor.originSelect()->isEnabled());
    EXPECT_EQ(editor.titleField()->placeholderText(), u"Title"_s);
    EXPECT_EQ(editor.sourceField()->placeholderText(), u"Source, document or evidence reference"_s);
    EXPECT_EQ(editor.closeButton()->accessibleName(), u"Close editor"_s);
    EXPECT_EQ(editor.size(), QSize(650, 590));
}

TEST_F(KnowledgeEditorTest, SavingSendsTheWholeCopyOnceAsTheOwner)
{
    const QUuid atlas = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    const QUuid evidence = addJob();
    const KnowledgeRecord original = put(u"Release train"_s, [&](KnowledgeRecord& r) {
        r.sourceJobID = evidence;
        r.createdByAgentID = director;
        r.reviewedAt = r.updatedAt;
        r.revision = 3;
        r.source = u"Retro notes"_s;
    });
    KnowledgeEditor& editor = open(original);
    EXPECT_EQ(editor.heading()->text(), u"Edit knowledge"_s);

    choose(editor.kindSelect(), u"Convention"_s);
    choose(editor.projectSelect(), u"Atlas"_s);
    choose(editor.visibilitySelect(), u"Eli + director"_s);
    editor.titleField()->setText(u"  Release train runs Tuesdays  "_s);
    editor.bodyField()->setPlainText(u"Every Tuesday at ten."_s);
    editor.sourceField()->setText(u"Team retro"_s);
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    test::settleSaves(*store);

    const QList<test::KnowledgeSave> sent = saves();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().actor, PortfolioActor::user());
    KnowledgeRecord expected = original;
    expected.kind = KnowledgeKind::convention;
    expected.projectID = atlas;
    expected.agentID = colleague;
    expected.title = u"  Release train runs Tuesdays  "_s;
    expected.body = u"Every Tuesday at ten."_s;
    expected.source = u"Team retro"_s;
    // Identity, dates, author, evidence, review, archive state and revision go as they came in.
    EXPECT_EQ(sent.first().record, expected);

    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first(), stored(original.id));
    EXPECT_EQ(saved.first().revision, 4);
    EXPECT_EQ(saved.first().title, u"Release train runs Tuesdays"_s);
    EXPECT_FALSE(saved.first().reviewedAt) << "a content change without a new review takes the mark away";
    EXPECT_EQ(closed, 0) << "the opener closes the sheet";
}

TEST_F(KnowledgeEditorTest, ARefusalStaysInTheSheetWithWhatWasTyped)
{
    KnowledgeEditor& editor = open(knowledge::newRecord(office));
    editor.bodyField()->setPlainText(u"Text without a title"_s);
    editor.saveButton()->click();
    test::settleSaves(*store);

    const QString limits =
        u"Add a title (up to 200 characters), text (up to 20,000) and an optional source (up to 4,096)."_s;
    EXPECT_EQ(editor.issue(), limits);
    EXPECT_TRUE(editor.issueLabel()->isVisible());
    EXPECT_EQ(editor.issueLabel()->text(), limits);
    EXPECT_EQ(editor.bodyField()->toPlainText(), u"Text without a title"_s);
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_FALSE(store->state().knowledge.has_value() && !store->state().knowledge->isEmpty());

    // Corrected, the same sheet saves the new record; the last refusal stays until it closes.
    editor.titleField()->setText(u"Vendors"_s);
    editor.saveButton()->click();
    test::settleSaves(*store);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().revision, 1);
    EXPECT_EQ(saves().size(), 2);
    EXPECT_EQ(saves().last().record.revision, 0) << "a new record is sent as never stored";
    EXPECT_EQ(editor.issue(), limits);
}

TEST_F(KnowledgeEditorTest, AnEditOfARecordThatMovedOnIsRefused)
{
    const KnowledgeRecord stored = put(u"Pricing"_s);
    KnowledgeEditor& editor = open(stored);
    // An agent revises the record while the owner edits it.
    store->editState([&](OfficeState& state) { state.knowledge->first().revision = 2; });
    editor.bodyField()->setPlainText(u"Prices rise in March."_s);
    editor.saveButton()->click();
    test::settleSaves(*store);

    EXPECT_EQ(editor.issueLabel()->text(), u"This record changed. Reload it before saving your edit."_s);
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(KnowledgeEditorTest, ChoicesFollowTheOfficeAndKeepWhatTheRecordAlreadyNames)
{
    const QUuid retired = test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Retired"_s;
        p.archived = true;
    });
    test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Shelved"_s;
        p.archived = true;
    });
    test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    test::addProjectTo(*store, farOffice, [](OfficeProject& p) { p.name = u"Annex plan"_s; });
    Desk gone;
    gone.officeID = office;
    gone.name = u"Gone"_s;
    gone.archived = true;
    store->editState([&](OfficeState& state) { state.desks.append(gone); });

    KnowledgeRecord record = put(u"Old plan"_s, [&](KnowledgeRecord& r) { r.projectID = retired; });
    KnowledgeEditor& editor = open(record);
    EXPECT_EQ(titles(editor.projectSelect()), (QStringList{u"Office knowledge"_s, u"Retired"_s, u"Atlas"_s}));
    EXPECT_EQ(editor.projectSelect()->currentText(), u"Retired"_s);
    QStringList agents = titles(editor.visibilitySelect());
    EXPECT_EQ(agents.takeFirst(), u"Shared knowledge"_s);
    QStringList expectedAgents;
    for (const Desk& desk : store->state().desks) {
        if (desk.officeID == office && !desk.archived.value_or(false))
            expectedAgents.append(desk.name + u" + director"_s);
    }
    EXPECT_EQ(agents, expectedAgents);
    EXPECT_TRUE(agents.contains(u"Eli + director"_s));
    // Only the connected gateway; the one without a connection is no origin.
    EXPECT_EQ(titles(editor.originSelect()), (QStringList{u"Local computer"_s, u"Harbour gateway"_s}));

    // A new agent shows while the sheet is open.
    Desk hired;
    hired.officeID = office;
    hired.name = u"Noor"_s;
    store->editState([&](OfficeState& state) { state.desks.append(hired); });
    EXPECT_TRUE(titles(editor.visibilitySelect()).contains(u"Noor + director"_s));

    // What the lists no longer hold shows the placeholder, and stays in the record.
    const QUuid deleted = QUuid::createUuid();
    sheet.reset();
    record.projectID = deleted;
    record.agentID = gone.id;
    record.remoteOfficeID = unplugged;
    KnowledgeEditor& missing = open(record);
    for (const OfficeSelect* select : {missing.projectSelect(), missing.visibilitySelect(), missing.originSelect()})
        EXPECT_EQ(select->currentText(), u"Choose an option"_s) << select->objectName().toStdString();
    EXPECT_EQ(missing.record().projectID, deleted);
    EXPECT_EQ(missing.record().agentID, gone.id);
    EXPECT_EQ(missing.record().remoteOfficeID, unplugged);
}

TEST_F(KnowledgeEditorTest, AProjectFromAGatewayFixesTheOrigin)
{
    test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Harbour rollout"_s;
        p.remoteOfficeID = remote;
    });
    test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    KnowledgeEditor& editor = open(knowledge::newRecord(office));

    choose(editor.projectSelect(), u"Harbour rollout"_s);
    EXPECT_EQ(editor.record().remoteOfficeID, remote);
    EXPECT_EQ(editor.originSelect()->currentText(), u"Harbour gateway"_s);
    EXPECT_FALSE(editor.originSelect()->isEnabled());

    // Another choice frees the origin and keeps the gateway chosen.
    for (const QString& project : {u"Office knowledge"_s, u"Atlas"_s}) {
        choose(editor.projectSelect(), project);
        EXPECT_TRUE(editor.originSelect()->isEnabled()) << project.toStdString();
        EXPECT_EQ(editor.record().remoteOfficeID, remote) << project.toStdString();
    }
}

TEST_F(KnowledgeEditorTest, CancelCloseAndEscapeAskTheOpenerToCloseWithoutSaving)
{
    KnowledgeEditor& editor = open(put(u"Pricing"_s));
    editor.titleField()->setText(u"Changed"_s);
    editor.cancelButton()->click();
    editor.closeButton()->click();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(editor.isVisible()) << "the opener dismisses the sheet";
}

} // namespace
} // namespace lnh
