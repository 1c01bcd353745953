#include "continuity/views/ContextInspector.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/WorkroomSearchField.h"
#include "viewblocks/panels/InspectorParts.h"
#include "window/inspector/JobInspector.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A knowledge owner with one rule that matters here: a private record is only its agent's.
class PrivateRecordsBase final : public KnowledgeBase {
public:
    bool canReadKnowledge(const KnowledgeRecord& record, const PortfolioActor& actor) const override
    {
        const PortfolioActor::Agent* agent = actor.asAgent();
        return !agent || !record.agentID || *record.agentID == agent->deskID;
    }
    QCoro::Task<std::expected<KnowledgeRecord, KnowledgeFailure>> saveKnowledge(KnowledgeRecord, PortfolioActor) override
    {
        co_return std::unexpected(KnowledgeFailure{u"Read only."_s});
    }
    QCoro::Task<std::expected<void, KnowledgeFailure>> deleteKnowledge(QUuid, qint64) override
    {
        co_return std::unexpected(KnowledgeFailure{u"Read only."_s});
    }
    QString knowledgeContext(const QUuid&, const QUuid&, const std::optional<QUuid>&, const QString&,
                             const std::optional<QUuid>&) const override
    {
        return {};
    }
    QList<KnowledgeRecord> ranked(const QList<KnowledgeRecord>& records, const QString&, qsizetype) const override
    {
        return records;
    }
};

Date atTime(int day, int hour, int minute)
{
    return Date::fromDateTime(QDateTime(QDate(2025, 5, day), QTime(hour, minute)));
}

class ContextInspectorTest : public test::StoreTest {
protected:
    ContextInspectorTest()
    {
        QLocale::setDefault(QLocale(u"en_GB"_s));
        store->hooks.schedule = [] {};
        store->setControllerFactory<KnowledgeBase>(
            [](OfficeStore&, const QString&) { return std::make_unique<PrivateRecordsBase>(); });
        // The owner's folder, outside the application's data folder.
        folder = QFileInfo(ownerDir.path()).canonicalFilePath();
        store->editState([&](OfficeState& state) { state.offices.first().folder = folder; });
    }
    ~ContextInspectorTest() override { QLocale::setDefault(previousLocale); }

    // Stores a note of the agent in the office folder's scope (no project).
    ConversationHandoff addNote(const QString& body, Date created, std::optional<bool> completion = false,
                                FunctionRef<void(ConversationHandoff&)> edit = {})
    {
        ConversationHandoff note;
        note.officeID = office;
        note.agentID = worker;
        note.workspacePath = folder;
        note.provider = u"claude"_s;
        note.sourceSessionID = u"thread-1"_s;
        note.body = body;
        note.created = created;
        note.isTaskCompletionNote = completion;
        if (edit)
            edit(note);
        store->editState([&](OfficeState& state) {
            QList<ConversationHandoff> notes = state.conversationHandoffs.value_or(QList<ConversationHandoff>());
            notes.append(note);
            state.conversationHandoffs = notes;
        });
        return note;
    }

    KnowledgeRecord addRecord(const QString& title, Date updated, FunctionRef<void(KnowledgeRecord&)> edit = {})
    {
        KnowledgeRecord record;
        record.officeID = office;
        record.title = title;
        record.body = title + u" body"_s;
        record.source = u"minutes"_s;
        record.createdAt = updated;
        record.updatedAt = updated;
        record.revision = 1;
        if (edit)
            edit(record);
        store->editState([&](OfficeState& state) {
            QList<KnowledgeRecord> records = state.knowledge.value_or(QList<KnowledgeRecord>());
            records.append(record);
            state.knowledge = records;
        });
        return record;
    }

    std::unique_ptr<ContextInspector> open(const std::optional<QUuid>& jobID = std::nullopt)
    {
        std::optional<Job> job;
        if (jobID)
            job = *store->job(*jobID);
        auto inspector = std::make_unique<ContextInspector>(*store, *store->desk(worker), job, [this] { ++closes; });
        inspector->show();
        return inspector;
    }

