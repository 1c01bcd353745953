#include "openclaw/views/RemoteOfficeFloorView.h"
#include "platform/BootTimer.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

RemoteOfficeAgent agent(const QString& id, const QString& name, const QString& role, qint64 active, qint64 observed,
                        qint64 unknown, const QString& model)
{
    return RemoteOfficeAgent{.id = id, .name = name, .role = role, .model = model, .activeSessions = active,
                             .observedSessions = observed, .unknownSessions = unknown};
}

// The gallery's OpenClaw office with its remote team, as the office page shows it: on the page's
// darkest surface. Reads answer from a list the screen fills, one answer per read; the clock and
// the timers stand still.
class OpenClawFloorScreens : public ::testing::Test {
protected:
    OpenClawFloorScreens() : store(screens::galleryOffice(dir.path()))
    {
        Office harbour = screens::harbourGateway();
        officeID = harbour.id;
        harbour.openClaw->leadName = u"Ines"_s;
        harbour.openClaw->sshProfile = u"mini-ines"_s;
        store->editState([&](OfficeState& state) { state.offices.append(harbour); });
    }

    RemoteOfficeFloorView& page()
    {
        auto fetch = [this](QString, CancellationToken) -> QCoro::Task<RemoteOfficeSnapshot> {
            std::variant<RemoteOfficeSnapshot, RunFailure> next = answers.front();
            answers.pop_front();
            return answer(std::move(next));
        };
        view = std::make_unique<RemoteOfficeFloorView>(*store, *store->state().office(officeID), fetch);
        OfficeColors::fillBackground(view.get(), OfficeColors::desk());
        // The window's light text, which the page's labels inherit.
        QPalette palette = view->palette();
        palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
        palette.setColor(QPalette::Text, QColor(232, 230, 224));
        view->setPalette(palette);
        view->resize(1280, 780);
        view->show();
        return *view;
    }

    static QCoro::Task<RemoteOfficeSnapshot> answer(std::variant<RemoteOfficeSnapshot, RunFailure> next)
    {
        if (auto* failure = std::get_if<RunFailure>(&next))
            throw *failure;
        co_return std::get<RemoteOfficeSnapshot>(next);
    }

    RemoteOfficeSnapshot team() const
    {
        return RemoteOfficeSnapshot{
            {agent(u"Ines"_s, u"ines"_s, u"Runs the harbour desk and hands out the work"_s, 1, 3, 0, u"gpt-5.2"_s),
             agent(u"scout-2"_s, u"Scout 2"_s, u"Finds sources and checks facts"_s, 0, 2, 0, u"claude-sonnet-4.5"_s),
             agent(u"scout-10"_s, u"Scout 10"_s, u"Finds sources and checks facts"_s, 2, 4, 0, u"claude-sonnet-4.5"_s),
             agent(u"editor"_s, u"Mara"_s, u"Edits the weekly harbour report"_s, 1, 1, 0, u"gpt-5.2"_s),
             agent(u"archivist"_s, u"Archivist"_s, {}, 0, 5, 1, {}),
             agent(u"tally"_s, u"Tally"_s, u"Keeps the ledger of shipments"_s, 0, 0, 0, u"gemini-2.5-pro"_s)},
            true, clock.date()};
    }

    test::ManualClock clock{Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 12), Qt::UTC))};
    ManualBootTimers timers;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    std::deque<std::variant<RemoteOfficeSnapshot, RunFailure>> answers;
    std::unique_ptr<RemoteOfficeFloorView> view;
};

TEST_F(OpenClawFloorScreens, LiveTeam)
{
    answers.push_back(team());
    RemoteOfficeFloorView& shown = page();
    ASSERT_TRUE(test::waitUntil([&] { return shown.snapshot().has_value(); }));
    screens::save(shown, u"openclaw-floor-live"_s);
}

TEST_F(OpenClawFloorScreens, LastKnownTeam)
{
    answers.push_back(team());
    answers.push_back(RunFailure::execution(
        u"Could not read the team. Check the SSH profile, computer connection and remote OpenClaw CLI."_s));
    RemoteOfficeFloorView& shown = page();
    ASSERT_TRUE(test::waitUntil([&] { return shown.snapshot().has_value(); }));
    clock.advance(30.0);
    ASSERT_EQ(timers.fire(RemoteOfficeFloorView::refreshInterval), 1);
    ASSERT_TRUE(test::waitUntil([&] { return shown.issue().has_value(); }));
    shown.pick(shown.team().at(4));
    screens::save(shown, u"openclaw-floor-last-known"_s);
}

TEST_F(OpenClawFloorScreens, NoProfile)
{
    store->editState([&](OfficeState& state) { state.office(officeID)->openClaw->sshProfile.reset(); });
    screens::save(page(), u"openclaw-floor-no-profile"_s);
}

} // namespace
} // namespace lnh
