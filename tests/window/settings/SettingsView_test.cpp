#include "window/settings/SettingsView.h"

#include "accounts/views/APIAccountSettings.h"
#include "knowledge/KnowledgeBase.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "lifecycle/views/LifecycleSettingsView.h"
#include "lifecycle/views/WelcomeView.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include <QCoreApplication>
#include "runtime/views/GuardrailSettingsView.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/office/OfficeView.h"
#include "window/settings/SettingsSections.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::settle;

class SettingsViewTest : public test::StoreTest {
protected:
    Office officeValue(const QUuid& id) const
    {
        for (const Office& o : store->state().offices) {
            if (o.id == id)
                return o;
        }
        return {};
    }

    QUuid addRemote(const std::optional<QString>& leadName)
    {
        Office remote;
        remote.name = u"Harbour"_s;
        remote.driver = u"openclaw"_s;
        if (leadName) {
            remote.openClaw = OpenClawConnection{};
            remote.openClaw->leadName = leadName;
        }
        store->editState([&](OfficeState& document) { document.offices.append(remote); });
        return remote.id;
    }

    std::unique_ptr<SettingsView> make(const QUuid& officeID, SettingsPageRequests requests = {})
    {
        auto view = std::make_unique<SettingsView>(*store, officeValue(officeID), std::move(requests));
        view->resize(1100, 800);
        return view;
    }

    static QStringList visibleTexts(const QWidget& root)
    {
        QStringList texts;
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&root))
                texts.append(label->text());
        }
        return texts;
    }
};

TEST_F(SettingsViewTest, EveryOfficeListsEverySectionAndOnlyARemoteOneGetsItsTwoCards)
{
    const QUuid remote = addRemote(std::nullopt);
    for (const QUuid& id : {office, remote}) {
        const bool isRemote = id == remote;
        SCOPED_TRACE(isRemote ? "remote" : "local");
        auto view = make(id);
        int buttons = 0;
        for (const SettingsSectionInfo& section : office::settingsSections())
            buttons += view->findChild<QAbstractButton*>(u"section-"_s + section.id) != nullptr;
        EXPECT_EQ(buttons, office::settingsSections().size());

        for (const SettingsSectionInfo& section : office::settingsSections()) {
            SCOPED_TRACE(section.id.toStdString());
            view->setSection(section.section);
            const QWidget* content = view->content();
            ASSERT_NE(content, nullptr);
            const bool hasRemoteCard = content->findChild<QWidget*>(u"remoteAutonomy"_s) || content->findChild<QWidget*>(u"remoteMemory"_s);
            EXPECT_EQ(hasRemoteCard, isRemote && (section.section == SettingsSection::autonomy || section.section == SettingsSection::memory));
            EXPECT_EQ(content->findChild<GuardrailSettingsView*>() != nullptr, !isRemote && section.section == SettingsSection::autonomy);
            EXPECT_EQ(content->findChild<KnowledgeCenterView*>() != nullptr, !isRemote && section.section == SettingsSection::memory);
            // Only capabilities and integrations fill the area without the section's title.
            const QLabel* title = content->findChild<QLabel*>(u"sectionTitle"_s);
            const bool whole = section.section == SettingsSection::capabilities || section.section == SettingsSection::integrations;
            EXPECT_EQ(title == nullptr, whole);
            if (title) {
                EXPECT_EQ(title->text(), section.title);
            }
            for (const QString& text : visibleTexts(*content))
                EXPECT_FALSE(text.contains(u"issue"_s, Qt::CaseInsensitive)) << text.toStdString();
        }
    }
}

