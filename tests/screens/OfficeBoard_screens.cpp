#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficeBoard.h"
#include "viewblocks/panels/OfficeConversationCard.h"

#include <QAbstractButton>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The task board of the fixture's office on the window's dark surface.
class OfficeBoardScreens : public test::StoreTest {
protected:
    OfficeBoardScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        screens::pinDeskIDs(*store, {&director, &worker});
        store->hooks.schedule = [] {};
    }
    ~OfficeBoardScreens() override { QLocale::setDefault(previousLocale); }

    void addTasks()
    {
        struct Entry {
            JobStatus status;
            QString title;
            std::optional<TaskPriority> priority;
            std::optional<QString> question;
        };
        const QList<Entry> entries{
            {JobStatus::queued, u"Draft the autumn newsletter"_s, std::nullopt, std::nullopt},
            {JobStatus::queued, u"Fix the broken checkout link before the sale starts"_s, TaskPriority::urgent, std::nullopt},
            {JobStatus::running, u"Compare the three supplier offers and recommend one with reasons"_s, std::nullopt,
             std::nullopt},
            {JobStatus::approval, u"Publish the release notes"_s, std::nullopt, u"Which version number?"_s},
            {JobStatus::failed, u"Import last year's invoices"_s, TaskPriority::high, std::nullopt},
            {JobStatus::done, u"Summarise the customer interviews"_s, std::nullopt, std::nullopt},
        };
        int minute = 0;
        for (const Entry& entry : entries)
            addJob(entry.status, [&](Job& job) {
                job.title = entry.title;
                job.priority = entry.priority;
                job.question = entry.question;
                job.created = at(++minute);
            });
        test::addJobTo(*store, director, office, JobStatus::done, [&](Job& job) {
            job.title = u"Hand the logo brief to design"_s;
            job.targetOfficeID = QUuid::createUuid();
            job.targetOfficeName = u"Design studio"_s;
            job.created = at(++minute);
        });
    }

    static Date at(int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(9, minute)));
    }

    void render(const QString& name, bool list)
    {
        OfficeView window(*store);
        OfficeBoard board(window.pageContext());
        screens::paintDark(board, OfficeColors::muted());
        board.resize(1180, 620);
        board.show();
        if (list)
            board.layoutChoice()->segment(1)->click();
        screens::settle();
        screens::save(board, name);
    }

    QLocale previousLocale;
};

TEST_F(OfficeBoardScreens, Columns)
{
    addTasks();
    render(u"office-board-columns"_s, false);
}

TEST_F(OfficeBoardScreens, List)
{
    addTasks();
    render(u"office-board-list"_s, true);
}

TEST_F(OfficeBoardScreens, Empty)
{
    render(u"office-board-empty"_s, true);
}

} // namespace
} // namespace lnh
