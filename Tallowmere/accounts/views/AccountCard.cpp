#include "accounts/views/AccountCard.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "accounts/views/ProviderInstallControl.h"
#include "accounts/views/SubscriptionNaming.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/StatusDot.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

using Badge = AccountStatus::LoginBadge;
using Phase = AccountLoginFlow::Phase;

namespace {

const QColor kLightText(255, 255, 255, qRound(0.92 * 255));
// The symbol of every family but Codex.
const QColor kProviderTint(211, 164, 137);

const QString kRestoredNotice =
    u"This restored account is disconnected. Sign in to Antigravity on this computer, then explicitly choose that "
    u"account for each restored agent under Assign accounts. Google credentials are shared by the system keyring, so "
    u"a backup cannot create another isolated Google subscription."_s;
const QString kCodexNotice =
    u"Codex now uses its own Lanternhall profile, so new office chats stay separate from Codex Desktop. Sign in here "
    u"once to connect this subscription. Existing app messages and Codex chats are kept; other connected "
    u"subscriptions are unchanged."_s;

// A box on a faint accent ground, for the access problem and the sign-in under way: a column of
// rows `spacing` apart.
class NoticeBox : public QWidget {
public:
    NoticeBox(const QString& name, int spacing, QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
    {
        setObjectName(name);
        column_->setContentsMargins(12, 12, 12, 12);
        column_->setSpacing(spacing);
    }
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath body;
        body.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(body, OfficeColors::withAlpha(OfficeColors::mint(), 0.055));
    }

private:
    QVBoxLayout* column_;
};

} // namespace

namespace accounts {

QString profileLine(const EngineInfo& provider, const std::optional<AccountIdentity>& identity)
{
    if (identity && identity->email)
        return *identity->email;
    const QString& family = provider.family();
    if (family == u"antigravity")
        return u"Google AI subscription \u00B7 one account on this computer"_s;
    if (family == u"codex" || family == u"gemini" || family == u"grok")
        return u"Separate Lanternhall profile"_s;
    if (provider.id == family)
        return u"Default profile on this computer"_s;
    return u"Separate account profile"_s;
}

QString badgeText(const std::optional<Badge>& badge)
{
    if (!badge)
        return u"Not checked yet"_s;
    switch (*badge) {
    case Badge::checking:
        return u"Checking sign-in"_s;
    case Badge::signedIn:
        return u"Subscription connected"_s;
    case Badge::signedOut:
        return u"Sign-in required"_s;
    case Badge::accessUnavailable:
        return u"Signed in \u00B7 access unavailable"_s;
    case Badge::missing:
        return u"CLI missing"_s;
    case Badge::checkFailed:
        return u"Status unavailable"_s;
    }
    return u"Not checked yet"_s;
}

QString agentCountLine(const OfficeStore& store, const QString& accountID, const std::optional<AccountIdentity>& identity)
{
    const auto count = std::ranges::count_if(store.state().desks, [&](const Desk& desk) {
        return desk.provider == accountID && !desk.archived.value_or(false);
    });
    QString line = QString::number(count) + (count == 1 ? u" Agent"_s : u" Agents"_s);
    if (identity) {
        if (const auto plan = identity->planLabel())
            line += u" \u00B7 "_s + *plan;
    }
    return line;
}

QString removalWaitsForSignIn()
{
    return u"Finish or cancel the sign-in in progress before removing an account."_s;
}

QString waitsForSignIn()
{
    return u"Finish or cancel the sign-in in progress first."_s;
}

QString waitsForAccountTasks()
{
    return u"This account is being used by running or queued tasks."_s;
}

} // namespace accounts

LoginFlowFollower::LoginFlowFollower(OfficeStore& store, QObject* parent) : QObject(parent), store_(&store)
{
    whenChanged(accounts::status(store), this, {AccountStatus::Property::loginFlows}, [this] {
        follow();
        Q_EMIT changed();
    });
    follow();
}

