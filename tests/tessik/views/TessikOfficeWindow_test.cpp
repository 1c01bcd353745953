// The office window hosting the pages of the three kinds of remote office: an OpenClaw office and
// a Tessik office each open on their connection face once when the window asks for it, and keep
// their page while they stay selected; a chosen cloud office replaces the page area whatever the
// page. The pages every office shares keep their local content for a Tessik office.

#include "base/FunctionRef.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudOfficeView.h"
#include "fixtures/cloud/StandInConnection.h"
#include "openclaw/views/OpenClawOfficeView.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "tessik/views/TessikOfficeView.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::tessik_office_window_test {
namespace {

// The window over a store with one local office, an OpenClaw office, a Tessik office that was
// never connected, and a cloud office centre signed in to a stand-in team with one office.
class TessikOfficeWindow : public test::StoreTest {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(team.isListening());
        const QString token = team.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        research = team.addOffice(u"Research"_s, u"Reads and reports"_s);
        ASSERT_TRUE(test::saveConnection(QFileInfo(store->file()).absolutePath(),
                                         test::signedInPreferences(team, team.members.first().id), token));

        store->hooks.schedule = [] {};
        gateway = addOffice(u"Gateway"_s, u"openclaw"_s);
        quillon = addOffice(u"Quillon"_s, u"tessik"_s);
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        cloud::installCloudOfficeCenter(*store);
        view = std::make_unique<OfficeView>(*store);
        view->resize(1280, 800);
        view->show();
        test::settle();
    }
    void TearDown() override
    {
        view.reset();
        team.release();
        Keychain::setShared(nullptr);
    }

    QUuid addOffice(const QString& name, const QString& driver)
    {
        Office added;
        added.name = name;
        added.driver = driver;
        store->editState([&](OfficeState& document) { document.offices.append(added); });
        return added.id;
    }
    OfficeWindowState& state() { return view->state(); }
    void show(FunctionRef<void(OfficeWindowState&)> edit)
    {
        edit(state());
        view->changed();
        test::settle();
    }

    TessikOfficeView* tessikPage() const { return view->page() ? view->page()->findChild<TessikOfficeView*>() : nullptr; }
    OpenClawOfficeView* openClawPage() const
    {
        return view->page() ? view->page()->findChild<OpenClawOfficeView*>() : nullptr;
    }
    CloudOfficeView* cloudPage() const { return view->page() ? view->page()->findChild<CloudOfficeView*>() : nullptr; }
    static QString identity(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    test::StandInTeamServer team;
    QString research;
    QUuid gateway;
    QUuid quillon;
    std::unique_ptr<OfficeView> view;
};

TEST_F(TessikOfficeWindow, ARemoteOfficeOpensOnItsConnectionFaceOnceAndKeepsItsPageWhileSelected)
{
    using Page = TessikOfficeState::Page;
    // The Tessik office, asked for its connection.
    show([&](OfficeWindowState& s) { s.showOffice(quillon, true); });
    ASSERT_NE(tessikPage(), nullptr);
    EXPECT_EQ(view->pageRoute().area, office::PageRoute::Area::remoteOffice);
    EXPECT_EQ(tessikPage()->state().officeID(), quillon);
    EXPECT_EQ(tessikPage()->state().page(), Page::connection);
    EXPECT_FALSE(state().connectionOffice) << "the request is used up once shown";
    EXPECT_EQ(tessikPage()->titleLabel()->text(), u"Quillon"_s);

    // The page is the office's: another page kind of the same office, or a change of the store,
    // keeps it with its state.
    const QPointer<TessikOfficeView> first = tessikPage();
    first->state().setDraft(u"Count the ships."_s);
    show([&](OfficeWindowState& s) { s.page = OfficePage{OfficePage::Kind::board}; });
    store->editState([&](OfficeState& document) { document.office(quillon)->name = u"Quillon HQ"_s; });
    test::settle();
    EXPECT_EQ(tessikPage(), first.data());
    EXPECT_EQ(first->state().draft(), u"Count the ships."_s);
    EXPECT_EQ(first->titleLabel()->text(), u"Quillon HQ"_s);

    // Another office and back: a new page with fresh state, on the office page.
    show([&](OfficeWindowState& s) { s.showOffice(office, false); });
    EXPECT_TRUE(first.isNull());
    show([&](OfficeWindowState& s) { s.showOffice(quillon, false); });
    ASSERT_NE(tessikPage(), nullptr);
    EXPECT_EQ(tessikPage()->state().page(), Page::office);
    EXPECT_EQ(tessikPage()->state().draft(), QString());

    // The OpenClaw office, asked for its connection form the same way.
    show([&](OfficeWindowState& s) { s.showOffice(gateway, true); });
    EXPECT_EQ(tessikPage(), nullptr);
    ASSERT_NE(openClawPage(), nullptr);
    EXPECT_TRUE(openClawPage()->editing());
    EXPECT_FALSE(state().connectionOffice);
    show([&](OfficeWindowState& s) { s.showOffice(gateway, false); });
    ASSERT_NE(openClawPage(), nullptr);

    // A request for one office does not open another office's connection.
    show([&](OfficeWindowState& s) {
        s.showOffice(gateway, true);
        s.selectedOffice = quillon;
    });
    ASSERT_NE(tessikPage(), nullptr);
    EXPECT_EQ(tessikPage()->state().page(), Page::office);
}

TEST_F(TessikOfficeWindow, ChosenCloudOfficeReplacesThePageAreaAndSharedPagesStayLocal)
{
    show([&](OfficeWindowState& s) { s.showOffice(quillon, false); });
    ASSERT_NE(tessikPage(), nullptr);

    // The pages every office shares show their own content for a Tessik office.
    for (const OfficePage::Kind kind : {OfficePage::Kind::settings, OfficePage::Kind::capabilities,
                                        OfficePage::Kind::integrations, OfficePage::Kind::projects,
                                        OfficePage::Kind::results}) {
        SCOPED_TRACE(int(kind));
        show([&](OfficeWindowState& s) { s.page = OfficePage{kind}; });
        EXPECT_TRUE(view->pageRoute().shows(kind));
        EXPECT_EQ(view->pageRoute().owner, quillon);
        EXPECT_EQ(tessikPage(), nullptr);
    }
    show([&](OfficeWindowState& s) { s.page = OfficePage{OfficePage::Kind::floor}; });
    ASSERT_NE(tessikPage(), nullptr);

    // A chosen cloud office replaces the Tessik office's page, whatever the page kind.
    CloudOfficeCenter& center = *state().cloudCenter();
    ASSERT_TRUE(test::finish(center.refresh()).value.value_or(false));
    show([&](OfficeWindowState& s) { s.showCloudOffice(research); });
    ASSERT_TRUE(test::waitUntil([&] { return cloudPage() != nullptr; }));
    EXPECT_EQ(view->pageRoute().area, office::PageRoute::Area::cloudOffice);
    EXPECT_EQ(tessikPage(), nullptr);
    EXPECT_EQ(cloudPage()->officeID(), research);

    // Choosing a page leaves the cloud office for the Tessik office's own page.
    show([&](OfficeWindowState& s) { s.showPage(OfficePage{}); });
    EXPECT_EQ(cloudPage(), nullptr);
    ASSERT_NE(tessikPage(), nullptr);
    EXPECT_EQ(tessikPage()->state().officeID(), quillon);
}

} // namespace
} // namespace lnh::tessik_office_window_test
