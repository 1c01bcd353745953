#include "lifecycle/views/SetupAccountsPage.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "accounts/views/APIAccountSettings.h"
#include "accounts/views/AccountCard.h"
#include "accounts/views/AddAccountMenu.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace lifecycle {

bool accountsConnected(const OfficeStore& store)
{
    const QList<EngineInfo> all = accounts::providers(store);
    return std::ranges::any_of(all, [&](const EngineInfo& info) {
        const auto badge = accounts::status(store).login().constFind(info.id);
        return badge != accounts::status(store).login().cend() && *badge == AccountStatus::LoginBadge::signedIn;
    });
}

} // namespace lifecycle

namespace {

// What "Choose CLI…" opens when the page is given no picker of its own.
std::optional<QString> chooseTool(QWidget* parent)
{
    return FolderPicker::choose(true, parent);
}

} // namespace

SetupAccountBlock::SetupAccountBlock(const EngineInfo& account, OfficeStore& store, ToolPicker picker, QWidget* parent)
    : QWidget(parent), account_(account), store_(&store), picker_(std::move(picker))
{
    setObjectName(u"accountBlock"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The setup offers no "Sign out": the owner is here to connect accounts.
    card_ = new AccountCard(account_, store, [] {}, true, this);
    column->addWidget(card_);

    installRow_ = new QWidget(this);
    installRow_->setObjectName(u"installRow"_s);
    auto* row = new QHBoxLayout(installRow_);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    QLabel* hint = kit::textLabel(u"installHint"_s, OfficeFonts::system(11), OfficeColors::muted(), installRow_);
    hint->setText(u"Install the official CLI, or select your existing copy."_s);
    row->addWidget(hint, 0, Qt::AlignVCenter);
    row->addStretch(1);
    guide_ = kit::linkLabel(u"installGuide"_s, OfficeFonts::system(11), installRow_);
    row->addWidget(guide_, 0, Qt::AlignVCenter);
    choose_ = new OfficeQuietButton(u"Choose CLI\u2026"_s, true, installRow_);
    choose_->setObjectName(u"chooseCLI"_s);
    choose_->setAutoDefault(false);
    connect(choose_, &QPushButton::clicked, this, &SetupAccountBlock::chooseTool);
    row->addWidget(choose_, 0, Qt::AlignVCenter);
    column->addWidget(installRow_);
    refresh();
}

void SetupAccountBlock::setAccount(const EngineInfo& account)
{
    account_ = account;
    card_->setProvider(account_);
    refresh();
}

void SetupAccountBlock::chooseTool()
{
    const std::optional<QString> path = picker_ ? picker_(window()) : lnh::chooseTool(window());
    if (path && store_)
        accounts::setExecutable(*store_, *path, account_.id);
}

void SetupAccountBlock::refresh()
{
    if (!store_)
        return;
    guide_->setText(kit::linkMarkup(u"Install guide \u2197"_s, account_.setupURL, OfficeColors::mint()));
    installRow_->setVisible(!accounts::executableFor(*store_, account_.id));
}

SetupAccountsPage::SetupAccountsPage(OfficeStore& store, CompanySetupDraftModel& draft, ToolPicker picker, QWidget* parent)
    : QWidget(parent), store_(&store), draft_(draft), picker_(std::move(picker))
{
    setObjectName(u"setupAccountsPage"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    statusSymbolLabel_ = new QLabel(this);
    statusSymbolLabel_->setObjectName(u"statusSymbol"_s);
    status_ = new QLabel(this);
    status_->setObjectName(u"status"_s);
    status_->setFont(OfficeFonts::system(12, QFont::Medium));
    status_->setTextFormat(Qt::PlainText);
    header->addWidget(statusSymbolLabel_, 0, Qt::AlignVCenter);
    header->addWidget(status_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    refresh_ = new OfficeQuietButton(u"Refresh"_s, true, this);
    refresh_->setObjectName(u"refresh"_s);
    refresh_->setAutoDefault(false);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (store_)
            accounts::refreshProviders(*store_);
    });
    header->addWidget(refresh_, 0, Qt::AlignVCenter);
    add_ = accounts::addAccountMenu(store, u"Add Gemini account"_s, this);
    add_->setFixedSize(140, 30);
    header->addWidget(add_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    issue_ = kit::textLabel(u"accountIssue"_s, OfficeFonts::system(11), OfficeColors::orange(), this);
    issue_->setWordWrap(true);
    column->addWidget(issue_);

    auto* blocksColumn = new QVBoxLayout;
    blocksColumn->setSpacing(15);
    column->addLayout(blocksColumn);
    blockRows_ = std::make_unique<KeyedRows<SetupAccountBlock>>(blocksColumn);

    api_ = new APIAccountSettings(store, this);
    column->addWidget(api_);

    footnote_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 4, this);
    footnote_->setObjectName(u"footnote"_s);
    footnote_->setText(u"Sign-in opens the provider\u2019s secure page. Accounts keep separate profiles, and you can add "
                       u"more subscriptions whenever you need them."_s);
    column->addWidget(footnote_);
    column->addStretch(1);

    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        // The document carries the accounts and the tools chosen for them; the rest lives beside it.
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), this, {Account::login, Account::accountIssue}, [this] { refresh(); });

    // "Add account" waits for every sign-in, whichever account it is for.
    connect(new LoginFlowFollower(store, this), &LoginFlowFollower::changed, this, &SetupAccountsPage::refresh);
    refresh();
}

SetupAccountsPage::~SetupAccountsPage() = default;

SetupAccountBlock* SetupAccountsPage::block(const QString& accountID) const
{
    const auto found = std::ranges::find(blocks_, accountID, &SetupAccountBlock::accountID);
    return found == blocks_.end() ? nullptr : *found;
}

void SetupAccountsPage::addAccount(const QString& provider)
{
    if (!store_)
        return;
    accounts::addAccountAndSignIn(*store_, provider);
}

void SetupAccountsPage::refresh()
{
    if (!store_)
        return;
    const OfficeStore& store = *store_;

    const bool connected = lifecycle::accountsConnected(store);
    statusSymbol_ = connected ? u"checkmark.circle.fill"_s : u"link"_s;
    const QColor statusColour = connected ? OfficeColors::green() : OfficeColors::muted();
    statusSymbolLabel_->setPixmap(OfficeIcons::pixmap(statusSymbol_, statusColour, 12, devicePixelRatioF()));
    status_->setText(connected ? u"Ready to connect your director"_s : u"Your subscriptions"_s);
    OfficeColors::setTextColour(status_, statusColour);
    kit::setEnabledOr(add_, accounts::hasLoginInProgress(store) ? accounts::waitsForSignIn() : QString());

    issue_->setVisible(accounts::status(store).accountIssue().has_value());
    issue_->setText(accounts::status(store).accountIssue().value_or(QString()));

    // One block per subscription account, kept while its account stays, in the store's order.
    const QList<EngineInfo> listed = accounts::subscriptionAccounts(store);
    blocks_ = blockRows_->update<EngineInfo>(
        listed,
        [&](const QString& id) {
            return new SetupAccountBlock(*std::ranges::find(listed, id, &EngineInfo::id), *store_, picker_, this);
        },
        [](SetupAccountBlock& block, const EngineInfo& account) { block.setAccount(account); });
}

} // namespace lnh
