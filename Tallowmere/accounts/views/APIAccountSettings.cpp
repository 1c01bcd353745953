#include "accounts/views/APIAccountSettings.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "accounts/views/APIAccountEditor.h"
#include "accounts/views/AccountCard.h"
#include "accounts/views/SubscriptionNaming.h"
#include "model/APIProvider.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QColor kLightText(255, 255, 255, qRound(0.92 * 255));

// The accounts that reach a model API with a key, in the order of the store's providers.
QList<EngineInfo> apiAccounts(const OfficeStore& store)
{
    QList<EngineInfo> listed;
    for (const EngineInfo& info : accounts::providers(store))
        if (info.isAPI())
            listed.append(info);
    return listed;
}

ElidedLabel* rowLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new ElidedLabel(font, colour, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

OfficeQuietButton* rowButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new OfficeQuietButton(text, true, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

APIAccountRow::APIAccountRow(const EngineInfo& account, OfficeStore& store, QWidget* parent)
    : QWidget(parent), account_(account), store_(&store)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(u"keySymbol"_s);
    symbol->setPixmap(OfficeIcons::pixmap(u"key.horizontal"_s, OfficeColors::mint(), 15, devicePixelRatioF()));
    line->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    name_ = rowLabel(u"accountName"_s, OfficeFonts::system(13, QFont::DemiBold), kLightText, this);
    status_ = rowLabel(u"accountStatus"_s, OfficeFonts::system(11), OfficeColors::muted(), this);
    models_ = rowLabel(u"accountModels"_s, OfficeFonts::system(10), OfficeColors::muted(), this);
    for (QLabel* label : {name_, status_, models_})
        texts->addWidget(label);
    line->addLayout(texts, 1);

    rename_ = new SubscriptionRenameButton(account, store, this);
    rename_->setAutoDefault(false);
    editKey_ = rowButton(u"editKey"_s, u"Edit key"_s, this);
    disconnect_ = rowButton(u"disconnect"_s, u"Disconnect"_s, this);
    remove_ = rowButton(u"remove"_s, u"Remove"_s, this);
    for (QWidget* button : {static_cast<QWidget*>(rename_), static_cast<QWidget*>(editKey_),
                            static_cast<QWidget*>(disconnect_), static_cast<QWidget*>(remove_)})
        line->addWidget(button, 0, Qt::AlignTop);

    connect(editKey_, &QPushButton::clicked, this, [this] { Q_EMIT editKeyRequested(account_.id); });
    connect(disconnect_, &QPushButton::clicked, this, [this] {
        if (store_)
            accounts::disconnectAPIAccount(*store_, account_.id);
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (store_)
            accounts::removeAccount(*store_, account_.id);
    });
    refresh(account);
}

void APIAccountRow::refresh(const EngineInfo& account)
{
    account_ = account;
    if (!store_)
        return;
    const OfficeStore& store = *store_;
    const QString& id = account_.id;
    const auto badge = accounts::status(store).login().constFind(id);
    const bool signedIn
        = badge != accounts::status(store).login().cend() && *badge == AccountStatus::LoginBadge::signedIn;
    const bool signedOut
        = badge != accounts::status(store).login().cend() && *badge == AccountStatus::LoginBadge::signedOut;
    const bool used = std::ranges::any_of(store.state().desks, [&](const Desk& desk) { return desk.provider == id; });
    const bool busy = accounts::accountBusy(store, id);
    const std::optional<APIProvider> api = apiProviderOfFamily(account_.family());
    const QString provider = api ? label(*api) : QString();

    name_->setText(account_.label);
    status_->setText(provider + u" \u00B7 "_s + (signedIn ? u"Key saved"_s : u"Reconnect required"_s));
    models_->setText(QString::number(accounts::status(store).modelCatalogs().value(id).size())
                     + u" available models \u00B7 Keys stay in this computer\u2019s keychain"_s);
    rename_->setProvider(account_);
    const QString held = busy ? accounts::waitsForAccountTasks() : QString();
    kit::setEnabledOr(editKey_, held);
    disconnect_->setVisible(signedIn);
    kit::setEnabledOr(disconnect_, held);
    // The store removes only a signed-out account that no agent works on; any other account
    // offers no "Remove", so that the button never does nothing. Nor does it while a sign-in runs,
    // which holds every removal back: the button then waits, and says why.
    const bool signingIn = accounts::hasLoginInProgress(store);
    remove_->setVisible(signedOut && !used);
    kit::setEnabledOr(remove_, signingIn ? accounts::removalWaitsForSignIn() : QString());
}

void APIAccountRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(surface, OfficeColors::desk());
}

