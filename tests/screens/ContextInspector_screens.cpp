#include "knowledge/KnowledgeBase.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "continuity/views/ContextInspector.h"
#include "viewblocks/kit/WorkroomSearchField.h"

#include <QAbstractButton>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Every record may be read: the screens show the rows, not the scope rules.
class OpenKnowledge final : public KnowledgeBase {
public:
    bool canReadKnowledge(const KnowledgeRecord&, const PortfolioActor&) const override { return true; }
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

// The context inspector of Dana in the gallery office, whose folder holds two checkpoints and a
// task note, with knowledge of the office and of a connected one, in British English.
class ContextInspectorScreens : public ::testing::Test {
protected:
    ContextInspectorScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        store = screens::galleryOffice(dir.path());
        store->setControllerFactory<KnowledgeBase>(
            [](OfficeStore&, const QString&) { return std::make_unique<OpenKnowledge>(); });
        for (const Desk& desk : store->state().desks)
            if (desk.name == u"Dana"_s)
                dana = desk;
        const QUuid remote = store->state().offices.last().id;
        store->editState([&](OfficeState& state) {
            state.offices.first().folder = folder;
            const auto note = [&](const QString& body, Date created, bool completion) {
                ConversationHandoff made;
                made.officeID = dana.officeID;
                made.agentID = dana.id;
                made.workspacePath = folder;
                made.provider = dana.provider;
                made.sourceSessionID = u"records-"_s + newID().toString(QUuid::WithoutBraces).toUpper();
                made.body = body;
                made.created = created;
                made.isTaskCompletionNote = completion;
                return made;
            };
            state.conversationHandoffs = QList<ConversationHandoff>{
                note(u"The owner wants the survey summary by Friday. Supplier B answered late; its figures are in "
                     "the appendix, not the main table."_s,
                     at(14, 9, 40), false),
                note(u"Survey collected from five suppliers."_s, at(12, 16, 5), false),
                note(u"Summary delivered; the owner asked for a shorter second page."_s, at(14, 11, 2), true),
            };
            const auto record = [&](const QString& title, KnowledgeKind kind, Date updated, bool reviewed,
                                    std::optional<QUuid> origin) {
                KnowledgeRecord made;
                made.officeID = dana.officeID;
                made.kind = kind;
                made.title = title;
                made.body = title + u"."_s;
                made.createdAt = updated;
                made.updatedAt = updated;
                if (reviewed)
                    made.reviewedAt = updated;
                made.remoteOfficeID = origin;
                made.revision = 1;
                return made;
            };
            state.knowledge = QList<KnowledgeRecord>{
                record(u"Invoices go out on the first working day"_s, KnowledgeKind::convention, at(13, 10, 0), true,
                       std::nullopt),
                record(u"Packaging supplier chosen: Supplier A"_s, KnowledgeKind::decision, at(12, 15, 0), false, remote),
                record(u"Which survey questions does the owner want repeated?"_s, KnowledgeKind::question,
                       at(11, 9, 0), false, std::nullopt),
            };
            for (Job& job : state.jobs) {
                if (job.deskID == dana.id)
                    job.created = at(job.status == JobStatus::queued ? 14 : 13, 8, 30);
                if (job.title == u"Summarise the supplier survey"_s) {
                    job.contextHandoffID = state.conversationHandoffs->first().id;
                    job.tokenUsage = RunTokenUsage{48210, 40100, 1322};
                    job.contextPreparationUsage = RunTokenUsage{9000, 6200, 640};
                    task = job;
                }
            }
        });
    }
    ~ContextInspectorScreens() override { QLocale::setDefault(previousLocale); }

    static Date at(int day, int hour, int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(2025, 5, day), QTime(hour, minute), Qt::UTC));
    }

    void render(ContextInspector& inspector, const QString& name, int height)
    {
        inspector.setMinimumSize(620, 500);
        inspector.resize(760, height);
        inspector.show();
        screens::settle();
        screens::save(inspector, name);
    }

    QLocale previousLocale;
    QTemporaryDir dir;
    const QString folder = u"/srv/studio/catalogue"_s;
    std::unique_ptr<OfficeStore> store;
    Desk dana;
    Job task;
};

// Opened from the task: the linked note, the checkpoints, the task note, the conversations and the
// knowledge, all of it in one tall sheet.
TEST_F(ContextInspectorScreens, FromTheTask)
{
    ContextInspector inspector(*store, dana, task, {});
    render(inspector, u"context-inspector-task"_s, 1700);
}

// Opened from the desk page, searching.
TEST_F(ContextInspectorScreens, FromTheDeskPageSearching)
{
    ContextInspector inspector(*store, dana, std::nullopt, {});
    inspector.searchField()->setText(u"survey"_s);
    render(inspector, u"context-inspector-desk-search"_s, 1300);
}

// A checkpoint opened in the detail sheet.
TEST_F(ContextInspectorScreens, CheckpointDetail)
{
    ContextInspector inspector(*store, dana, task, {});
    render(inspector, u"context-inspector"_s, 740);
    inspector.findChild<QWidget*>(u"checkpointsRows"_s)->findChild<QAbstractButton*>()->click();
    ASSERT_TRUE(inspector.detailSheet());
    inspector.detailSheet()->resize(720, 650);
    screens::settle();
    screens::save(*inspector.detailSheet(), u"context-inspector-detail"_s);
}

} // namespace
} // namespace lnh