    static bool shown(const ContextInspector& inspector, const QString& name)
    {
        const QWidget* widget = inspector.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&inspector);
    }
    static QString text(const ContextInspector& inspector, const QString& name)
    {
        const QLabel* label = inspector.findChild<QLabel*>(name);
        return label ? label->text() : u"<missing>"_s;
    }
    // The rows of a section, top to bottom: title, then detail.
    static QStringList rows(const ContextInspector& inspector, const QString& section)
    {
        QStringList found;
        const QWidget* box = inspector.findChild<QWidget*>(section + u"Rows"_s);
        if (!box || !box->isVisibleTo(&inspector))
            return found;
        for (const QAbstractButton* row : box->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            found.append(row->findChild<SpacedLabel*>(u"rowTitle"_s)->text() + u" | "_s
                         + row->findChild<QLabel*>(u"rowDetail"_s)->text());
        return found;
    }
    static QAbstractButton* row(const ContextInspector& inspector, const QString& section, qsizetype index)
    {
        return inspector.findChild<QWidget*>(section + u"Rows"_s)
            ->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)
            .value(index);
    }
    static QString empty(const ContextInspector& inspector, const QString& section)
    {
        return shown(inspector, section + u"Empty"_s) ? text(inspector, section + u"Empty"_s) : QString();
    }
    static void search(ContextInspector& inspector, const QString& query)
    {
        inspector.searchField()->setText(query);
    }

    QLocale previousLocale;
    QTemporaryDir ownerDir;
    QString folder;
    int closes = 0;
};

TEST_F(ContextInspectorTest, BlocksFollowInTheirOrderAndOnlyUnderTheirConditions)
{
    const ConversationHandoff linked = addNote(u"Linked"_s, atTime(10, 9, 0));
    addNote(u"Older checkpoint"_s, atTime(9, 9, 0), std::nullopt);
    addNote(u"Done note"_s, atTime(11, 9, 0), true);
    const QUuid job = addJob(JobStatus::done, [&](Job& task) {
        task.contextHandoffID = linked.id;
        task.executionPath = folder;
    });
    addRecord(u"Style guide"_s, atTime(12, 9, 0));
    auto inspector = open(job);
    inspector->resize(760, 2400);
    QTest::qWait(0);

    const QStringList order{u"contextScope"_s,    u"contextMaintenance"_s, u"linkedRecord"_s,  u"checkpoints"_s,
                            u"completionNotes"_s, u"contextSearch"_s,     u"conversations"_s, u"knowledge"_s};
    int previous = -1;
    for (const QString& name : order) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(shown(*inspector, name));
        const int top = inspector->findChild<QWidget*>(name)->mapTo(inspector.get(), QPoint()).y();
        EXPECT_GT(top, previous);
        previous = top;
    }
    EXPECT_FALSE(shown(*inspector, u"contextIssue"_s));
    EXPECT_EQ(rows(*inspector, u"linkedRecord"_s).size(), 1);
    // Newest first; a note without the flag is a checkpoint.
    EXPECT_EQ(rows(*inspector, u"checkpoints"_s),
              (QStringList{u"10 May 2025, 09:00 | 6 characters · Checkpoint"_s,
                           u"9 May 2025, 09:00 | 16 characters · Checkpoint"_s}));
    EXPECT_EQ(rows(*inspector, u"completionNotes"_s), QStringList{u"11 May 2025, 09:00 | 9 characters · Task note"_s});

    // An agent without notes: the empty line, no task notes, no linked record.
    store->editState([](OfficeState& state) { state.conversationHandoffs.reset(); });
    EXPECT_FALSE(shown(*inspector, u"linkedRecord"_s));
    EXPECT_FALSE(shown(*inspector, u"completionNotes"_s));
    EXPECT_TRUE(rows(*inspector, u"checkpoints"_s).isEmpty());
    EXPECT_EQ(empty(*inspector, u"checkpoints"_s), u"No saved checkpoint in this scope."_s);
    ASSERT_TRUE(shown(*inspector, u"contextIssue"_s)) << "the link now points nowhere";
    EXPECT_EQ(text(*inspector, u"contextIssueText"_s), u"The linked continuity record is missing or belongs to a different account or workspace. It has not been substituted with another note."_s);
}