void LoginFlowFollower::follow()
{
    for (const QPointer<AccountLoginFlow>& flow : std::as_const(followed_))
        if (flow)
            disconnect(flow, nullptr, this, nullptr);
    followed_.clear();
    if (!store_)
        return;
    for (const QPointer<AccountLoginFlow>& flow : accounts::status(*store_).loginFlows()) {
        if (!flow)
            continue;
        followed_.append(flow);
        connect(flow, &AccountLoginFlow::changed, this, &LoginFlowFollower::changed);
    }
}

AccountCard::AccountCard(const EngineInfo& provider, OfficeStore& store, std::function<void()> logout, bool setup,
                         QWidget* parent)
    : QWidget(parent), provider_(provider), store_(&store), logout_(std::move(logout)), setup_(setup)
{
    setObjectName(u"accountCard"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    buildHeader(column);
    buildInstallSlot(column);
    buildNotices(column);
    buildAccessBox(column);
    buildFlowBox(column);
    buildActionRow(column, store);
    buildBusyNote(column);
    connectControls(store);
    refresh();
}

// The header: symbol, name and profile line, status.
void AccountCard::buildHeader(QVBoxLayout* column)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(13);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(u"accountSymbol"_s);
    symbol_->setFixedSize(43, 43);
    symbol_->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    name_ = kit::textLabel(u"accountName"_s, OfficeFonts::system(14, QFont::DemiBold), kLightText, this);
    profile_ = kit::textLabel(u"profileLine"_s, OfficeFonts::system(11), OfficeColors::muted(), this);
    texts->addWidget(name_);
    texts->addWidget(profile_);
    header->addLayout(texts);
    header->addStretch(1);
    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    statusDot_ = new StatusDot(6, this);
    statusProgress_ = smallBusyBar(u"statusProgress"_s, this);
    status_ = kit::textLabel(u"status"_s, OfficeFonts::system(10, QFont::Medium), OfficeColors::muted(), this);
    status->addWidget(statusDot_, 0, Qt::AlignVCenter);
    status->addWidget(statusProgress_, 0, Qt::AlignVCenter);
    status->addWidget(status_, 0, Qt::AlignVCenter);
    header->addLayout(status);
    column->addLayout(header);
}

// The installer's place; the control itself is made while it is offered.
void AccountCard::buildInstallSlot(QVBoxLayout* column)
{
    installSlot_ = new QWidget(this);
    installSlot_->setObjectName(u"installSlot"_s);
    auto* installColumn = new QVBoxLayout(installSlot_);
    installColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(installSlot_);
}

void AccountCard::buildNotices(QVBoxLayout* column)
{
    restored_ = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 0, this);
    restored_->setObjectName(u"restoredNotice"_s);
    restored_->setText(kRestoredNotice);
    column->addWidget(restored_);
    codexNotice_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 4, this);
    codexNotice_->setObjectName(u"codexNotice"_s);
    codexNotice_->setText(kCodexNotice);
    column->addWidget(codexNotice_);
}

void AccountCard::buildAccessBox(QVBoxLayout* column)
{
    auto* accessBox = new NoticeBox(u"accessBox"_s, 10, this);
    accessBox_ = accessBox;
    QVBoxLayout* access = accessBox->column();
    auto* accessLine = new QHBoxLayout;
    accessLine->setSpacing(6);
    accessSymbol_ = new QLabel(accessBox_);
    accessText_ = kit::textLabel(u"accessText"_s, OfficeFonts::system(12), kLightText, accessBox_);
    accessText_->setWordWrap(true);
    accessLine->addWidget(accessSymbol_, 0, Qt::AlignTop);
    accessLine->addWidget(accessText_, 1);
    access->addLayout(accessLine);
    accessLink_ = kit::linkLabel(u"accessLink"_s, OfficeFonts::system(11, QFont::Medium), accessBox_);
    access->addWidget(accessLink_);
    column->addWidget(accessBox_);
}

