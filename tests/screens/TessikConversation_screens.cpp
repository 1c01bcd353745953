#include "base/FunctionRef.h"
#include "model/Job.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/views/TessikConversationPage.h"
#include "tessik/views/TessikOfficeState.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QUuid quillonID{u"5a0c4f7e-93d1-4b8a-a2f6-1e7d0c9b3a42"_s};

Date tessikDate(int day, int hour, int minute)
{
    return Date::fromDateTime(QDateTime(QDate(2026, 1, day), QTime(hour, minute), Qt::UTC));
}

// The gallery's company with the Tessik office "Quillon", signed in and open to the handoffs of
// Studio's managing director Mira; its conversation page as the office page shows it, 1024 wide.
class TessikConversationScreens : public ::testing::Test {
protected:
    TessikConversationScreens() : store(screens::galleryOffice(dir.path()))
    {
        for (const Desk& desk : store->state().desks) {
            if (desk.kind == DeskKind::coordinator)
                mira = desk;
        }
        TessikConnection saved;
        saved.endpoint = u"https://tessik.quillon.example"_s;
        saved.credentialID = u"0F6E2B1C-5D4A-4E3B-9C2D-7A8B9C0D1E2F"_s;
        saved.principal = u"robin@quillon.example"_s;
        saved.displayName = u"Robin Ashdown"_s;
        saved.organization = u"Quillon Research"_s;
        saved.connected = true;
        saved.allowedLocalOfficeIDs = {mira.officeID};
        connection = saved;
        Office quillon;
        quillon.id = quillonID;
        quillon.name = u"Quillon"_s;
        quillon.driver = u"tessik"_s;
        quillon.tessik = saved;
        store->editState([&](OfficeState& state) { state.offices.append(quillon); });
    }

    TessikTask task(const QString& prompt, const QString& status, const Date& created)
    {
        TessikTask made;
        made.prompt = prompt;
        made.status = status;
        made.created = created;
        made.endpoint = connection.endpoint;
        made.credentialID = connection.credentialID;
        made.principal = connection.principal;
        made.organization = connection.organization;
        return made;
    }
    // A handoff Mira prepared in a running job of hers.
    TessikTask handoff(const QString& prompt, const QString& status, const Date& created)
    {
        Job job;
        job.deskID = mira.id;
        job.officeID = mira.officeID;
        job.title = u"Quarterly harbour survey"_s;
        job.status = JobStatus::running;
        store->editState([&](OfficeState& state) { state.jobs.append(job); });
        TessikTask made = task(prompt, status, created);
        made.sourceJobID = job.id;
        made.requestID = u"survey-1"_s;
        return made;
    }
    void hold(const QList<TessikTask>& tasks)
    {
        store->editState([&](OfficeState& state) { state.office(quillonID)->tessikTasks = tasks; });
    }

    void save(const QString& name, FunctionRef<void(TessikOfficeState&)> arrange = {})
    {
        state = std::make_unique<TessikOfficeState>(*store, *store->state().office(quillonID),
                                                    TessikOfficeState::Page::conversation);
        if (arrange)
            arrange(*state);
        host = std::make_unique<QWidget>();
        host->setPalette(office::darkPalette(host->palette()));
        OfficeColors::fillBackground(host.get(), OfficeColors::desk());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TessikConversationPage(*state, host.get()));
        host->resize(1024, 820);
        host->show();
        screens::save(*host, name);
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    Desk mira;
    TessikConnection connection;
    std::unique_ptr<TessikOfficeState> state;
    std::unique_ptr<QWidget> host;
};

TEST_F(TessikConversationScreens, Empty)
{
    save(u"tessik-conversation-empty"_s);
}

TEST_F(TessikConversationScreens, ReviewCard)
{
    TessikTask earlier = task(u"Summarise last week's berth bookings."_s, u"done"_s, tessikDate(5, 9, 30));
    earlier.output = u"**412 bookings** across 3 berths; Berth 2 was full on four days."_s;
    hold({earlier, handoff(u"Count the container ships that called at the north pier in December, by week."_s,
                           u"awaitingReview"_s, tessikDate(6, 14, 5))});
    save(u"tessik-conversation-review"_s, [](TessikOfficeState& s) {
        s.setDraft(u"Also list the ships that stayed longer than two days."_s);
    });
}

TEST_F(TessikConversationScreens, ApprovalCards)
{
    TessikTask waiting = handoff(u"Run the tide-table import for January and report anomalies."_s, u"approval"_s,
                                 tessikDate(6, 10, 12));
    waiting.runID = u"run-4821"_s;
    waiting.approvedByUser = true;
    waiting.pendingApprovals = {
        TessikApproval{u"req-1"_s, u"Run import_tides.py --month 2026-01"_s, u"The import writes to the shared tide table."_s,
                       u"python3 import_tides.py --month 2026-01"_s, u"approval"_s},
        TessikApproval{u"req-2"_s, u"A message was held by the security screen."_s, u"It mentions an outside address."_s,
                       u"security-screen"_s, u"input"_s},
        TessikApproval{u"req-3"_s, u"Choose the tide gauge to use."_s, QString(), QString(), u"input"_s},
    };
    hold({waiting});
    save(u"tessik-conversation-approvals"_s);
}

TEST_F(TessikConversationScreens, FailedRun)
{
    TessikTask failed = task(u"Draft the berth schedule for February."_s, u"failed"_s, tessikDate(6, 8, 40));
    failed.runID = u"run-4790"_s;
    failed.approvedByUser = true;
    failed.error = u"Tessik stopped the run: the schedule project is read-only for this account."_s;
    hold({failed});
    tessik::officeStatus(*store).issue.edit([](QMap<QUuid, QString>& issues) {
        issues.insert(quillonID, u"Tessik rejected this request (HTTP 403). Check your access in Tessik. No "
                                 u"permissions were changed."_s);
    });
    save(u"tessik-conversation-failed"_s, [&](TessikOfficeState& s) { s.setOpen(failed.id, true); });
}

} // namespace
} // namespace lnh
