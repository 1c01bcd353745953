#include "accounts/views/AccountsSettings.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "accounts/views/APIAccountSettings.h"
#include "accounts/views/AccountCard.h"
#include "accounts/views/AddAccountMenu.h"
#include "model/Job.h"
#include "runtime/AgentOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace settings {

QString accountRoleLine(const Desk& desk)
{
    return desk.isCoordinator() ? u"Orchestrator"_s : departmentTitle(desk.homeDepartment());
}

QCoro::Task<bool> assignAccount(OfficeStore& store, const Desk& desk, const QString& accountID)
{
    if (desk.isCoordinator()) {
        if (const auto recommendation = accounts::directorModelRecommendation(store, accountID))
            return runtime::configureDesk(store, desk.id, desk.name, accountID, recommendation->model.id, desk.role,
                                          recommendation->reasoningEffort);
    }
    const QString model = store.state().preferences.value_or(OfficePreferences{}).defaultModels.value(accountID);
    return runtime::configureDesk(store, desk.id, desk.name, accountID, model, desk.role, std::nullopt);
}

} // namespace settings

namespace {

// Every account of the store as a choice, API-key accounts included.
QList<OfficeSelectOption> accountOptions(const OfficeStore& store)
{
    QList<OfficeSelectOption> options;
    for (const EngineInfo& info : accounts::providers(store))
        options.append(OfficeSelectOption{info.id, info.label});
    return options;
}

bool hasOpenWork(const OfficeStore& store, const QUuid& deskID)
{
    return std::ranges::any_of(store.openJobs(), [&](const Job& job) { return job.deskID == deskID; });
}

} // namespace

// ---- One agent ------------------------------------------------------------------------------

