#include "fixtures/openclaw/StandInGateway.h"
#include "model/Job.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/views/OpenClawConnectionForm.h"
#include "openclaw/views/OpenClawOfficeView.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/DarkPalette.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The gallery's OpenClaw office "Lighthouse", whose gateway is a stand-in on this computer so that
// the page's own check ends as it would against a live gateway.
class OpenClawPageScreens : public ::testing::Test {
protected:
    OpenClawPageScreens() : store(screens::galleryOffice(dir.path()))
    {
        gateway.play(test::StandInGateway::agentList(R"({"data":[{"id":"openclaw/main"},{"id":"openclaw/osgar"}]})"));
        for (const Office& office : store->state().offices) {
            if (office.driver == u"openclaw"_s)
                officeID = office.id;
        }
        store->editState([&](OfficeState& state) { state.office(officeID)->openClaw->gateway = gateway.address(); });
    }

    // The page as the window's page area holds it, tall enough to show the whole face.
    OpenClawOfficeView& page(bool editing, int height = 820)
    {
        view = std::make_unique<OpenClawOfficeView>(*store, *store->state().office(officeID), editing);
        view->setPalette(office::darkPalette(view->palette()));
        view->resize(1024, height);
        view->show();
        EXPECT_TRUE(test::waitUntil(
            [&] { return openclaw::officeStatus(*store).status().value(officeID) == openclaw::connectedStatus(u"main"_s); },
            test::kGenerousWaitMs));
        return *view;
    }

    test::StandInGateway gateway;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    std::unique_ptr<OpenClawOfficeView> view;
};

TEST_F(OpenClawPageScreens, ConnectionFormWithIssue)
{
    OpenClawOfficeView& shown = page(true, 1180);
    // The address the owner knows, rather than the stand-in's port, which changes from run to run.
    shown.connectionForm()->findChild<QLineEdit*>(u"gateway"_s)->setText(u"https://lighthouse.example"_s);
    shown.connectionForm()->findChild<QLineEdit*>(u"sshProfile"_s)->setText(u"-lighthouse mini"_s);
    shown.connectionForm()->saveAndCheck();
    ASSERT_TRUE(test::waitUntil([&] { return !shown.connectionForm()->issue().isEmpty(); }));
    screens::save(shown, u"openclaw-page-form-issue"_s);
}

TEST_F(OpenClawPageScreens, ConversationWithAssignmentsAndAFailedReply)
{
    // Opening the office settled its delegation as interrupted; here its result is still coming.
    store->editState([](OfficeState& state) {
        for (Job& job : state.jobs) {
            if (job.targetOfficeID && job.status == JobStatus::stopped) {
                job.status = JobStatus::running;
                job.activity = u"Receiving result"_s;
            }
        }
    });
    OpenClawOfficeView& shown = page(false, 1240);
    shown.setSection(OpenClawOfficeView::conversationSection);
    // The running assignment opened, to show its request and "Stop receiving".
    for (QWidget* row : shown.findChildren<QWidget*>(u"assignment"_s)) {
        if (row->findChild<QWidget*>(u"stopReceiving"_s) && row->findChild<QWidget*>(u"answer"_s)->isHidden())
            row->findChild<QAbstractButton*>(u"assignmentToggle"_s)->click();
    }
    shown.setDraft(u"Send the reminder draft again, please."_s);
    screens::save(shown, u"openclaw-page-conversation"_s);
}

TEST_F(OpenClawPageScreens, OfficeSection)
{
    screens::save(page(false), u"openclaw-page-office"_s);
}

} // namespace
} // namespace lnh
