#pragma once

// A store with three accounts for the setup pages: "codex" and "codex-work" sign in and list
// models, "claude" signs in but lists none (its tool runs its own default); a draft of the first
// office; and the setup's issue line, which the pages may clear.

#include "accounts/AccountStatus.h"
#include "engines/FakeEngine.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupBlocks.h"
#include "store/StoreFixture.h"

#include <QLabel>
#include <QTest>

#include <optional>

namespace lnh::test {

// The Claude Code tool lists no models.
class CatalogueFreeEngine : public FakeEngine {
public:
    bool offersModelCatalogue() const override { return false; }
};

inline AvailableModel catalogueModel(const QString& id, const QString& name, const QString& description,
                                     const QStringList& efforts)
{
    AvailableModel model{id, name, description};
    for (const QString& effort : efforts)
        model.efforts.append({effort, QString()});
    return model;
}

class SetupPageTest : public StoreTest {
protected:
    SetupPageTest()
    {
        const auto engine = [](std::shared_ptr<FakeEngine> engine, const QString& id, const QString& label,
                               const QString& family) {
            engine->descriptor.id = id;
            engine->descriptor.label = label;
            engine->descriptor.providerID = family;
            return engine;
        };
        store->registry.engines = {
            engine(std::make_shared<FakeEngine>(), QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("codex")),
            engine(std::make_shared<FakeEngine>(), QStringLiteral("codex-work"), QStringLiteral("Codex Work"),
                   QStringLiteral("codex")),
            engine(std::make_shared<CatalogueFreeEngine>(), QStringLiteral("claude"), QStringLiteral("Claude Code"),
                   QStringLiteral("claude")),
        };
        signIn({QStringLiteral("codex"), QStringLiteral("codex-work"), QStringLiteral("claude")});
        accounts::status(*store).modelCatalogs.set({
            {QStringLiteral("codex"),
             {catalogueModel(QStringLiteral("swift-1"), QStringLiteral("Swift"), {}, {QStringLiteral("low"), QStringLiteral("medium")}),
              catalogueModel(QStringLiteral("grand-3"), QStringLiteral("Grand"), QStringLiteral("The most capable model."),
                             {QStringLiteral("medium"), QStringLiteral("high")})}},
            {QStringLiteral("codex-work"),
             {catalogueModel(QStringLiteral("atlas-2"), QStringLiteral("Atlas"), QStringLiteral("Our flagship."),
                             {QStringLiteral("low"), QStringLiteral("xhigh")}),
              catalogueModel(QStringLiteral("mini"), QStringLiteral("Mini"), {}, {QStringLiteral("low")})}},
        });
        draft.setDraft(lifecycle::companySetupDraft(*store, office));
    }

    // Exactly these accounts are signed in; the others are signed out and, as the store does,
    // lose their catalogues.
    void signIn(const QStringList& accounts)
    {
        accounts::status(*store).modelCatalogs.edit([&](auto& all) {
            all.removeIf([&](const auto& entry) { return !accounts.contains(entry.key()); });
        });
        QMap<QString, AccountStatus::LoginBadge> badges;
        for (const auto& engine : store->registry.engines) {
            const QString id = engine->info().id;
            badges.insert(id, accounts.contains(id) ? AccountStatus::LoginBadge::signedIn
                                                    : AccountStatus::LoginBadge::signedOut);
        }
        accounts::status(*store).login.set(badges);
    }

    void editDraft(const std::function<void(CompanySetupDraft&)>& change) { draft.edit(change); }

    // The preferences of a company that was set up already, so that the setup is a review; or
    // of one that was not.
    void setPreferences(OfficePreferences preferences, bool setUp)
    {
        if (setUp)
            preferences.companyName = QStringLiteral("Quillon Labs");
        store->editState([&](OfficeState& state) {
            state.preferences = preferences;
            state.onboardingRequired = !setUp;
        });
    }

    std::function<void()> clearIssue()
    {
        return [this] { issue.reset(); };
    }

    CompanySetupDraftModel draft;
    std::optional<QString> issue = QStringLiteral("An earlier problem");
};

// Types into a field as the owner does.
inline void type(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

inline bool shows(const QWidget* widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

} // namespace lnh::test
