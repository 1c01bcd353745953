#include "model/OfficeState.h"
#include "accounts/AccountStatus.h"
#include "runtime/views/AutonomySettings.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/settings/ModelSettings.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A section as the settings page places it: inset 30 points on the page's panel, at most 780
// points wide.
class SettingsWorkScreens : public test::StoreTest {
protected:
    SettingsWorkScreens()
    {
        context = std::make_unique<SettingsPageContext>(*store, *store->state().office(office), SettingsPageRequests{});
        for (const auto& [id, label] : {std::pair{"codex", "Codex"}, std::pair{"claude", "Claude Code"},
                                        std::pair{"api-openai-1", "OpenAI API"}}) {
            EngineInfo info;
            info.id = QString::fromLatin1(id);
            info.label = QString::fromLatin1(label);
            store->registry.engines.append(
                std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
        }
        context->loadBuffers();
        OfficeColors::fillBackground(&page, OfficeColors::panel());
        column = new QVBoxLayout(&page);
        column->setContentsMargins(30, 30, 30, 30);
    }

    void shoot(QWidget* section, const QString& name)
    {
        section->setMaximumWidth(780);
        column->addWidget(section);
        page.resize(840, 400);
        page.show();
        screens::settle();
        page.resize(840, page.sizeHint().height());
        screens::save(page, name);
    }

    std::unique_ptr<SettingsPageContext> context;
    QWidget page;
    QVBoxLayout* column = nullptr;
};

// Limits of a busy office, with usage reported for one account and two archived agents.
TEST_F(SettingsWorkScreens, Autonomy)
{
    store->editState([&](OfficeState& state) {
        Office& shown = *state.office(office);
        shown.hiringEnabled = false;
        shown.runTimeLimitMinutes = 30;
        shown.coordinationLimit = 5;
        for (const char* name : {"Remy", "Sol"}) {
            Desk desk;
            desk.officeID = office;
            desk.name = QString::fromLatin1(name);
            desk.provider = u"claude"_s;
            desk.archived = true;
            state.desks.append(desk);
        }
    });
    const QList<EngineInfo> accounts = store->registry.providers();
    if (!accounts.isEmpty())
        accounts::status(*store).usage.set({{accounts.first().id, AccountUsage{{{u"primary"_s, u"5 hours"_s, 34, {}},
                                                              {u"secondary"_s, u"Week"_s, 71, {}}}}}});
    if (accounts.size() > 1)
        accounts::status(*store).limits.set({{accounts.at(1).id, u"Weekly limit reached"_s}});
    shoot(new AutonomySettings(*context), u"settings-section-autonomy"_s);
}

// Defaults for two accounts, a response style being edited, and the director's form.
TEST_F(SettingsWorkScreens, Models)
{
    OfficePreferences preferences;
    const QList<EngineInfo> accounts = store->registry.providers();
    if (!accounts.isEmpty())
        preferences.defaultModels.insert(accounts.first().id, u"gpt-5-codex"_s);
    store->editState([&](OfficeState& state) { state.preferences = preferences; });
    context->loadBuffers();
    context->state().style = u"Answer in short paragraphs. Lead with the decision, then the reasons."_s;
    shoot(new ModelSettings(*context), u"settings-section-models"_s);
}

} // namespace
} // namespace lnh