APIAccountSettings::APIAccountSettings(OfficeStore& store, QWidget* parent)
    : SettingCard(u"API accounts"_s,
                  u"Use your own OpenAI, Anthropic, Gemini or xAI key. API usage is billed by that provider, "
                  u"separately from ChatGPT, Claude, Google or Grok subscriptions."_s,
                  parent),
      store_(&store)
{
    setObjectName(u"apiAccountSettings"_s);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setSpacing(14);
    column->addLayout(rowsColumn_);
    add_ = new OfficeQuietButton(u"Add API account\u2026"_s, false, content);
    add_->setObjectName(u"addAPIAccount"_s);
    add_->setAutoDefault(false);
    column->addWidget(add_, 0, Qt::AlignLeft);
    auto* note = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, content);
    note->setObjectName(u"note"_s);
    note->setText(u"Connecting checks the provider\u2019s model catalogue. It does not start a paid model task. "
                  u"Assign the account and a fixed model to an agent when ready."_s);
    column->addWidget(note);
    setContent(content);

    connect(add_, &QPushButton::clicked, this, &APIAccountSettings::addAccount);
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        // The document carries the accounts, the owner's names, the desks and the jobs.
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), this, {Account::login, Account::modelCatalogs}, [this] { refresh(); });

    // Any account's sign-in holds back the rows' "Remove".
    connect(new LoginFlowFollower(store, this), &LoginFlowFollower::changed, this, &APIAccountSettings::refresh);
    refresh();
}

QList<APIAccountRow*> APIAccountSettings::rows() const
{
    return rows_;
}

APIAccountRow* APIAccountSettings::row(const QString& accountID) const
{
    const auto found = std::ranges::find(rows_, accountID, &APIAccountRow::accountID);
    return found == rows_.end() ? nullptr : *found;
}

APIAccountEditor* APIAccountSettings::editor() const
{
    return editor_;
}

bool APIAccountSettings::showingEditor() const
{
    return editor_ && editor_->isVisible();
}

void APIAccountSettings::addAccount()
{
    editing_.reset();
    showEditor();
}

void APIAccountSettings::editKey(const QString& accountID)
{
    if (!store_)
        return;
    editing_.reset();
    for (const AccountProfile& profile : store_->state().accounts.value_or(QList<AccountProfile>())) {
        if (profile.id == accountID) {
            editing_ = profile;
            break;
        }
    }
    showEditor();
}

void APIAccountSettings::showEditor()
{
    if (!store_ || showingEditor())
        return;
    // A new sheet starts from its defaults; nothing of an earlier one is kept.
    editor_ = new APIAccountEditor(*store_, editing_, ModelAPIClient{}, window());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void APIAccountSettings::refresh()
{
    if (!store_)
        return;
    QList<APIAccountRow*> shown;
    for (const EngineInfo& account : apiAccounts(*store_)) {
        APIAccountRow* kept = row(account.id);
        if (kept) {
            kept->refresh(account);
        } else {
            kept = new APIAccountRow(account, *store_, this);
            connect(kept, &APIAccountRow::editKeyRequested, this, &APIAccountSettings::editKey);
        }
        shown.append(kept);
    }
    if (shown == rows_)
        return;
    for (APIAccountRow* gone : std::as_const(rows_)) {
        if (!shown.contains(gone)) {
            rowsColumn_->removeWidget(gone);
            gone->hide();
            // The row may be the sender of the click that removed its account.
            gone->deleteLater();
        }
    }
    // Lays the rows out again in the providers' order.
    for (APIAccountRow* kept : std::as_const(shown))
        rowsColumn_->removeWidget(kept);
    for (APIAccountRow* kept : std::as_const(shown))
        rowsColumn_->addWidget(kept);
    rows_ = shown;
}

} // namespace lnh
