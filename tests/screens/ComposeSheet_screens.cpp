#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/Fixtures.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "window/office/ComposeSheet.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The task sheet on the gallery's office (tests/fixtures/ui/office.json): the director Mira and
// the agents Dana, who may edit, Theo and Iris, who read.
class ComposeSheetScreens : public ::testing::Test {
protected:
    ComposeSheetScreens()
    {
        store = screens::galleryOffice(dir.path());
        window = std::make_unique<OfficeWindowState>(*store);
    }

    const Job& task(const QString& title) const
    {
        for (const Job& job : store->state().jobs)
            if (job.title == title)
                return job;
        ADD_FAILURE() << title.toStdString();
        return store->state().jobs.first();
    }
    QUuid desk(const QString& name) const
    {
        for (const Desk& desk : store->state().desks)
            if (desk.name == name)
                return desk.id;
        return {};
    }

    static QString providerName(const QString& id) { return id == u"codex"_s ? u"Codex"_s : u"Claude"_s; }
    static QCoro::Task<bool> queued(const QUuid&, const QString&, const QString&, const std::optional<QUuid>&,
                                    const QList<JobAttachment>&, const std::optional<QUuid>&, TaskPriority)
    {
        co_return true;
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<OfficeWindowState> window;
};

TEST_F(ComposeSheetScreens, NewTask)
{
    ComposeSheet empty(*store, window->agents(), std::nullopt, providerName, queued,
                       composeStart(*store, window->agents(), window->coordinator()));
    empty.show();
    screens::save(empty, u"compose-sheet-new-task"_s);

    // A task for Dana with a follow-up review by Theo.
    ComposeSheet filled(*store, window->agents(), std::nullopt, providerName, queued, {.deskID = desk(u"Dana"_s)});
    filled.show();
    filled.titleField()->setText(u"Refresh the product photos"_s);
    filled.promptField()->setPlainText(u"Replace the photos of the spring range with the new shoot.\n"
                                       u"Keep the file names, and note any product without a new photo."_s);
    Q_EMIT filled.reviewerSelect()->chosen(QVariant::fromValue(desk(u"Theo"_s)));
    screens::save(filled, u"compose-sheet-new-task-review"_s);

    ComposeSheet tooLong(*store, window->agents(), std::nullopt, providerName, queued, {.deskID = desk(u"Dana"_s)});
    tooLong.show();
    tooLong.titleField()->setText(u"Import the catalogue"_s);
    tooLong.promptField()->setPlainText(QString(48'001, u'a'));
    tooLong.attachFiles(QList<QUrl>(13, QUrl::fromLocalFile(u"/tmp/photo.png"_s)));
    screens::save(tooLong, u"compose-sheet-too-long"_s);
}

TEST_F(ComposeSheetScreens, HandOff)
{
    Job done = task(u"Plan the spring catalogue"_s);
    done.attachments = QList<JobAttachment>{{.path = dir.path() + u"/brief.pdf"_s, .name = u"brief.pdf"_s, .kind = u"file"_s}};
    done.priority = TaskPriority::high;
    const QList<Desk> candidates = handoffCandidates(window->agents(), done);
    ComposeSheet sheet(*store, candidates, done, providerName, queued, handoffStart(*store, done, candidates));
    sheet.show();
    screens::save(sheet, u"compose-sheet-handoff"_s);
}

} // namespace
} // namespace lnh
