#pragma once

// A section of the settings page over the store fixture's office, with the page's context made as
// the page makes it each time the section opens.

#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QSize>

#include <memory>

namespace lnh::test {

template <typename Section, typename Base = StoreTest>
class SettingsSectionTest : public Base {
protected:
    Section& open()
    {
        section.reset();
        context = std::make_unique<SettingsPageContext>(*this->store, *this->store->state().office(this->office),
                                                        SettingsPageRequests{});
        context->loadBuffers();
        section = std::make_unique<Section>(*context);
        section->resize(780, 2000);
        section->show();
        return *section;
    }

    // Registers two accounts: a subscription and an API-key account.
    void registerAccounts()
    {
        for (const auto& [id, label] : {std::pair{"codex", "Codex"}, std::pair{"api-openai-1", "OpenAI API"}}) {
            EngineInfo info;
            info.id = QString::fromLatin1(id);
            info.label = QString::fromLatin1(label);
            this->store->registry.engines.append(std::make_shared<ProviderEngine>(info, std::make_shared<ProviderScript>()));
        }
    }

    std::unique_ptr<SettingsPageContext> context;
    std::unique_ptr<Section> section;
};

} // namespace lnh::test