// The sign-in box: the flow's state and message, its link and cancel button, and the code row.
void AccountCard::buildFlowBox(QVBoxLayout* column)
{
    auto* flowBox = new NoticeBox(u"flowBox"_s, 11, this);
    flowBox_ = flowBox;
    QVBoxLayout* flowColumn = flowBox->column();
    auto* flowLine = new QHBoxLayout;
    flowLine->setSpacing(8);
    flowProgress_ = smallBusyBar(u"flowProgress"_s, flowBox_);
    flowIcon_ = new QLabel(flowBox_);
    flowIcon_->setObjectName(u"flowSymbol"_s);
    flowMessage_ = kit::textLabel(u"flowMessage"_s, OfficeFonts::system(12), kLightText, flowBox_);
    flowMessage_->setWordWrap(true);
    flowLine->addWidget(flowProgress_, 0, Qt::AlignTop);
    flowLine->addWidget(flowIcon_, 0, Qt::AlignTop);
    flowLine->addWidget(flowMessage_, 1, Qt::AlignTop);
    flowColumn->addLayout(flowLine);
    flowActions_ = new QWidget(flowBox_);
    auto* actions = new QHBoxLayout(flowActions_);
    actions->setContentsMargins(0, 0, 0, 0);
    flowLink_ = kit::linkLabel(u"flowLink"_s, OfficeFonts::system(11), flowActions_, [this](const QUrl& url) {
        if (AccountLoginFlow* current = flow())
            current->openPage(url);
    });
    actions->addWidget(flowLink_, 0, Qt::AlignVCenter);
    retry_ = new OfficeQuietButton(u"Try again"_s, true, flowActions_);
    retry_->setObjectName(u"retrySignInPage"_s);
    retry_->setAutoDefault(false);
    actions->addWidget(retry_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    cancel_ = new OfficeQuietButton(u"Cancel sign-in"_s, true, flowActions_);
    cancel_->setObjectName(u"cancelSignIn"_s);
    cancel_->setAutoDefault(false);
    actions->addWidget(cancel_, 0, Qt::AlignVCenter);
    // The sign-in page's address with the button that copies it, and why the page did not open.
    address_ = new SignInPageAddress(SignInPageAddress::Retry::offered, reach(), OfficeFonts::system(12), kLightText,
                                     flowBox_);
    flowColumn->addWidget(address_);
    flowColumn->addWidget(flowActions_);
    buildCodeRow(flowColumn);
    column->addWidget(flowBox_);
}

// The field for a pasted sign-in code and its submit button, inside the sign-in box.
void AccountCard::buildCodeRow(QVBoxLayout* flowColumn)
{
    codeRow_ = new QWidget(flowBox_);
    codeRow_->setObjectName(u"codeRow"_s);
    auto* codeLine = new QHBoxLayout(codeRow_);
    codeLine->setContentsMargins(0, 0, 0, 0);
    codeLine->setSpacing(8);
    codeField_ = new QLineEdit;
    codeField_->setObjectName(u"signInCode"_s);
    // The code signs the account in: it is masked, which also keeps it off the clipboard, and goes
    // nowhere but to the waiting tool.
    codeField_->setEchoMode(QLineEdit::Password);
    codeField_->setPlaceholderText(u"Sign-in code, if provided"_s);
    codeField_->setAccessibleName(u"Claude sign-in code"_s);
    codeField_->setFont(OfficeFonts::system(11));
    codeSurface_ = new OfficeFieldSurface(codeField_, codeRow_);
    codeLine->addWidget(codeSurface_, 1);
    submit_ = new OfficeQuietButton(u"Submit code"_s, true, codeRow_);
    submit_->setObjectName(u"submitCode"_s);
    submit_->setAutoDefault(false);
    codeLine->addWidget(submit_, 0, Qt::AlignVCenter);
    flowColumn->addWidget(codeRow_);
}

// The agent count and the buttons that rename, remove, sign out and sign in.
void AccountCard::buildActionRow(QVBoxLayout* column, OfficeStore& store)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    count_ = kit::textLabel(u"agentCount"_s, OfficeFonts::system(11), OfficeColors::muted(), this);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    rename_ = new SubscriptionRenameButton(provider_, store, this);
    rename_->setAutoDefault(false);
    row->addWidget(rename_, 0, Qt::AlignVCenter);
    remove_ = new OfficeQuietButton(u"Remove profile"_s, true, this);
    remove_->setObjectName(u"removeProfile"_s);
    remove_->setAutoDefault(false);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    signOut_ = new OfficeQuietButton(u"Sign out"_s, true, this);
    signOut_->setObjectName(u"signOut"_s);
    signOut_->setAutoDefault(false);
    row->addWidget(signOut_, 0, Qt::AlignVCenter);
    signIn_ = new OfficePrimaryButton(u"Sign in"_s, this);
    signIn_->setObjectName(u"signIn"_s);
    signIn_->setAutoDefault(false);
    row->addWidget(signIn_, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

// Why the account cannot change now.
void AccountCard::buildBusyNote(QVBoxLayout* column)
{
    busy_ = kit::textLabel(u"busyNote"_s, OfficeFonts::system(10), OfficeColors::muted(), this);
    busy_->setText(u"This account is being used by running or queued tasks."_s);
    column->addWidget(busy_);
}

void AccountCard::connectControls(OfficeStore& store)
{
    connect(cancel_, &QPushButton::clicked, this, &AccountCard::cancelSignIn);
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (AccountLoginFlow* current = flow(); current && current->url())
            current->openPage(*current->url());
    });
    connect(submit_, &QPushButton::clicked, this, &AccountCard::submitCode);
    connect(codeField_, &QLineEdit::textChanged, this, [this](const QString&) { refreshSubmit(); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (store_)
            accounts::removeAccount(*store_, provider_.id);
    });
    connect(signOut_, &QPushButton::clicked, this, [this] {
        if (logout_)
            logout_();
    });
    connect(signIn_, &QPushButton::clicked, this, [this] {
        if (store_)
            accounts::signIn(*store_, provider_.id);
    });
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        // The document carries the overrides, desks and jobs; the rest lives beside it.
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), this, {Account::login, Account::identities}, [this] { refresh(); });

    // Any account's sign-in holds back this one's buttons.
    connect(new LoginFlowFollower(store, this), &LoginFlowFollower::changed, this, &AccountCard::refresh);
}