AccountAssignmentRow::AccountAssignmentRow(OfficeStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    setObjectName(u"accountAssignment"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 7, 0, 7);
    row->setSpacing(10);
    glyph_ = new AgentGlyph(30, std::nullopt, this);
    row->addWidget(glyph_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    name_ = kit::textLabel(u"agentName"_s, QString(), OfficeFonts::system(12, QFont::Medium), QColor(), this);
    role_ = kit::textLabel(u"agentRole"_s, OfficeFonts::system(10), OfficeColors::muted(), this);
    names->addWidget(name_);
    names->addWidget(role_);
    row->addLayout(names);
    row->addStretch(1);
    select_ = new OfficeSelect(QString(), false, this);
    select_->setObjectName(u"agentAccount"_s);
    select_->setFixedWidth(210);
    connect(select_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        // A refused change leaves the stored account, which the select shows again.
        whenFinished(this, settings::assignAccount(store_, desk_, value.toString()), [](AccountAssignmentRow& row, bool assigned) {
            if (!assigned)
                row.select_->setSelection(row.desk_.provider);
        });
    });
    row->addWidget(select_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    divider_ = new Divider(this);
    column->addWidget(divider_);
}

void AccountAssignmentRow::setDesk(const Desk& desk, bool last)
{
    desk_ = desk;
    glyph_->setAgent(desk, OfficeColors::mint());
    name_->setText(desk.name);
    role_->setText(settings::accountRoleLine(desk));
    select_->setTitle(u"Account for "_s + desk.name);
    select_->setOptions(accountOptions(store_));
    select_->setSelection(desk.provider);
    kit::setEnabledOr(select_, hasOpenWork(store_, desk.id)
                                   ? desk.name + u" has running or queued tasks. Change the account once they are finished."_s
                                   : QString());
    divider_->setVisible(!last);
}

// ---- The section ----------------------------------------------------------------------------

AccountsSettings::AccountsSettings(SettingsPageContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    OfficeStore& store = context.store();
    setObjectName(u"accountsSettings"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(kit::symbolLabel(u"link"_s, OfficeColors::muted(), 13, this), 0, Qt::AlignVCenter);
    header->addWidget(kit::textLabel(u"subscriptionsTitle"_s, u"Your subscriptions"_s,
                                     OfficeFonts::system(13, QFont::Medium), QColor(), this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    check_ = new OfficeQuietButton(u"Check status"_s, true, this);
    check_->setObjectName(u"checkStatus"_s);
    check_->setAutoDefault(false);
    connect(check_, &QPushButton::clicked, this, [this] { accounts::refreshProviders(context_.store()); });
    header->addWidget(check_, 0, Qt::AlignVCenter);
    add_ = accounts::addAccountMenu(store, u"Add Gemini CLI account (legacy)"_s, this);
    add_->setFixedSize(145, 30);
    header->addWidget(add_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* google = new SettingCard(u"Google accounts"_s, u"Choose the connection that matches your account."_s, this);
    google->setObjectName(u"googleAccounts"_s);
    auto* googleText = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 0, google);
    googleText->setText(u"Antigravity is the recommended Google connection for new setups and Google AI subscriptions. "
                        u"Gemini CLI is retained for existing supported Code Assist organization accounts. They are "
                        u"independent connectors; you do not need both. API accounts below use separate billing."_s);
    google->setContent(googleText);
    column->addWidget(google);

    issue_ = kit::textLabel(u"accountIssue"_s, OfficeFonts::system(12), OfficeColors::orange(), this);
    issue_->setWordWrap(true);
    column->addWidget(issue_);

    auto* cardsColumn = new QVBoxLayout;
    cardsColumn->setSpacing(20);
    column->addLayout(cardsColumn);
    cardRows_ = std::make_unique<KeyedRows<AccountCard>>(cardsColumn);

    auto* introduction = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, this);
    introduction->setObjectName(u"signInIntroduction"_s);
    introduction->setText(u"Start signing in here. Your provider opens its secure approval page in the browser, and the "
                          u"account connects automatically when you finish. Additional subscriptions get separate "
                          u"profiles where the provider supports them. Antigravity currently uses one Google account "
                          u"on this computer."_s);
    column->addWidget(introduction);

    api_ = new APIAccountSettings(store, this);
    column->addWidget(api_);

    assignments_ = new SettingCard(u"Assign accounts"_s,
                                   u"Switching accounts starts a new session. Finish running and queued tasks first."_s,
                                   this);
    assignments_->setObjectName(u"assignments"_s);
    auto* rowsHolder = new QWidget(assignments_);
    auto* rowsColumn = new QVBoxLayout(rowsHolder);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    agentRows_ = std::make_unique<KeyedRows<AccountAssignmentRow>>(rowsColumn);
    assignments_->setContent(rowsHolder);
    column->addWidget(assignments_);

    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), this, {Account::login, Account::accountIssue}, [this] { refresh(); });

    // "Add account" and "Check status" wait for every sign-in, whichever account it is for.
    connect(new LoginFlowFollower(store, this), &LoginFlowFollower::changed, this, &AccountsSettings::refresh);
    refresh();
}

AccountsSettings::~AccountsSettings() = default;

AccountCard* AccountsSettings::card(const QString& accountID) const
{
    const auto found = std::ranges::find_if(cards_, [&](AccountCard* card) { return card->provider().id == accountID; });
    return found == cards_.end() ? nullptr : *found;
}

void AccountsSettings::addAccount(const QString& family)
{
    accounts::addAccountAndSignIn(context_.store(), family);
}

void AccountsSettings::refresh()
{
    OfficeStore& store = context_.store();
    const bool signingIn = accounts::hasLoginInProgress(store);
    const QString held = signingIn ? accounts::waitsForSignIn() : QString();
    kit::setEnabledOr(check_, held);
    kit::setEnabledOr(add_, held);
    issue_->setVisible(accounts::status(store).accountIssue().has_value());
    issue_->setText(accounts::status(store).accountIssue().value_or(QString()));

    const QList<EngineInfo> listed = accounts::subscriptionAccounts(store);
    cards_ = cardRows_->update<EngineInfo>(
        listed,
        [&](const QString& id) {
            return new AccountCard(*std::ranges::find(listed, id, &EngineInfo::id), store,
                                   [this, id] { context_.askSignOut(id); }, false, this);
        },
        [](AccountCard& card, const EngineInfo& account) { card.setProvider(account); });

    const QList<Desk> agents = context_.agents();
    rows_ = agentRows_->update<Desk>(
        agents, [this, &store](const QUuid&) { return new AccountAssignmentRow(store, this); },
        [last = agents.isEmpty() ? QUuid() : agents.last().id](AccountAssignmentRow& row, const Desk& desk) {
            row.setDesk(desk, desk.id == last);
        });
}

} // namespace lnh
