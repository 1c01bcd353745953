#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionCenterFixture.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionDetailSections.h"
#include "extensions/views/ExtensionDetailState.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisclosureToggle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
const QUuid dana{u"1992E33A-1889-4728-9B1A-3B3837708CBD"_s};
const QUuid theo{u"1E4F0BAF-FF5E-4ED9-A3B5-1C4B613061D0"_s};

ExtensionTool toolOf(const QString& name, bool readOnlyHint, const QString& description)
{
    ExtensionTool tool;
    tool.name = name;
    tool.description = description;
    tool.readOnly = readOnlyHint;
    return tool;
}

ExtensionEvent eventOf(const QTime& time, const QString& actor, const QString& action, const QString& detail)
{
    ExtensionEvent event;
    event.officeID = studio;
    event.extensionID = u"research-web"_s;
    event.date = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), time, Qt::UTC));
    event.actor = actor;
    event.action = action;
    event.detail = detail;
    return event;
}

// The sections of the web-research server of the gallery's office "Studio" (its director Mira
// and the agents Dana, Theo and Iris), one under the other as the detail's scroll view holds
// them: 560 points wide with the detail's padding, on the detail's background.
class ExtensionDetailSectionsScreens : public ::testing::Test {
protected:
    void openOffice(const ManagedExtension& entry, const QList<ExtensionEvent>& events)
    {
        ExtensionState state;
        state.items = {entry};
        state.events = events;
        QDir().mkpath(dir.path() + u"/Extensions"_s);
        QFile file(dir.path() + u"/Extensions/extensions.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeDocument(state));
        file.close();
        store = screens::galleryOffice(dir.path());
        // The accounts of the office's agents, as the application registers them.
        for (const auto& [id, label] : {std::pair{u"codex"_s, u"Codex"_s}, std::pair{u"claude"_s, u"Claude Code"_s}})
            store->registry.engines << std::make_shared<test::ProviderEngine>(EngineInfo{.id = id, .label = label},
                                                                              std::make_shared<test::ProviderScript>());
        ExtensionCenter* center = extensions::extensionCenter(*store);
        ASSERT_NE(center, nullptr);
        detail = std::make_unique<ExtensionDetailState>(*store, *center, *store->state().office(studio), entry.id);

        page = std::make_unique<QWidget>();
        page->setPalette(office::darkPalette(page->palette()));
        screens::paintDark(*page, page->palette().color(QPalette::WindowText));
        auto* column = new QVBoxLayout(page.get());
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(22);
        grants = new ExtensionGrantsSection(*detail, page.get());
        tools = new ExtensionToolMarksSection(*detail, page.get());
        activity = new ExtensionActivitySection(*detail, page.get());
        for (auto* section : std::initializer_list<QWidget*>{grants, tools, activity})
            column->addWidget(section);
        column->addStretch(1);
        const auto refresh = [this] {
            grants->refresh();
            tools->refresh();
            activity->refresh();
        };
        QObject::connect(detail.get(), &ExtensionDetailState::changed, page.get(), refresh);
        refresh();
    }

    void shoot(const QString& name)
    {
        page->resize(560, 400);
        page->show();
        screens::settle();
        page->resize(560, page->heightForWidth(560) > 0 ? page->heightForWidth(560) : page->sizeHint().height());
        screens::save(*page, name);
    }

    static ManagedExtension research()
    {
        ManagedExtension entry = test::readyEntry(studio, ManagedExtensionKind::mcp, u"Research Web"_s);
        entry.id = u"research-web"_s;
        entry.tools = {
            toolOf(u"web_search"_s, true, u"Searches the public web and answers the first results with their titles, "
                                          u"addresses and a short excerpt."_s),
            toolOf(u"fetch_page"_s, true, u"Reads one public page as Markdown."_s),
            toolOf(u"publish_note"_s, false, u"Publishes a note to the team's shared notebook."_s),
        };
        entry.readOnlyTools = QStringList{u"fetch_page"_s};
        entry.grants = {theo, dana};
        return entry;
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<ExtensionDetailState> detail;
    std::unique_ptr<QWidget> page;
    ExtensionGrantsSection* grants = nullptr;
    ExtensionToolMarksSection* tools = nullptr;
    ExtensionActivitySection* activity = nullptr;
};

TEST_F(ExtensionDetailSectionsScreens, ReadyWithMarksAndActivity)
{
    ManagedExtension entry = research();
    entry.waitingTools = QStringList{u"web_search"_s};
    openOffice(entry, {
                          eventOf(QTime(9, 12), u"Mira"_s, u"Connection prepared"_s, u"Research Web"_s),
                          eventOf(QTime(9, 40), u"You"_s, u"Approved"_s, u"Research Web"_s),
                          eventOf(QTime(9, 41), u"You"_s, u"Connection checked"_s,
                                  u"Research Web answered with three tools. The server describes two of them as "
                                  u"read-only; the third publishes notes to the team's notebook and needs an "
                                  u"editing agent, mutation access on this connection and approval for every "
                                  u"call it makes. Review the tool descriptions before marking any of them, since "
                                  u"the server's own descriptions are not verified. The check ran against the "
                                  u"endpoint configured at approval; a changed endpoint needs a new review and a new "
                                  u"check before agents can use it again."_s),
                          eventOf(QTime(9, 41), u"You"_s, u"Tool approved for read-only use · fetch_page"_s,
                                  u"Research Web"_s),
                          eventOf(QTime(10, 5), u"You"_s, u"Granted to Theo"_s, u"Research Web"_s),
                          eventOf(QTime(10, 6), u"You"_s, u"Granted to Dana"_s, u"Research Web"_s),
                      });
    activity->toggle()->click();
    shoot(u"extension-detail-sections"_s);
}

TEST_F(ExtensionDetailSectionsScreens, FailedCheckWithTheToolsFolded)
{
    // Dana keeps her grant and may lose it; nobody may be granted until a check passes.
    ManagedExtension entry = research();
    entry.status = ExtensionStatus::failed;
    entry.grants = {dana};
    openOffice(entry, {});
    detail->setToolsExpanded(false);
    activity->toggle()->click();
    shoot(u"extension-detail-sections-failed"_s);
}

TEST_F(ExtensionDetailSectionsScreens, DeclinedWithLockedTools)
{
    ManagedExtension entry = research();
    entry.status = ExtensionStatus::disabled;
    entry.approved = false;
    entry.enabled = false;
    entry.grants = {};
    openOffice(entry, {eventOf(QTime(11, 2), u"You"_s, u"Declined"_s, u"Research Web"_s)});
    shoot(u"extension-detail-sections-declined"_s);
}

} // namespace
} // namespace lnh