TEST_F(SettingsViewTest, TheRemoteMemoryCardNamesTheLeadOrElseTheOffice)
{
    const struct {
        const char* name;
        std::optional<QString> lead;
        QString shown;
    } cases[] = {
        {"a lead", u"Rosa"_s, u"Rosa"_s},
        {"no lead name", std::nullopt, u"Harbour"_s},
        {"an empty lead name", QString(), u"Harbour"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid remote = addRemote(c.lead);
        auto view = make(remote);
        view->setSection(SettingsSection::memory);
        const auto* lead = view->content()->findChild<QLabel*>(u"leadName"_s);
        ASSERT_NE(lead, nullptr);
        EXPECT_EQ(lead->text(), c.shown);
    }
}

TEST_F(SettingsViewTest, TheSignOutQuestionIsChosenByTheExactAccountID)
{
    const QString codex = u"Only this Lanternhall subscription will be signed out. Codex Desktop stays signed in. Assigned agents will need this account to reconnect."_s;
    const QString plain = u"Only this subscription will be signed out. Assigned agents will need it to reconnect."_s;
    const auto family = [](const QString& id, const std::optional<QString>& provider) {
        return std::optional(EngineInfo{.id = id, .providerID = provider});
    };
    const struct {
        QString id;
        std::optional<EngineInfo> provider;
        QString message;
    } cases[] = {
        {u"antigravity"_s, family(u"antigravity"_s, std::nullopt), u"Antigravity uses Google's system sign-in. Signing out may also disconnect Antigravity outside Lanternhall. Assigned agents will need you to sign in again."_s},
        {u"claude"_s, family(u"claude"_s, std::nullopt), u"This default profile is also used by Claude Code\u2019s CLI. Signing out also ends its login session. Other accounts stay connected."_s},
        {u"codex"_s, family(u"codex"_s, std::nullopt), codex},
        {u"codex-work"_s, family(u"codex-work"_s, u"codex"_s), codex},
        {u"claude-work"_s, family(u"claude-work"_s, u"claude"_s), plain},
        {u"Claude"_s, std::nullopt, plain},
        {u"nobody"_s, std::nullopt, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(SettingsView::signOutMessage(c.id, c.provider), c.message);
    }
}

TEST_F(SettingsViewTest, TheVersionLineNamesTheVersionTheUpdatesSectionNames)
{
    QTemporaryDir install;
    const QString built = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(u"0.1"_s);
    EXPECT_EQ(SettingsView::versionLine(install.path()), u"Version 0.1 \u00b7 Local"_s);
    EXPECT_EQ(SettingsView::versionLine(install.path()), LifecycleSettingsView::versionText(install.path()) + u" \u00b7 Local"_s);
    QCoreApplication::setApplicationVersion(built);
}

TEST_F(SettingsViewTest, TheSidebarChoosesASectionAndCloseAsksTheWindow)
{
    int closed = 0;
    SettingsPageRequests requests;
    requests.close = [&] { ++closed; };
    auto view = make(office, requests);
    QList<SettingsSection> chosen;
    QObject::connect(view.get(), &SettingsView::sectionChosen, [&](SettingsSection s) { chosen.append(s); });
    view->findChild<QAbstractButton*>(u"section-voice"_s)->click();
    EXPECT_EQ(chosen, QList{SettingsSection::voice});
    EXPECT_EQ(view->section(), SettingsSection::voice);
    EXPECT_EQ(view->content()->findChild<QLabel*>(u"sectionTitle"_s)->text(), u"Director\u2019s voice"_s);
    view->findChild<QAbstractButton*>(u"closeSettings"_s)->click();
    EXPECT_EQ(closed, 1);
}

TEST_F(SettingsViewTest, ASignOutWaitsForTheOwnersAnswer)
{
    auto view = make(office);
    view->show();
    view->context().askSignOut(u"claude"_s);
    QMessageBox* alert = view->signOutAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"Sign out of this account?"_s);
    EXPECT_EQ(alert->informativeText(), SettingsView::signOutMessage(u"claude"_s, std::nullopt));
    EXPECT_EQ(view->context().state().logout, u"claude"_s);
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == u"Cancel")
            cancel = button;
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->context().state().logout, std::nullopt);
}

TEST_F(SettingsViewTest, ReviewingTheSetupOpensItCancellableForTheLocalOffice)
{
    auto view = make(office);
    view->show();
    view->context().reviewSetup();
    auto* sheet = qobject_cast<WelcomeView*>(view->setupSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->allowsCancel());
    sheet->done(QDialog::Rejected);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->context().state().showSetup);
}

