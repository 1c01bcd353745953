#include "accounts/views/ProviderInstallControl.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"

#include "accounts/AccountLoginFlow.h"
#include "engines-acp-api/FakeNPM.h"
#include "engines-acp-api/ProviderCLIInstaller.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QProgressBar>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString kUnfinished = u"CLI installation did not finish. Check your connection, install Node.js LTS if needed and retry."_s;

// Controls of the subscription families on a store whose engines have the ids and families the
// real ones give, installing with the fake npm through the shared installer.
class ProviderInstallControlTest : public test::StoreTest {
protected:
    ProviderInstallControlTest()
    {
        for (const auto& [id, label] : {std::pair{u"gemini"_s, u"Gemini"_s}, std::pair{u"grok"_s, u"Grok"_s},
                                        std::pair{u"antigravity"_s, u"Antigravity"_s}}) {
            EngineInfo info;
            info.id = id;
            info.label = label;
            info.executable = id == u"antigravity" ? u"agy"_s : id;
            providers.insert(id, info);
            store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
        }
    }
    ~ProviderInstallControlTest() override
    {
        // The installer outlives the test: leave it idle.
        ProviderCLIInstaller& installer = ProviderCLIInstaller::shared();
        if (installer.family()) {
            installer.task.cancel();
            if (installer.process)
                installer.process->stop();
            test::waitUntil([&] { return !installer.family(); }, test::kGenerousWaitMs);
        }
    }

    std::unique_ptr<ProviderInstallControl> control(const QString& id)
    {
        auto shown = std::make_unique<ProviderInstallControl>(providers.value(id), *store);
        shown->resize(520, 160);
        shown->show();
        return shown;
    }
    static bool shows(const ProviderInstallControl& control, const QWidget* part)
    {
        return part && part->isVisibleTo(&control);
    }
    static bool waitForTheEnd()
    {
        return test::waitUntil([] { return !ProviderCLIInstaller::shared().family(); }, test::kGenerousWaitMs);
    }

    test::FakeNPM npm;
    QMap<QString, EngineInfo> providers;
};

TEST_F(ProviderInstallControlTest, DescribesEachFamilysToolAndOffersNoInstallForAntigravity)
{
    const struct {
        QString id;
        QString description;
        bool installs;
    } cases[] = {
        {u"gemini"_s,
         u"Uses the official Google Gemini CLI and a separate app profile. Your plan determines available models and limits."_s,
         true},
        {u"grok"_s,
         u"Uses the official Grok Build CLI and a separate app profile. Your plan determines available models and limits."_s,
         true},
        {u"antigravity"_s,
         u"Uses Google's official Antigravity CLI with separate app data. Connect your Google AI plan here. One Google "
         u"account is supported; system keyring sign-in may also be used by Antigravity outside this app."_s,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const auto shown = control(c.id);
        EXPECT_EQ(shown->family(), c.id);
        EXPECT_EQ(shown->descriptionLabel()->text(), c.description);
        EXPECT_EQ(shows(*shown, shown->installButton()), c.installs);
        EXPECT_EQ(shows(*shown, shown->nodeLink()), c.installs);
        EXPECT_FALSE(shows(*shown, shown->spinner()));
        EXPECT_FALSE(shows(*shown, shown->cancelButton()));
        if (c.installs) {
            EXPECT_TRUE(shown->nodeLink()->text().contains(u"href=\"https://nodejs.org/en/download\""_s));
            EXPECT_TRUE(shown->nodeLink()->text().contains(u"Node.js installer \u2197"_s));
        }
    }
}

TEST_F(ProviderInstallControlTest, OffersAnUpdateOnceTheToolIsFound)
{
    const auto shown = control(u"gemini"_s);
    EXPECT_EQ(shown->installButton()->text(), u"Install Gemini"_s);
    store->editState([&](OfficeState& state) { state.executableOverrides.insert(u"gemini"_s, test::fixturePath(u"npm/npm"_s)); });
    EXPECT_EQ(shown->installButton()->text(), u"Update Gemini"_s);
}

TEST_F(ProviderInstallControlTest, TheButtonWaitsForTheAccountsJobsAndForSignIns)
{
    const auto shown = control(u"gemini"_s);
    EXPECT_TRUE(shown->installButton()->isEnabled());

    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks)
            if (desk.id == worker)
                desk.provider = u"gemini"_s;
    });
    const QUuid job = addJob(JobStatus::queued);
    EXPECT_FALSE(shown->installButton()->isEnabled()) << "a queued job of the account";
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == job; }); });
    EXPECT_TRUE(shown->installButton()->isEnabled());

    AccountLoginFlow signingIn;
    accounts::status(*store).loginFlows.edit([&](auto& flows) { flows.insert(u"grok"_s, &signingIn); });
    EXPECT_FALSE(shown->installButton()->isEnabled()) << "a sign-in of any account";
    accounts::status(*store).loginFlows.edit([&](auto& flows) { flows.clear(); });
    EXPECT_TRUE(shown->installButton()->isEnabled());
}

TEST_F(ProviderInstallControlTest, TheRunningFamilyShowsProgressAndCancelWhileEveryButtonWaits)
{
    npm.setMode("hang");
    const auto gemini = control(u"gemini"_s);
    const auto grok = control(u"grok"_s);
    gemini->installButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return npm.hanging(); }, test::kGenerousWaitMs));

    EXPECT_TRUE(shows(*gemini, gemini->spinner()));
    EXPECT_TRUE(shows(*gemini, gemini->cancelButton()));
    EXPECT_EQ(gemini->messageLabel()->text(), u"Downloading the official CLI \u2026"_s);
    EXPECT_FALSE(gemini->installButton()->isEnabled());
    EXPECT_FALSE(grok->installButton()->isEnabled()) << "one install at a time";
    EXPECT_FALSE(shows(*grok, grok->spinner()));
    EXPECT_FALSE(shows(*grok, grok->cancelButton()));
    EXPECT_FALSE(shows(*grok, grok->messageLabel()));

    gemini->cancelButton()->click();
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_TRUE(shows(*gemini, gemini->messageLabel()));
    EXPECT_EQ(gemini->messageLabel()->text(), u"Installation cancelled."_s);
    EXPECT_FALSE(shows(*gemini, gemini->spinner()));
    EXPECT_FALSE(shows(*gemini, gemini->cancelButton()));
    EXPECT_TRUE(gemini->installButton()->isEnabled());
    EXPECT_TRUE(grok->installButton()->isEnabled());
}

TEST_F(ProviderInstallControlTest, AFailureStaysUnderItsFamilyAndTheProvidersAreCheckedAgain)
{
    npm.setMode("fail");
    const auto gemini = control(u"gemini"_s);
    const auto grok = control(u"grok"_s);
    EXPECT_FALSE(accounts::status(*store).login().contains(u"gemini"_s));
    gemini->installButton()->click();
    ASSERT_TRUE(waitForTheEnd());

    EXPECT_EQ(gemini->messageLabel()->text(), kUnfinished);
    EXPECT_TRUE(shows(*gemini, gemini->messageLabel()));
    EXPECT_FALSE(shows(*grok, grok->messageLabel()));
    // The sign-in badges are read again: Gemini's tool is still missing.
    EXPECT_EQ(accounts::status(*store).login().value(u"gemini"_s), AccountStatus::LoginBadge::missing);
}

} // namespace
} // namespace lnh