void AccountCard::setProvider(const EngineInfo& provider)
{
    if (provider == provider_)
        return;
    provider_ = provider;
    rename_->setProvider(provider_);
    refresh();
}

bool AccountCard::restored() const
{
    return family() == u"antigravity" && provider_.id.startsWith(u"antigravity-restored-");
}

std::optional<Badge> AccountCard::badge() const
{
    if (!store_)
        return std::nullopt;
    const auto found = accounts::status(*store_).login().constFind(provider_.id);
    return found == accounts::status(*store_).login().cend() ? std::nullopt : std::optional<Badge>(*found);
}

AccountLoginFlow* AccountCard::flow() const
{
    return store_ ? accounts::status(*store_).loginFlows().value(provider_.id).data() : nullptr;
}

QString AccountCard::code() const
{
    return codeField_->text();
}

AccountCard::SignButton AccountCard::signButton() const
{
    const AccountLoginFlow* current = flow();
    const std::optional<Badge> state = badge();
    const bool connected = state == Badge::signedIn || state == Badge::accessUnavailable;
    if (restored() || (current && current->isInProgress()) || (connected && setup_))
        return SignButton::none;
    return connected ? SignButton::signOut : SignButton::signIn;
}

void AccountCard::refreshSubmit()
{
    kit::setEnabledOr(submit_, codeField_->text().trimmed().isEmpty() ? u"Paste the code the sign-in page shows first."_s
                                                                      : QString());
}

