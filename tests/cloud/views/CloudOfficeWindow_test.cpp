#include "cloud/views/CloudOfficeView.h"

#include "cloud/CloudOfficeCenter.h"
#include "fixtures/cloud/StandInConnection.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/office/OfficeView.h"

#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::cloud_office_window_test {
namespace {

using Server = test::StandInTeamServer;
using test::finish;
using test::waitUntil;

// The office window over a store whose cloud office centre is signed in to a stand-in team.
class CloudOfficeWindow : public test::StoreTest {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        const QString token = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        researchID = server.addOffice(u"Research"_s, u"Reads and reports"_s);
        server.addAgent(researchID, u"Mira"_s, true);
        server.addOffice(u"Studio"_s);

        ASSERT_TRUE(test::saveConnection(QFileInfo(store->file()).absolutePath(),
                                         test::signedInPreferences(server, server.members.first().id), token));

        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        cloud::installCloudOfficeCenter(*store);
        view = std::make_unique<OfficeView>(*store);
        view->resize(1280, 800);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        server.release();
        Keychain::setShared(nullptr);
    }

    CloudOfficeCenter& center() { return *view->state().cloudCenter(); }
    QList<OfficeRailButton*> cloudRows() const
    {
        return view->findChildren<OfficeRailButton*>(u"cloudOfficeRow"_s);
    }
    QString label(const QString& name) const { return view->findChild<QLabel*>(name)->text(); }
    CloudOfficeView* page() const { return view->findChild<CloudOfficeView*>(); }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    QString researchID;
    std::unique_ptr<OfficeView> view;
};

TEST_F(CloudOfficeWindow, ACloudOfficeRowShowsItsPageAndTitleUntilItLeavesTheTeam)
{
    ASSERT_NE(view->state().cloudCenter(), nullptr);
    EXPECT_TRUE(view->findChild<OfficeRailButton*>(u"connectCloudOffice"_s)->isVisibleTo(view.get()));
    ASSERT_TRUE(finish(center().refresh()).value.value_or(false));
    ASSERT_TRUE(waitUntil([&] { return cloudRows().size() == 2; }));
    EXPECT_EQ(cloudRows().first()->title(), u"Research"_s);
    EXPECT_FALSE(view->findChild<OfficeRailButton*>(u"connectCloudOffice"_s)->isVisibleTo(view.get()));

    const QString localTitle = label(u"officeTitle"_s);
    view->state().page = OfficePage{OfficePage::Kind::results};
    cloudRows().first()->click();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    EXPECT_EQ(view->state().selectedCloudOfficeID, researchID);
    EXPECT_EQ(view->state().page, OfficePage{OfficePage::Kind::results}) << "the page kind is kept";
    EXPECT_EQ(page()->officeID(), researchID);
    EXPECT_EQ(label(u"officeTitle"_s), u"Research"_s);
    EXPECT_EQ(label(u"officeSubtitle"_s), u"/  Cloud runtime"_s);
    EXPECT_TRUE(cloudRows().first()->isSelected());
    EXPECT_FALSE(cloudRows().last()->isSelected());

    // The office leaves the team: the window shows the office again but remembers the choice.
    server.offices.removeFirst();
    ASSERT_TRUE(finish(center().refresh()).value.value_or(false));
    ASSERT_TRUE(waitUntil([&] { return page() == nullptr; }));
    EXPECT_EQ(label(u"officeTitle"_s), localTitle);
    EXPECT_EQ(view->state().selectedCloudOfficeID, researchID);
    // The rows of the earlier team state go on the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return cloudRows().size() == 1; }));

    // A page row leaves the cloud office.
    cloudRows().first()->click();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    view->findChild<OfficeRailButton*>(u"navOffice"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return page() == nullptr; }));
    EXPECT_FALSE(view->state().selectedCloudOfficeID);
}

} // namespace
} // namespace lnh::cloud_office_window_test