TEST_F(ContextInspectorTest, RowsNameTheirRecords)
{
    const QUuid remote = newID();
    store->editState([&](OfficeState& state) {
        Office other;
        other.id = remote;
        other.name = u"Harbour office"_s;
        state.offices.append(other);
    });
    addNote(u"naïve 👍🏽"_s, atTime(3, 8, 5));
    addJob(JobStatus::stopped, [](Job& job) {
        job.title = u"Draft the brief"_s;
        job.created = atTime(2, 14, 30);
    });
    addRecord(u"Local fact"_s, atTime(5, 9, 0));
    addRecord(u"Shared decision"_s, atTime(4, 9, 0), [&](KnowledgeRecord& record) {
        record.kind = KnowledgeKind::decision;
        record.remoteOfficeID = remote;
        record.reviewedAt = atTime(4, 10, 0);
    });
    addRecord(u"Unknown origin"_s, atTime(3, 9, 0), [](KnowledgeRecord& record) { record.remoteOfficeID = newID(); });
    const auto inspector = open();

    EXPECT_EQ(rows(*inspector, u"checkpoints"_s), QStringList{u"3 May 2025, 08:05 | 7 characters · Checkpoint"_s});
    EXPECT_EQ(rows(*inspector, u"conversations"_s), QStringList{u"Draft the brief | 2 May 2025, 14:30 · Interrupted"_s});
    EXPECT_EQ(rows(*inspector, u"knowledge"_s),
              (QStringList{u"Local fact | Local computer · Not independently reviewed"_s,
                           u"Shared decision | Harbour office · User reviewed"_s,
                           u"Unknown origin | Local computer · Not independently reviewed"_s}));
    EXPECT_EQ(row(*inspector, u"knowledge"_s, 1)->findChild<inspector::SymbolView*>(u"rowSymbol"_s)->symbol(), u"checkmark.seal"_s);
}

TEST_F(ContextInspectorTest, SearchNarrowsConversationsAndKnowledgeOnly)
{
    addNote(u"Checkpoint about nothing searched"_s, atTime(1, 9, 0));
    addJob(JobStatus::done, [](Job& job) {
        job.title = u"Alpha launch"_s;
        job.created = atTime(2, 9, 0);
    });
    addJob(JobStatus::done, [](Job& job) {
        job.title = u"Budget"_s;
        job.prompt = u"Check the alpha-figures"_s;
        job.created = atTime(1, 9, 0);
    });
    addRecord(u"Launch plan"_s, atTime(2, 9, 0), [](KnowledgeRecord& record) { record.source = u"ALPHA review"_s; });
    addRecord(u"Budget rules"_s, atTime(1, 9, 0));
    const auto inspector = open();

    const auto titles = [&](const QString& section) {
        QStringList found;
        for (const QString& line : rows(*inspector, section))
            found.append(line.section(u" | "_s, 0, 0));
        return found;
    };
    const struct {
        QString query;
        QStringList conversations;
        QStringList knowledge;
    } cases[] = {
        {u" \n\t "_s, {u"Alpha launch"_s, u"Budget"_s}, {u"Launch plan"_s, u"Budget rules"_s}},
        {u"aLpHa"_s, {u"Alpha launch"_s, u"Budget"_s}, {u"Launch plan"_s}},
        // The blank typed after a word counts.
        {u"alpha "_s, {u"Alpha launch"_s}, {u"Launch plan"_s}},
        {u"budget "_s, {u"Budget"_s}, {u"Budget rules"_s}},
        {u"zebra"_s, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        search(*inspector, c.query);
        EXPECT_EQ(inspector->query(), c.query);
        EXPECT_EQ(titles(u"conversations"_s), c.conversations);
        EXPECT_EQ(titles(u"knowledge"_s), c.knowledge);
        EXPECT_EQ(rows(*inspector, u"checkpoints"_s).size(), 1) << "checkpoints never filter";
        EXPECT_EQ(empty(*inspector, u"conversations"_s),
                  c.conversations.isEmpty() ? u"No matching conversations."_s : QString());
        EXPECT_EQ(empty(*inspector, u"knowledge"_s), c.knowledge.isEmpty() ? u"No matching knowledge records."_s : QString());
    }
}

TEST_F(ContextInspectorTest, KnowledgeIsWhatTheAgentMayReadInTheScope)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    const QUuid otherOffice = newID();
    addRecord(u"Same time, stored first"_s, atTime(3, 9, 0));
    addRecord(u"Newest"_s, atTime(4, 9, 0));
    addRecord(u"Same time, stored second"_s, atTime(3, 9, 0));
    addRecord(u"Project only"_s, atTime(5, 9, 0), [&](KnowledgeRecord& record) { record.projectID = project; });
    addRecord(u"Archived"_s, atTime(5, 9, 0), [](KnowledgeRecord& record) { record.archived = true; });
    addRecord(u"Other office"_s, atTime(5, 9, 0), [&](KnowledgeRecord& record) { record.officeID = otherOffice; });
    addRecord(u"Director's own"_s, atTime(5, 9, 0), [&](KnowledgeRecord& record) { record.agentID = director; });
    addRecord(u"Dana's own"_s, atTime(1, 9, 0), [&](KnowledgeRecord& record) { record.agentID = worker; });

    const Desk desk = *store->desk(worker);
    const auto titles = [&](const std::optional<QUuid>& scope) {
        QStringList found;
        for (const KnowledgeRecord& record : inspector::availableKnowledge(*store, desk, scope))
            found.append(record.title);
        return found;
    };
    EXPECT_EQ(titles(std::nullopt), (QStringList{u"Newest"_s, u"Same time, stored first"_s, u"Same time, stored second"_s,
                                                  u"Dana's own"_s}));
    EXPECT_EQ(titles(project), (QStringList{u"Project only"_s, u"Newest"_s, u"Same time, stored first"_s,
                                            u"Same time, stored second"_s, u"Dana's own"_s}));

    // Without a knowledge base nothing is offered.
    OfficeStore bare(dir.path() + u"/bare.json"_s);
    bare.editState([&](OfficeState& state) { state.knowledge = store->state().knowledge; });
    EXPECT_TRUE(inspector::availableKnowledge(bare, desk, std::nullopt).isEmpty());
}