void AccountCard::submitCode()
{
    if (AccountLoginFlow* current = flow(); current && current->isInProgress()
        && !codeField_->text().trimmed().isEmpty())
        current->submitCode(codeField_->text());
    codeField_->clear();
}

void AccountCard::cancelSignIn()
{
    if (AccountLoginFlow* current = flow())
        current->cancel();
    codeField_->clear();
}

SignInPageAddress::Reach AccountCard::reach() const
{
    // Codex and the Google tools wait for their page's return to an address on this computer; the
    // Claude page hands out a code to paste, and Grok's takes the device code, in any browser.
    const QString& own = family();
    return own == u"codex" || own == u"gemini" || own == u"antigravity" ? SignInPageAddress::Reach::thisComputer
                                                                        : SignInPageAddress::Reach::anyBrowser;
}

QLabel* AccountCard::addressNote() const
{
    return address_->note();
}

QLineEdit* AccountCard::addressField() const
{
    return address_->addressField();
}

OfficeQuietButton* AccountCard::copyAddressButton() const
{
    return address_->copyButton();
}

void AccountCard::refresh()
{
    if (!store_)
        return;
    const OfficeStore& store = *store_;
    const QString& id = provider_.id;
    const std::optional<AccountIdentity> identity = accounts::status(store).identities().contains(id)
        ? std::optional<AccountIdentity>(accounts::status(store).identities().value(id))
        : std::nullopt;
    const AccountLoginFlow* current = flow();
    const bool flowActive = current && current->isInProgress();
    const std::optional<Badge> state = badge();
    const bool busy = accounts::accountBusy(store, id);
    const bool signingIn = accounts::hasLoginInProgress(store);
    const bool hasTool = accounts::executableFor(store, id).has_value();
    const qreal ratio = devicePixelRatioF();

    const QColor symbolColour = family() == u"codex" ? OfficeColors::green() : kProviderTint;
    symbol_->setPixmap(OfficeIcons::pixmap(provider_.symbol, symbolColour, 19, ratio));
    name_->setText(provider_.label);
    profile_->setText(accounts::profileLine(provider_, identity));

    const QColor statusColour = state == Badge::signedIn ? OfficeColors::green() : OfficeColors::muted();
    const QColor dotColour = state == Badge::signedIn ? OfficeColors::green()
        : state == Badge::accessUnavailable           ? OfficeColors::mint()
                                                       : OfficeColors::muted();
    statusProgress_->setVisible(state == Badge::checking);
    statusDot_->setVisible(state != Badge::checking);
    static_cast<StatusDot*>(statusDot_)->setColour(dotColour);
    status_->setText(accounts::badgeText(state));
    OfficeColors::setTextColour(status_, statusColour);

    // The installer stands here for Antigravity always, and for Gemini and Grok while no tool is
    // found; never for a restored profile.
    const bool offersInstall = !restored()
        && (family() == u"antigravity" || ((family() == u"gemini" || family() == u"grok") && !hasTool));
    if (offersInstall && !install_) {
        install_ = new ProviderInstallControl(provider_, *store_, installSlot_);
        installSlot_->layout()->addWidget(install_);
    } else if (!offersInstall && install_) {
        delete install_;
        install_ = nullptr;
    }
    installSlot_->setVisible(offersInstall);

    restored_->setVisible(restored());
    // The notice explains the move to the app's own Codex profile, so it only stands where that
    // move left something behind: an agent whose earlier Codex chat waits to be recapped. A fresh
    // install has nothing to move.
    const bool movedWork = std::ranges::any_of(store.state().desks, [&](const Desk& desk) {
        return desk.provider == id && desk.needsSessionRecap == true && !desk.archived.value_or(false);
    });
    codexNotice_->setVisible(id == u"codex" && state != Badge::signedIn && movedWork);

    const bool showsAccess = identity && identity->accessIssue && !flowActive;
    // A sign-in that failed earlier says nothing once the account is connected after all (by a
    // later status check, say): its message would stand beside "Subscription connected".
    const bool staleFailure = current && state == Badge::signedIn
        && (current->phase() == Phase::failed || current->phase() == Phase::unavailable);
    const bool showsFlow = !showsAccess && current && current->phase() != Phase::cancelled && !staleFailure;
    accessBox_->setVisible(showsAccess);
    if (showsAccess) {
        accessSymbol_->setPixmap(
            OfficeIcons::pixmap(u"person.crop.circle.badge.exclamationmark"_s, kLightText, 12, ratio));
        accessText_->setText(*identity->accessIssue);
        accessLink_->setVisible(identity->accessHelpURL.has_value());
        if (identity->accessHelpURL)
            accessLink_->setText(kit::linkMarkup(u"Provider guidance \u2197"_s, *identity->accessHelpURL, OfficeColors::mint()));
    }
    flowBox_->setVisible(showsFlow);
    if (showsFlow) {
        flowProgress_->setVisible(flowActive);
        flowSymbol_ = current->phase() == Phase::succeeded ? u"checkmark.circle"_s
            : (current->phase() == Phase::unavailable || current->phase() == Phase::failed) ? u"exclamationmark.circle"_s
                                                                                            : QString();
        flowIcon_->setVisible(!flowSymbol_.isEmpty());
        if (!flowSymbol_.isEmpty())
            flowIcon_->setPixmap(OfficeIcons::pixmap(flowSymbol_, kLightText, 12, ratio));
        flowMessage_->setText(current->message());
        flowActions_->setVisible(flowActive);
        // The page's address stands from the start, whatever the browser made of it; once the
        // page did not open, the link gives way to "Try again".
        const bool hasPage = flowActive && current->url().has_value();
        const bool notOpened = hasPage && current->pageRefused();
        flowLink_->setVisible(current->url().has_value() && !notOpened);
        retry_->setVisible(notOpened);
        if (current->url())
            flowLink_->setText(kit::linkMarkup(u"Open sign-in in browser \u2197"_s, *current->url(), OfficeColors::mint()));
        address_->setVisible(hasPage);
        if (hasPage)
            address_->setPage(*current->url(), notOpened);
        codeRow_->setVisible(flowActive && family() == u"claude");
        refreshSubmit();
    } else {
        flowSymbol_.clear();
    }

    count_->setText(accounts::agentCountLine(store, id, identity));
    rename_->setProvider(provider_);
    const bool used = std::ranges::any_of(store.state().desks, [&](const Desk& desk) { return desk.provider == id; });
    remove_->setVisible(family() != id && state == Badge::signedOut);
    remove_->setToolTip(u"Removes a signed-out profile with no assigned agents from the app."_s);
    kit::setEnabledOr(remove_, signingIn ? accounts::removalWaitsForSignIn()
                               : used    ? u"Assign this profile's agents to another account before removing it."_s
                                         : QString());
    const SignButton sign = signButton();
    const QString held = busy ? accounts::waitsForAccountTasks() : signingIn ? accounts::waitsForSignIn() : QString();
    signOut_->setVisible(sign == SignButton::signOut);
    kit::setEnabledOr(signOut_, held);
    signIn_->setVisible(sign == SignButton::signIn);
    kit::setEnabledOr(signIn_, !held.isEmpty()          ? held
                               : !hasTool               ? u"Install the provider's tool on this computer first."_s
                               : state == Badge::checking ? u"Wait until the sign-in check is finished."_s
                                                          : QString());
    busy_->setVisible(busy);
}

void AccountCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    painter.fillPath(body, OfficeColors::desk());
    painter.setPen(QPen(OfficeColors::withAlpha(OfficeColors::line(), 0.65), 1));
    painter.drawPath(body);
    // The symbol's tile.
    const QRectF tile = QRectF(symbol_->geometry());
    QPainterPath square;
    square.addRoundedRect(tile, 9, 9);
    painter.fillPath(square, QColor::fromRgbF(1, 1, 1, 0.04f));
}

} // namespace lnh
