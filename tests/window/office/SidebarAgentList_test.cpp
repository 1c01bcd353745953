#include "window/office/SidebarAgentList.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/AgentLabelViews.h"
#include "viewblocks/state/AgentStatus.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The agent list of the fixture's local office, as wide as in the sidebar; every change a click
// reports refreshes it at once, as the window does. The folder chooser answers `chosen`.
class SidebarAgentListTest : public test::StoreTest {
protected:
    SidebarAgentListTest() : window(*store)
    {
        store->hooks.schedule = [] {};
        list = std::make_unique<SidebarAgentList>(
            window,
            [this] {
                ++changes;
                list->refresh();
            },
            nullptr,
            [this] {
                ++choices;
                return chosen;
            });
        list->resize(230, 700);
        list->show();
    }

    QUuid addDesk(const QString& name, const QString& provider, FunctionRef<void(Desk&)> edit = {})
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = provider;
        if (edit)
            edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    QUuid addOffice(const QString& driver)
    {
        Office added;
        added.name = u"Annex"_s;
        added.driver = driver;
        store->editState([&](OfficeState& state) { state.offices.append(added); });
        return added.id;
    }

    // The agent rows top to bottom.
    QList<OfficeNavigationButton*> rows() const
    {
        QList<OfficeNavigationButton*> found;
        QLayout* layout = list->findChild<QWidget*>(u"agentRows"_s)->layout();
        for (int i = 0; i < layout->count(); ++i)
            found.append(qobject_cast<OfficeNavigationButton*>(layout->itemAt(i)->widget()));
        return found;
    }

    QStringList rowNames() const
    {
        QStringList names;
        for (OfficeNavigationButton* row : rows())
            names << row->accessibleName();
        return names;
    }

    QAbstractButton* button(const QString& name) const { return list->findChild<QAbstractButton*>(name); }
    QString count() const { return list->findChild<QLabel*>(u"agentCount"_s)->text(); }
    void click(QAbstractButton* pressed) { QTest::mouseClick(pressed, Qt::LeftButton); }

    OfficeWindowState window;
    std::unique_ptr<SidebarAgentList> list;
    std::optional<QString> chosen;
    int changes = 0;
    int choices = 0;
};

TEST_F(SidebarAgentListTest, TheModelLineFallsBackForUnknownAccountsAndMissingModels)
{
    EngineInfo info;
    info.id = u"codex-team"_s;
    info.label = u"Team"_s;
    info.providerID = u"codex"_s;
    info.symbol = u"bolt"_s;
    store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
    const QUuid codex = addDesk(u"Cody"_s, info.id, [](Desk& desk) { desk.model = u"gpt-unlisted"_s; });
    store->editState([&](OfficeState& state) {
        state.subscriptionNames = QMap<QString, QString>{{info.id, u"Studio plan"_s}};
    });
    const QUuid orphan = addDesk(u"Orin"_s, u"retired-account"_s, [](Desk& desk) { desk.model = u"old-model"_s; });
    test::addJobTo(*store, orphan, office, JobStatus::running);
    test::addJobTo(*store, codex, office, JobStatus::queued);
    addJob(JobStatus::failed);

    struct Case {
        QUuid desk;
        QString model;
        QString symbol;
        QString account;
        QString status;
        QColor colour;
    };
    const QList<Case> cases{
        {codex, u"gpt-unlisted"_s, u"bolt"_s, u"Studio plan"_s, u"Queued"_s, OfficeColors::muted()},
        {orphan, u"old-model"_s, u"cpu"_s, u"retired-account"_s, u"Working"_s, OfficeColors::green()},
        {worker, u"Choose a model"_s, {}, {}, u"Failed"_s, OfficeColors::orange()}, // symbol and account not checked
    };
    for (const Case& c : cases) {
        const Desk& desk = *store->desk(c.desk);
        const office::SidebarAgentModel line = office::sidebarAgentModel(*store, window.taskIndex().agent(desk.id), desk);
        EXPECT_EQ(line.model, c.model) << desk.name.toStdString();
        if (!c.symbol.isEmpty()) {
            EXPECT_EQ(line.symbol, c.symbol) << desk.name.toStdString();
            EXPECT_EQ(line.account, c.account) << desk.name.toStdString();
        }
        EXPECT_EQ(line.status, c.status) << desk.name.toStdString();
        EXPECT_EQ(line.colour, c.colour) << desk.name.toStdString();
    }

    // The row shows the same line, and its figure in the status colour.
    list->refresh();
    OfficeNavigationButton* row = rows().at(rowNames().indexOf(u"Orin"_s));
    const auto* label = row->findChild<AgentModelLabel*>();
    EXPECT_EQ(label->symbol(), u"cpu"_s);
    EXPECT_EQ(label->account(), u"retired-account"_s);
    EXPECT_EQ(row->findChild<AgentGlyph*>()->colour(), OfficeColors::green());
}

