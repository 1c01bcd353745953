#include "automations/views/EventAutomationView.h"
#include "automations/views/EventRuleEditor.h"
#include "model/PortfolioRecords.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/RelativeDate.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The event rules of the gallery's office "Studio" (tests/fixtures/ui/office.json): a review of
// new results by its director, a deadline warning for one project that is paused and a follow-up
// on failed work for an agent, with the arrivals they produced.
class EventAutomationScreens : public ::testing::Test {
protected:
    EventAutomationScreens()
    {
        store = screens::galleryOffice(dir.path());
    }

    QList<Desk> team() const
    {
        QList<Desk> found;
        for (const Desk& desk : store->state().desks) {
            if (desk.officeID == studio && !desk.archived.value_or(false))
                found.append(desk);
        }
        return found;
    }

    std::optional<Desk> lead() const
    {
        for (const Desk& desk : team()) {
            if (desk.isCoordinator() && !desk.paused.value_or(false))
                return desk;
        }
        return std::nullopt;
    }

    QUuid project(const QString& name)
    {
        for (const OfficeProject& p : store->state().projects.value_or(QList<OfficeProject>{})) {
            if (p.officeID == studio && p.name == name && !p.archived)
                return p.id;
        }
        OfficeProject made;
        made.officeID = studio;
        made.name = name;
        made.goal = u"Ship it"_s;
        made.revision = 1;
        store->editState([&](OfficeState& state) {
            state.projects = state.projects.value_or(QList<OfficeProject>{}) << made;
        });
        return made.id;
    }

    QList<OfficeEventRule> rules()
    {
        const QList<Desk> people = team();
        const QUuid director = lead() ? lead()->id : people.first().id;
        const QUuid other = people.size() > 1 ? people[1].id : director;
        const auto made = [&](const QString& title, OfficeEventKind kind, QUuid agent) {
            OfficeEventRule rule;
            rule.officeID = studio;
            rule.agentID = agent;
            rule.title = title;
            rule.kind = kind;
            rule.prompt = u"Look at what happened and decide the next step."_s;
            rule.enabled = true;
            rule.createdAt = now.addingSeconds(-10 * 86400);
            rule.cooldownMinutes = 15;
            rule.dailyLimit = 10;
            return rule;
        };
        OfficeEventRule review = made(u"Review new results"_s, OfficeEventKind::resultPublished, director);
        review.lastFiredAt = now.addingSeconds(-40 * 60);
        OfficeEventRule deadline = made(u"Warn before the catalogue deadline"_s, OfficeEventKind::deadlineApproaching, director);
        deadline.projectID = project(u"Spring catalogue"_s);
        deadline.enabled = false;
        deadline.cooldownMinutes = 1440;
        deadline.dailyLimit = 1;
        OfficeEventRule failed = made(u"Follow up on failed work"_s, OfficeEventKind::taskFailed, other);
        failed.cooldownMinutes = 60;
        failed.dailyLimit = 4;
        failed.lastFiredAt = now.addingSeconds(-26 * 3600);
        return {review, deadline, failed};
    }

    void storeRulesAndArrivals()
    {
        const QList<OfficeEventRule> list = rules();
        QList<OfficeEventReceipt> receipts;
        QList<Job> jobs;
        const auto arrival = [&](const OfficeEventRule& rule, const QString& title, std::optional<JobStatus> status,
                                 double ago) {
            Job job;
            job.officeID = studio;
            job.deskID = rule.agentID;
            job.title = title;
            job.prompt = rule.prompt;
            job.status = status.value_or(JobStatus::done);
            job.eventRuleID = rule.id;
            if (status)
                jobs.append(job);
            OfficeEventReceipt receipt;
            receipt.id = rule.id.toString(QUuid::WithoutBraces).toUpper() + u":"_s + title;
            receipt.ruleID = rule.id;
            receipt.occurredAt = now.addingSeconds(-ago - 5);
            receipt.receivedAt = now.addingSeconds(-ago);
            receipt.title = title;
            receipt.jobID = job.id;
            receipts.append(receipt);
        };
        arrival(list[0], u"Old draft of the price list"_s, std::nullopt, 5 * 86400);
        arrival(list[2], u"Supplier import failed"_s, JobStatus::done, 26 * 3600);
        arrival(list[0], u"Supplier survey · version 2"_s, JobStatus::approval, 3 * 3600);
        arrival(list[0], u"Catalogue layout · version 4"_s, JobStatus::running, 40 * 60);
        store->editState([&](OfficeState& state) {
            state.eventRules = list;
            state.eventReceipts = receipts;
            state.jobs.append(jobs);
        });
    }

    // The section as the Automations page shows it: on the panel, within the page's margins.
    void showSection(const QString& name, int height)
    {
        QWidget page;
        page.setPalette(office::darkPalette(page.palette()));
        OfficeColors::fillBackground(&page, OfficeColors::panel());
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(30, 30, 30, 30);
        auto* section = new EventAutomationView(*store->state().office(studio), *store, &page);
        section->setClock([this] { return now; });
        column->addWidget(section);
        column->addStretch(1);
        page.resize(1000, height);
        page.show();
        screens::save(page, name);
    }

    EventRuleEditor& openEditor(const OfficeEventRule& rule)
    {
        editor = std::make_unique<EventRuleEditor>(rule, *store, [] {});
        editor->setPalette(office::darkPalette(editor->palette()));
        editor->show();
        return *editor;
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    Date now = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), QTimeZone::utc()));
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<EventRuleEditor> editor;
};

TEST_F(EventAutomationScreens, SectionEmpty)
{
    showSection(u"event-automations-empty"_s, 330);
}

TEST_F(EventAutomationScreens, SectionWithRulesAndArrivals)
{
    storeRulesAndArrivals();
    showSection(u"event-automations-listed"_s, 960);
}

TEST_F(EventAutomationScreens, EditorNew)
{
    OfficeEventRule fresh;
    fresh.officeID = studio;
    fresh.agentID = lead() ? lead()->id : team().first().id;
    fresh.kind = OfficeEventKind::resultPublished;
    fresh.cooldownMinutes = 15;
    fresh.dailyLimit = 10;
    openEditor(fresh);
    screens::save(*editor, u"event-rule-editor-new"_s);
}

TEST_F(EventAutomationScreens, EditorEditing)
{
    storeRulesAndArrivals();
    openEditor(store->state().eventRules->at(1));
    screens::save(*editor, u"event-rule-editor-editing"_s);
}

TEST_F(EventAutomationScreens, EditorWithAnError)
{
    storeRulesAndArrivals();
    EventRuleEditor& shown = openEditor(store->state().eventRules->at(0));
    shown.cooldownField()->selectAll();
    QTest::keyClicks(shown.cooldownField(), u"0"_s);
    shown.save();
    screens::settle();
    auto* form = shown.findChild<QScrollArea*>(u"form"_s);
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    screens::save(shown, u"event-rule-editor-refused"_s);
}

} // namespace
} // namespace lnh