// In the window at its default size, a section that scrolls as a page holds no area that scrolls
// by itself: the knowledge centre, with records listed and one open, is as tall as its content.
// Only the fields the owner types into keep their own room.
TEST_F(SettingsViewTest, AtTheDefaultWindowSizeOnlyThePageOfASectionScrolls)
{
    store->hooks.schedule = [] {};
    store->setControllerFactory<KnowledgeBase>([](OfficeStore& owner, const QString&) {
        return knowledge::makeKnowledgeBase(owner, [](const OfficeState&, const QUuid&, const PortfolioActor&) { return true; });
    });
    const test::ManualClock clock;
    QList<KnowledgeRecord> records;
    for (int i = 0; i < 6; ++i) {
        KnowledgeRecord record;
        record.officeID = office;
        record.title = u"Decision %1 about the harbour archive"_s.arg(i + 1);
        record.body = u"What was decided.\n\nWhy it was decided, and what it means for the next tasks that touch it."_s;
        record.createdAt = record.updatedAt = clock.date();
        record.revision = 1;
        records.append(record);
    }
    store->editState([&](OfficeState& document) {
        document.onboardingRequired.reset();
        document.knowledge = records;
    });
    OfficeView window(*store);
    window.resize(1280, 820);
    window.show();
    settle();

    for (const SettingsSectionInfo& section : office::settingsSections()) {
        if (section.page)
            continue; // shown as its page is, with no scrolling of the settings' own
        SCOPED_TRACE(section.id.toStdString());
        window.state().openSettings(section.section);
        window.changed();
        settle();
        auto* settings = window.findChild<SettingsView*>();
        ASSERT_NE(settings, nullptr);
        QWidget* content = settings->content();
        ASSERT_NE(qobject_cast<QScrollArea*>(content), nullptr);
        if (auto* centre = content->findChild<KnowledgeCenterView*>()) {
            centre->select(records.first().id);
            settle();
            ASSERT_TRUE(centre->detailPane()->isVisibleTo(content));
        }
        for (const QAbstractScrollArea* area : content->findChildren<QAbstractScrollArea*>()) {
            const auto* field = qobject_cast<const QPlainTextEdit*>(area);
            if (!area->isVisibleTo(content) || (field && !field->isReadOnly()))
                continue;
            // Once the page has laid its rows and texts out.
            EXPECT_TRUE(test::waitUntil([&] { return !area->verticalScrollBar()->isVisibleTo(content); },
                                        test::kGenerousWaitMs))
                << area->metaObject()->className() << " " << area->objectName().toStdString();
        }
    }
}

// The window asks for an agent's saved computer permissions: "Computer & files" brings them to the
// top of the content when it comes on screen for that agent, and again when another agent is
// asked for; a section without them, or no agent, leaves the content where it is.
TEST_F(SettingsViewTest, AnAgentsSavedPermissionsAreScrolledToTheTop)
{
    const auto scrollOf = [](const SettingsView& view) {
        return qobject_cast<QScrollArea*>(view.content())->verticalScrollBar();
    };
    const auto savedTop = [](const SettingsView& view) {
        const auto* scroll = qobject_cast<QScrollArea*>(view.content());
        const QWidget* saved = scroll->widget()->findChild<QWidget*>(u"savedMacPermissions"_s);
        return std::min(saved->mapTo(scroll->widget(), QPoint()).y(), scroll->verticalScrollBar()->maximum());
    };

    auto view = make(office);
    // Low enough that the section scrolls.
    view->resize(1100, 320);
    view->setMacPermissionAgentID(worker);
    view->show();
    settle();
    EXPECT_EQ(scrollOf(*view)->value(), 0);

    view->setSection(SettingsSection::macAccess);
    settle();
    ASSERT_GT(savedTop(*view), 0);
    EXPECT_EQ(scrollOf(*view)->value(), savedTop(*view));

    // Asked again for the same agent, or for none, the owner's own scrolling stays.
    scrollOf(*view)->setValue(0);
    view->setMacPermissionAgentID(worker);
    view->setMacPermissionAgentID(std::nullopt);
    settle();
    EXPECT_EQ(scrollOf(*view)->value(), 0);

    view->setMacPermissionAgentID(director);
    settle();
    EXPECT_EQ(scrollOf(*view)->value(), savedTop(*view));
    EXPECT_EQ(view->context().macPermissionAgentID(), director);
}

} // namespace
} // namespace lnh