TEST_F(SidebarAgentListTest, ANarrowLineTradesTheStatusTextForARingWithHelp)
{
    addJob(JobStatus::approval);
    list->refresh();
    auto* line = rows().at(rowNames().indexOf(u"Dana"_s))->findChild<SidebarAgentModelLine*>();
    auto* text = line->findChild<QLabel*>(u"agentStatus"_s);
    auto* ring = line->findChild<QWidget*>(u"statusRing"_s);

    line->resize(line->sizeHint());
    EXPECT_TRUE(line->isWide());
    EXPECT_TRUE(text->isVisibleTo(line));
    EXPECT_FALSE(ring->isVisibleTo(line));
    EXPECT_EQ(text->text(), u"Approval required"_s);

    line->resize(line->sizeHint().width() - 1, line->height());
    EXPECT_FALSE(line->isWide());
    EXPECT_FALSE(text->isVisibleTo(line));
    EXPECT_TRUE(ring->isVisibleTo(line));
    EXPECT_EQ(ring->toolTip(), u"Approval required"_s);
    EXPECT_LE(ring->geometry().right(), line->width() - 1) << "the ring stays inside the line";
}

TEST_F(SidebarAgentListTest, RowsCountTheAgentsNotArchivedDirectorFirst)
{
    addDesk(u"Ash"_s, u"claude"_s, [](Desk& desk) { desk.archived = true; });
    addDesk(u"Bea"_s, u"claude"_s);
    list->refresh();
    const QString director = store->desk(this->director)->name;
    EXPECT_EQ(rowNames(), (QStringList{director, u"Dana"_s, u"Bea"_s}));
    EXPECT_EQ(count(), u"3"_s);

    // An office without agents: the count, the hire button and the folder button, nothing between.
    window.selectedOffice = addOffice(u"local"_s);
    list->refresh();
    EXPECT_EQ(count(), u"0"_s);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(button(u"hireAgent"_s)->isVisible());
    EXPECT_TRUE(button(u"projectFolder"_s)->isVisible());
}

TEST_F(SidebarAgentListTest, HiringOpensTheSheetAndARowOpensItsAgent)
{
    click(button(u"hireAgent"_s));
    ASSERT_TRUE(window.modal);
    EXPECT_EQ(window.modal->kind, OfficeModal::Kind::newDesk);
    EXPECT_EQ(changes, 1);

    window.modal.reset();
    window.recipient = director;
    OfficeNavigationButton* dana = rows().at(1);
    QTest::mouseClick(dana->findChild<QLabel*>(u"agentName"_s), Qt::LeftButton); // the row's texts pass clicks on
    EXPECT_EQ(window.page, OfficePage::agent(worker));
    EXPECT_EQ(window.recipient, director) << "only the page changes";
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(dana->isSelected());
    EXPECT_FALSE(rows().at(0)->isSelected());
    EXPECT_EQ(rows().at(1), dana) << "rows are kept across refreshes";
}

TEST_F(SidebarAgentListTest, TheFolderButtonWaitsForOpenWorkAndChoosesTheFolder)
{
    list->refresh();
    QAbstractButton* folder = button(u"projectFolder"_s);
    EXPECT_EQ(folder->text(), u"Choose project folder"_s);
    EXPECT_EQ(folder->toolTip(), u"Optionally choose a project folder for this office"_s);

    const QUuid task = addJob(JobStatus::done);
    struct Case {
        JobStatus status;
        bool enabled;
    };
    for (const Case& c : QList<Case>{{JobStatus::queued, false}, {JobStatus::running, false},
                                     {JobStatus::approval, false}, {JobStatus::failed, true}, {JobStatus::done, true}}) {
        store->editState([&](OfficeState& state) { state.job(task)->status = c.status; });
        list->refresh();
        EXPECT_EQ(folder->isEnabled(), c.enabled) << statusLabel(c.status).toStdString();
    }

    click(folder);
    EXPECT_EQ(choices, 1);
    EXPECT_FALSE(store->state().office(office)->folder) << "a cancelled chooser changes nothing";

    QDir(dir.path()).mkdir(u"atlas-site"_s);
    chosen = dir.path() + u"/atlas-site/"_s;
    click(folder);
    const QString path = dir.path() + u"/atlas-site"_s;
    EXPECT_EQ(store->state().office(office)->folder, path);
    EXPECT_EQ(folder->text(), u"atlas-site"_s);
    EXPECT_EQ(folder->toolTip(), path);
}

} // namespace
} // namespace lnh
