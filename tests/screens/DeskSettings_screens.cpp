#include "base/FunctionRef.h"
#include "accounts/AccountStatus.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/Fixtures.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/pages/DeskView.h"
#include "viewblocks/panels/DeskSettings.h"
#include "viewblocks/state/AgentStatus.h"

#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

AvailableModel deskModel(const QString& id, const QString& name, const QString& description, bool isDefault,
                     const QStringList& efforts, std::optional<QString> defaultEffort)
{
    AvailableModel entry{.id = id, .name = name, .description = description, .isDefault = isDefault};
    for (const QString& effort : efforts)
        entry.efforts.append({effort, QString()});
    entry.defaultEffort = defaultEffort;
    return entry;
}

// The Configuration tab of the agent page on the gallery's office (tests/fixtures/ui/office.json),
// with both accounts signed in and their catalogues read.
class DeskSettingsScreens : public ::testing::Test {
protected:
    DeskSettingsScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        store = screens::galleryOffice(dir.path());
        for (const auto& [id, label] : {std::pair{u"codex"_s, u"Codex"_s}, std::pair{u"claude"_s, u"Claude Code"_s}})
            store->registry.engines.append(std::make_shared<test::ProviderEngine>(EngineInfo{.id = id, .label = label},
                                                                                  std::make_shared<test::ProviderScript>()));
        accounts::status(*store).login.set({{u"codex"_s, AccountStatus::LoginBadge::signedIn}, {u"claude"_s, AccountStatus::LoginBadge::signedIn}});
        const QStringList efforts{u"low"_s, u"medium"_s, u"high"_s};
        accounts::status(*store).modelCatalogs.set({
            {u"codex"_s,
             {deskModel(u"pilot-5"_s, u"Pilot 5"_s, u"Balanced model for everyday work."_s, true, efforts, u"medium"_s),
              deskModel(u"pilot-5-max"_s, u"Pilot 5 Max"_s, u"Deep reasoning for complex, multi-step tasks."_s, false,
                    efforts, u"high"_s)}},
            {u"claude"_s,
             {deskModel(u"quill-4"_s, u"Quill 4"_s, u"Fast and capable for most tasks."_s, true, efforts, u"medium"_s),
              deskModel(u"quill-4-deep"_s, u"Quill 4 Deep"_s, u"Our most capable model."_s, false, efforts,
                    std::nullopt)}},
        });
    }
    ~DeskSettingsScreens() override { QLocale::setDefault(previousLocale); }

    QUuid desk(const QString& name) const
    {
        for (const Desk& desk : store->state().desks)
            if (desk.name == name)
                return desk.id;
        return {};
    }

    void render(const QString& agent, const QString& name, FunctionRef<void(DeskSettings&)> prepare = {})
    {
        DeskViewInputs inputs;
        inputs.desk = *store->desk(desk(agent));
        const QList<Job>& jobs = store->state().jobs;
        inputs.provider = inputs.desk.provider;
        inputs.status = office::agentStatus(*store, jobs, inputs.desk);
        inputs.color = office::agentColor(*store, jobs, inputs.desk);
        for (const Job& job : jobs)
            if (job.deskID == inputs.desk.id)
                inputs.tasks.append(job.id);
        inputs.open = [](const Job&) {};

        DeskView view(*store);
        screens::paintDark(view, OfficeColors::muted());
        QPalette surface = view.palette();
        surface.setColor(QPalette::Window, OfficeColors::rail());
        view.setPalette(surface);
        view.resize(720, 1080);
        view.setInputs(inputs);
        view.setTab(DeskView::Detail::settings);
        view.show();
        if (prepare)
            prepare(*view.settings());
        screens::settle();
        screens::save(view, name);
    }

    QLocale previousLocale;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
};

// Iris with a goal and a role being edited.
TEST_F(DeskSettingsScreens, AgentSettings)
{
    store->editState([&](OfficeState& state) {
        Desk& iris = *state.desk(desk(u"Iris"_s));
        iris.model = u"quill-4"_s;
        iris.goal = u"Keep the catalogue's look consistent from season to season."_s;
        iris.sessionID = u"thread-7"_s;
    });
    render(u"Iris"_s, u"desk-settings"_s, [](DeskSettings& form) {
        form.roleField()->setPlainText(u"Designs the catalogue, its covers and the shop's seasonal banners."_s);
    });
}

// The managing director, whose form has no department and offers its account's recommendation.
TEST_F(DeskSettingsScreens, DirectorSettings)
{
    render(u"Mira"_s, u"desk-settings-director"_s);
}

// Dana has a queued task: the form is read-only until it is done.
TEST_F(DeskSettingsScreens, BusyAgentSettings)
{
    store->editState([&](OfficeState& state) { state.desk(desk(u"Dana"_s))->model = u"quill-4-deep"_s; });
    render(u"Dana"_s, u"desk-settings-busy"_s);
}

} // namespace
} // namespace lnh