TEST_F(ContextInspectorTest, RowsOpenTheirFullRecord)
{
    const ConversationHandoff note = addNote(u"Line one\nLine two"_s, atTime(6, 9, 12), std::nullopt);
    const QUuid job = addJob(JobStatus::done, [](Job& task) {
        task.title = u"Summarise"_s;
        task.prompt = u"Please summarise"_s;
        task.text = u"Summary *as written*"_s;
    });
    const KnowledgeRecord record = addRecord(u"Fact"_s, atTime(7, 9, 0), [](KnowledgeRecord& facts) { facts.source.clear(); });
    auto inspector = open();

    const auto press = [&](const QString& section) -> QDialog* {
        row(*inspector, section, 0)->click();
        return inspector->detailSheet();
    };
    const auto detail = [](QDialog* sheet, const QString& name) {
        if (name == u"detailBody"_s)
            return sheet->findChild<QTextEdit*>(name)->toPlainText();
        return sheet->findChild<QLabel*>(name)->text();
    };

    QDialog* sheet = press(u"checkpoints"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(detail(sheet, u"detailTitle"_s), u"Durable checkpoint"_s);
    EXPECT_EQ(detail(sheet, u"detailMetadata"_s),
              u"Provider: claude\nCreated: 06/05/2025 09:12\nWorkspace: "_s + folder);
    EXPECT_EQ(detail(sheet, u"detailBody"_s), note.body);
    ASSERT_TRUE(inspector->selectedRecord());
    const QUuid first = inspector->selectedRecord()->id;
    sheet->findChild<QAbstractButton*>(u"detailDone"_s)->click();
    EXPECT_FALSE(inspector->selectedRecord());
    QTest::qWait(0);
    EXPECT_FALSE(inspector->detailSheet());

    // The same row again: a new record each time; Escape closes it.
    sheet = press(u"checkpoints"_s);
    ASSERT_TRUE(sheet);
    EXPECT_NE(inspector->selectedRecord()->id, first);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(inspector->selectedRecord());
    EXPECT_EQ(closes, 0) << "Escape in the detail leaves the inspector open";
    QTest::qWait(0);

    sheet = press(u"conversations"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(detail(sheet, u"detailTitle"_s), u"Summarise"_s);
    EXPECT_EQ(detail(sheet, u"detailMetadata"_s),
              u"Created: "_s + QLocale().toString(store->job(job)->created.toDateTime().toLocalTime(), QLocale::ShortFormat)
                  + u" · Done"_s);
    EXPECT_EQ(detail(sheet, u"detailBody"_s), u"USER\n\nPlease summarise\n\nAGENT\n\nSummary *as written*"_s);
    sheet->reject();
    QTest::qWait(0);

    sheet = press(u"knowledge"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(detail(sheet, u"detailMetadata"_s),
              u"Source: Unspecified\nOrigin: Local computer\nUpdated: 07/05/2025 09:00"_s);
    EXPECT_EQ(detail(sheet, u"detailBody"_s), u"Fact body"_s);
}

TEST_F(ContextInspectorTest, AFolderOfTheApplicationsOwnDataIsNamedNotShown)
{
    // A task that worked in a folder the application keeps inside its data folder.
    const QString kept = QDir(dir.path()).filePath(u"workspaces/dana"_s);
    QDir().mkpath(kept);
    const QString path = QFileInfo(kept).canonicalFilePath();
    addNote(u"Kept"_s, atTime(10, 9, 0), false, [&](ConversationHandoff& note) { note.workspacePath = path; });
    const QUuid job = addJob(JobStatus::done, [&](Job& task) { task.executionPath = path; });
    auto inspector = open(job);

    const QString scope = text(*inspector, u"scopeFolder"_s);
    EXPECT_EQ(scope, u"A private working folder that Lanternhall keeps for this agent"_s);
    EXPECT_FALSE(scope.contains(u'/'));
    row(*inspector, u"checkpoints"_s, 0)->click();
    ASSERT_TRUE(inspector->detailSheet());
    const QString metadata = inspector->detailSheet()->findChild<QLabel*>(u"detailMetadata"_s)->text();
    EXPECT_FALSE(metadata.contains(dir.path())) << metadata.toStdString();
    EXPECT_FALSE(metadata.contains(u"thread-1"_s)) << "the provider's session is no word of the owner's";
}

TEST_F(ContextInspectorTest, TheDeskPageChoosesTheProjectScope)
{
    const QUuid atlas = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    test::addProjectTo(*store, newID(), [](OfficeProject& p) { p.name = u"Elsewhere"_s; });
    const QUuid archived = test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Old"_s;
        p.archived = true;
    });
    addRecord(u"Atlas record"_s, atTime(5, 9, 0), [&](KnowledgeRecord& record) { record.projectID = atlas; });
    const auto inspector = open();

    ASSERT_TRUE(shown(*inspector, u"projectScope"_s));
    EXPECT_FALSE(shown(*inspector, u"scopeProject"_s));
    QStringList options;
    for (const OfficeSelectOption& option : inspector->projectPicker()->options())
        options.append(option.title);
    EXPECT_EQ(options, (QStringList{u"Office conversation"_s, u"Atlas"_s, u"Old"_s}));
    EXPECT_FALSE(shown(*inspector, u"preparationUsage"_s));
    EXPECT_FALSE(shown(*inspector, u"taskUsage"_s));
    EXPECT_TRUE(shown(*inspector, u"maintenanceLine"_s));
    EXPECT_TRUE(shown(*inspector, u"maintenanceRemark"_s));
    EXPECT_TRUE(shown(*inspector, u"scopeRemark"_s));
    EXPECT_TRUE(rows(*inspector, u"knowledge"_s).isEmpty());

    Q_EMIT inspector->projectPicker()->chosen(atlas.toString(QUuid::WithoutBraces));
    EXPECT_EQ(inspector->projectID(), atlas);
    EXPECT_EQ(rows(*inspector, u"knowledge"_s).size(), 1);
    Q_EMIT inspector->projectPicker()->chosen(archived.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(rows(*inspector, u"knowledge"_s).isEmpty());
    Q_EMIT inspector->projectPicker()->chosen(QString());
    EXPECT_EQ(inspector->projectID(), std::nullopt);
}

TEST_F(ContextInspectorTest, ATaskShowsItsScopeAndUsage)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    const QUuid job = addJob(JobStatus::done, [&](Job& task) {
        task.projectID = project;
        task.contextPreparationUsage = RunTokenUsage{12000, 10000, 500};
    });
    const auto inspector = open(job);
    EXPECT_FALSE(shown(*inspector, u"projectScope"_s));
    EXPECT_EQ(text(*inspector, u"scopeProject"_s), u"Atlas"_s);
    EXPECT_EQ(text(*inspector, u"preparationUsage"_s), u"Recorded preparation usage: 2,500 uncached tokens"_s);
    EXPECT_EQ(text(*inspector, u"taskUsage"_s), u"Recorded task usage: Not reported"_s);
    EXPECT_EQ(text(*inspector, u"scopeOffice"_s), store->state().offices.first().name);

    // The project goes; the scope stays the task's.
    store->editState([](OfficeState& state) { state.projects->clear(); });
    EXPECT_EQ(text(*inspector, u"scopeProject"_s), u"Office conversation"_s);
    EXPECT_EQ(inspector->projectID(), project);
}

TEST_F(ContextInspectorTest, MaintenanceAndUsageTexts)
{
    const auto policy = [](std::optional<bool> automatic, qint64 percent, std::optional<qint64> minutes) {
        RunControlPolicy made;
        made.automaticContextMaintenance = automatic;
        made.compactContextPercent = percent;
        made.contextMaintenanceMinutes = minutes;
        return made;
    };
    const QString on = u"Enabled · before the next assignment · "_s;
    EXPECT_EQ(inspector::maintenanceLine(RunControlPolicy{}), on + u"80% threshold · 60 min fallback"_s);
    EXPECT_EQ(inspector::maintenanceLine(policy(true, 0, 1440)), on + u"0% threshold · 1440 min fallback"_s);
    EXPECT_EQ(inspector::maintenanceLine(policy(false, 80, std::nullopt)), u"Automatic maintenance is off"_s);
    EXPECT_EQ(inspector::maintenanceLine(policy(std::nullopt, 0, std::nullopt)), u"Automatic maintenance is off"_s);

    EXPECT_EQ(inspector::usageLabel(std::nullopt), u"Not reported"_s);
    EXPECT_EQ(inspector::usageLabel(RunTokenUsage{12000, 10000, 500}), u"2,500 uncached tokens"_s);
    EXPECT_EQ(inspector::usageLabel(RunTokenUsage{100, 400, 7}), u"7 uncached tokens"_s);

    // The sheet reads the agent's own policy.
    store->editState([&](OfficeState& state) {
        state.desk(worker)->runControls = policy(false, 80, std::nullopt);
    });
    EXPECT_EQ(text(*open(), u"maintenanceLine"_s), u"Automatic maintenance is off"_s);
}

TEST_F(ContextInspectorTest, FollowsTheStoreAndKeepsTheOpenersCopies)
{
    addCodexAgent(); // registers the subscription "codex-work", named "Work"
    store->editState([&](OfficeState& state) { state.desk(worker)->provider = u"mystery-account"_s; });
    const QUuid job = addJob(JobStatus::running);
    const auto inspector = open(job);
    EXPECT_EQ(text(*inspector, u"contextSubtitle"_s), u"Dana · mystery-account"_s) << "no engine: the account itself";
    EXPECT_TRUE(rows(*inspector, u"conversations"_s).first().endsWith(u" · Working"_s));

    store->editState([&](OfficeState& state) {
        state.desk(worker)->name = u"Dana R."_s;
        state.desk(worker)->provider = u"codex-work"_s;
        state.job(job)->status = JobStatus::done;
    });
    EXPECT_EQ(text(*inspector, u"contextSubtitle"_s), u"Dana R. · Work"_s);
    EXPECT_TRUE(rows(*inspector, u"conversations"_s).first().endsWith(u" · Done"_s));

    store->editState([&](OfficeState& state) {
        state.desks.removeIf([&](const Desk& desk) { return desk.id == worker; });
        state.jobs.clear();
    });
    EXPECT_EQ(text(*inspector, u"contextSubtitle"_s), u"Dana · mystery-account"_s) << "the opener's copy of the agent";
    EXPECT_TRUE(shown(*inspector, u"taskUsage"_s)) << "the opener's copy of the task";
}

TEST_F(ContextInspectorTest, ReadsWithoutWriting)
{
    addNote(u"Note"_s, atTime(1, 9, 0));
    addRecord(u"Fact"_s, atTime(1, 9, 0));
    addJob(JobStatus::done);
    test::addProjectTo(*store, office);
    ASSERT_TRUE(test::awaited(store->saveNow()));
    const OfficeState before = store->state();
    QSignalSpy changes(store.get(), &OfficeStore::changed);

    auto inspector = open();
    search(*inspector, u"Task"_s);
    Q_EMIT inspector->projectPicker()->chosen(inspector->projectPicker()->options().last().value);
    Q_EMIT inspector->projectPicker()->chosen(QString());
    row(*inspector, u"checkpoints"_s, 0)->click();
    inspector->detailSheet()->reject();
    QTest::keyClick(inspector.get(), Qt::Key_Escape);

    EXPECT_EQ(closes, 1) << "Escape calls the opener's close";
    EXPECT_EQ(store->state(), before);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(ContextInspectorTest, TheTaskInspectorOpensItForTheTasksAgent)
{
    const QUuid job = addJob(JobStatus::done);
    JobInspector sheet(*store, *store->job(job), *store->desk(worker), {}, {});
    sheet.show();
    sheet.contextButton()->click();
    auto* context = qobject_cast<ContextInspector*>(sheet.secondarySheet());
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->projectPicker()->isVisibleTo(context)) << "opened for the task";
    context->findChild<QAbstractButton*>(u"contextDone"_s)->click();
    QTest::qWait(0);
    EXPECT_FALSE(sheet.secondarySheet());
}

} // namespace
} // namespace lnh
