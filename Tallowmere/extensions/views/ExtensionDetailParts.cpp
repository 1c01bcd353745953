#include "extensions/views/ExtensionDetailParts.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionDetailActions.h"
#include "extensions/views/ExtensionDetailState.h"
#include "extensions/views/ExtensionSecretInput.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh::extensionDetail {

namespace {

// The light text of the window's dark surfaces.
QColor bodyText()
{
    return QColor(236, 236, 236);
}

// A symbol before a text, both in `colour`.
QWidget* symbolTitle(const QString& name, const QString& symbol, const QString& text, qreal size, const QColor& colour,
                     QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins({});
    box->setSpacing(6);
    box->addWidget(kit::symbolLabel(symbol, colour, size, row));
    box->addWidget(kit::textLabel(name + u"Text"_s, text, OfficeFonts::system(size, QFont::DemiBold), colour, row));
    box->addStretch(1);
    return row;
}


} // namespace

// ---- Tinted box ---------------------------------------------------------------------------------

TintedBox::TintedBox(const QColor& colour, qreal fill, qreal border, qreal radius, QWidget* parent)
    : QWidget(parent), colour_(colour), fill_(fill), border_(border), radius_(radius)
{
}

void TintedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(shape, OfficeColors::withAlpha(colour_, fill_));
    painter.setPen(QPen(OfficeColors::withAlpha(colour_, border_), 1));
    painter.drawPath(shape);
}

// ---- Facts --------------------------------------------------------------------------------------

FactColumn::FactColumn(int spacing, QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins({});
    column_->setSpacing(spacing);
}

void FactColumn::setFacts(const Facts& facts)
{
    if (facts == facts_ && column_->count() == facts.size())
        return;
    facts_ = facts;
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [label, value] : facts) {
        column_->addWidget(new ExtensionFact(label, value, this));
    }
    setVisible(!facts.isEmpty());
}

// ---- Approval -----------------------------------------------------------------------------------

ApprovalSection::ApprovalSection(ExtensionDetailState& state, QWidget* parent)
    : TintedBox(OfficeColors::mint(), 0.045, 0.2, 8, parent), state_(state)
{
    setObjectName(u"approvalSection"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(11);
    column->addWidget(symbolTitle(u"approvalTitle"_s, u"hand.raised"_s, u"Approval needed"_s, 13, OfficeColors::mint(), this));
    request_ = new SpacedLabel(OfficeFonts::system(12), bodyText(), 4, this);
    request_->setObjectName(u"approvalRequest"_s);
    column->addWidget(request_);
    facts_ = new FactColumn(11, this);
    facts_->setObjectName(u"approvalFacts"_s);
    column->addWidget(facts_);
    mutations_ = kit::textLabel(u"approvalMutations"_s,
                                u"This connection is configured to allow operations that change data."_s,
                                OfficeFonts::system(11), OfficeColors::mint(), this, true);
    column->addWidget(mutations_);
    waiting_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, this);
    waiting_->setObjectName(u"approvalWaiting"_s);
    column->addWidget(waiting_);

    buttons_ = new QWidget(this);
    buttons_->setObjectName(u"approvalButtons"_s);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins({});
    row->setSpacing(8);
    auto* declineButton = new OfficeQuietButton(u"Decline"_s, false, buttons_);
    declineButton->setObjectName(u"declineApproval"_s);
    auto* approve = new OfficePrimaryButton(u"Approve & check"_s, buttons_);
    approve->setObjectName(u"approveAndCheck"_s);
    row->addWidget(declineButton);
    row->addWidget(approve);
    row->addStretch(1);
    column->addWidget(buttons_);
    connect(declineButton, &QAbstractButton::clicked, this, [this] { extensionDetail::decline(state_); });
    connect(approve, &QAbstractButton::clicked, this, [this] { extensionDetail::approveAndCheck(state_); });
}

void ApprovalSection::refresh()
{
    const std::optional<ManagedExtension> item = state_.item();
    setVisible(item && item->status == ExtensionStatus::approvalRequired);
    if (!item || item->status != ExtensionStatus::approvalRequired)
        return;
    request_->setText(approvalRequest(*item, state_.office()));

    FactColumn::Facts facts{{u"Source"_s, item->source}};
    if (item->kind != ManagedExtensionKind::skill)
        facts.append({u"Endpoint or command"_s, item->commandDescription()});
    if (item->mcp && item->mcp->transport == MCPTransport::stdio) {
        if (!item->mcp->environment.isEmpty())
            facts.append({u"Environment"_s, environmentLines(item->mcp->environment)});
        if (!item->mcp->secretEnvironment.isEmpty())
            facts.append({u"Credential names"_s, item->mcp->secretEnvironment.join(u", "_s)});
    }
    const ExtensionConnection& connection = item->connection;
    if (connection.auth == ExtensionAuth::oauth) {
        if (!connection.oauthScopes.isEmpty())
            facts.append({u"Requested OAuth scopes"_s, connection.oauthScopes.join(u", "_s)});
        if (connection.oauthAuthorizationURL)
            facts.append({u"Authorization URL"_s, *connection.oauthAuthorizationURL});
        if (connection.oauthTokenURL)
            facts.append({u"Token URL"_s, *connection.oauthTokenURL});
    }
    facts_->setFacts(facts);
    mutations_->setVisible(connection.allowMutations);
    waiting_->setVisible(item->waitingJobID.has_value());
    if (item->waitingJobID)
        waiting_->setText(waitingNote(*item, state_.agents()));
    kit::setEnabledOr(buttons_, state_.busy() ? u"Wait until the current action on this extension is finished."_s : QString());
}

// ---- Research setup -----------------------------------------------------------------------------

ResearchSetupSection::ResearchSetupSection(ExtensionDetailState& state, QWidget* parent)
    : TintedBox(OfficeColors::mint(), 0.055, 0.3, 10, parent), state_(state)
{
    setObjectName(u"researchSection"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(17, 17, 17, 17);
    column->setSpacing(13);
    column->addWidget(symbolTitle(u"researchTitle"_s, u"sparkle.magnifyingglass"_s, u"Finish research setup"_s, 14,
                                  OfficeColors::mint(), this));
    auto* lead = new SpacedLabel(OfficeFonts::system(12), bodyText(), 4, this);
    lead->setObjectName(u"researchLead"_s);
    lead->setText(u"Firecrawl is connected. Allow your selected agents to search the web and retrieve public pages."_s);
    column->addWidget(lead);
    tools_ = new QVBoxLayout;
    tools_->setSpacing(7);
    column->addLayout(tools_);
    auto* credits = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 4, this);
    credits->setObjectName(u"researchCredits"_s);
    credits->setText(u"Calls use credits from your connected Firecrawl team. This enables only the listed tools. "
                     u"Authenticated profiles are blocked; other tool permissions stay unchanged."_s);
    column->addWidget(credits);
    enable_ = new OfficePrimaryButton(QString(), this);
    enable_->setObjectName(u"enableResearch"_s);
    column->addWidget(enable_, 0, Qt::AlignLeft);
    note_ = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, this);
    note_->setObjectName(u"researchNote"_s);
    column->addWidget(note_);
    connect(enable_, &QAbstractButton::clicked, this, [this] { extensionDetail::enableResearch(state_, preset_); });
}

void ResearchSetupSection::refresh()
{
    const std::optional<ManagedExtension> item = state_.item();
    // The pending tools are only those of a usable preset connection.
    const QStringList pending = item ? pendingPublicResearchTools(*item, preset_) : QStringList();
    setVisible(!pending.isEmpty());
    if (pending.isEmpty())
        return;
    if (pending != pending_) {
        pending_ = pending;
        while (QLayoutItem* line = tools_->takeAt(0)) {
            delete line->widget();
            delete line;
        }
        for (const QString& tool : pending_)
            tools_->addWidget(symbolTitle(u"researchTool"_s, u"checkmark.circle"_s, researchToolLine(tool), 11,
                                          OfficeColors::withAlpha(Qt::white, 0.85), this));
        // The tool lines are plain, not titles.
        for (QLabel* text : findChildren<QLabel*>(u"researchToolText"_s))
            text->setFont(OfficeFonts::system(11));
    }
    enable_->setText(researchButtonTitle(pending_));
    kit::setEnabledOr(enable_, state_.busy() ? u"Wait until the current action on this extension is finished."_s : QString());
    note_->setText(item->waitingJobID
                       ? u"The waiting director can continue once the requested tools and agent access are ready."_s
                       : u"Choose which agents may use Firecrawl under Agent access below."_s);
}

// ---- Connection and status ----------------------------------------------------------------------

ConfigurationSection::ConfigurationSection(ExtensionDetailState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(u"configurationSection"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins({});
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(kit::textLabel(u"configurationTitle"_s, u"Connection and status"_s,
                                     OfficeFonts::system(13, QFont::DemiBold), QColor(), this));
    header->addStretch(1);
    enabled_ = new QCheckBox(u"Enabled"_s, this);
    enabled_->setObjectName(u"enabledSwitch"_s);
    // The label stands before the switch, as with the settings' switches.
    enabled_->setLayoutDirection(Qt::RightToLeft);
    enabled_->setFont(OfficeFonts::system(11));
    header->addWidget(enabled_);
    column->addLayout(header);

    facts_ = new FactColumn(12, this);
    facts_->setObjectName(u"configurationFacts"_s);
    column->addWidget(facts_);
    checkMessage_ = new ExtensionMessage(QString(), false, this);
    checkMessage_->setObjectName(u"checkMessage"_s);
    column->addWidget(checkMessage_);

    signIn_ = new QWidget(this);
    signIn_->setObjectName(u"signInBlock"_s);
    auto* block = new QVBoxLayout(signIn_);
    block->setContentsMargins({});
    block->setSpacing(10);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    signInSymbol_ = kit::symbolLabel(u"signInSymbol"_s, signIn_);
    signInSymbol_->setFixedSize(14, 14);
    status->addWidget(signInSymbol_);
    signInStatus_ = kit::textLabel(u"signInStatus"_s, OfficeFonts::system(12, QFont::DemiBold), QColor(), signIn_);
    status->addWidget(signInStatus_);
    signInProgress_ = smallBusyBar(u"signInProgress"_s, signIn_);
    status->addWidget(signInProgress_);
    status->addStretch(1);
    block->addLayout(status);
    signInNote_ = kit::textLabel(u"signInNote"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), signIn_, true);
    block->addWidget(signInNote_);
    signInPage_ = new SignInPageAddress(SignInPageAddress::Retry::none, SignInPageAddress::Reach::thisComputer,
                                        OfficeFonts::system(11), QColor(), signIn_);
    block->addWidget(signInPage_);
    signInPrimary_ = new OfficePrimaryButton(QString(), signIn_);
    signInPrimary_->setObjectName(u"signInButton"_s);
    signInQuiet_ = new OfficeQuietButton(QString(), false, signIn_);
    signInQuiet_->setObjectName(u"signInButton"_s);
    block->addWidget(signInPrimary_, 0, Qt::AlignLeft);
    block->addWidget(signInQuiet_, 0, Qt::AlignLeft);
    column->addWidget(signIn_);

    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        extensionDetail::setEnabled(state_, on);
        // A refused switch snaps back to what the centre keeps.
        refresh();
    });
    connect(signInPrimary_, &QAbstractButton::clicked, this, [this] { extensionDetail::startSignIn(state_); });
    connect(signInQuiet_, &QAbstractButton::clicked, this, [this] { extensionDetail::startSignIn(state_); });
}

void ConfigurationSection::refresh()
{
    const std::optional<ManagedExtension> item = state_.item();
    if (!item)
        return;
    const bool busy = state_.busy();
    {
        const QSignalBlocker quiet(enabled_);
        enabled_->setChecked(item->enabled);
    }
    kit::setEnabledOr(enabled_, busy ? u"Wait until the current action on this extension is finished."_s : QString());

    FactColumn::Facts facts{{u"Source"_s, item->source}};
    if (!item->version.isEmpty())
        facts.append({u"Version"_s, item->version});
    if (item->kind != ManagedExtensionKind::skill) {
        facts.append({u"Endpoint or command"_s, item->commandDescription()});
        facts.append({u"Authentication"_s, authenticationLabel(item->connection.auth)});
    }
    if (item->directory)
        facts.append({u"App-managed folder"_s, *item->directory});
    facts.append({u"Last checked"_s, lastChecked(*item)});
    facts_->setFacts(facts);

    checkMessage_->setVisible(!item->testMessage.isEmpty());
    if (!item->testMessage.isEmpty())
        checkMessage_->setMessage(item->testMessage, item->status == ExtensionStatus::failed);

    const std::optional<ExtensionSignInState> signIn = item->signInState();
    signIn_->setVisible(signIn.has_value());
    if (!signIn)
        return;
    const SignInLook look = signInLook(*signIn, state_.action());
    signInSymbol_->setPixmap(OfficeIcons::pixmap(look.symbol, look.colour, 13, devicePixelRatioF()));
    signInStatus_->setText(look.status);
    OfficeColors::setTextColour(signInStatus_, look.colour);
    signInProgress_->setVisible(look.progress);
    signInNote_->setText(look.note);
    signInNote_->setVisible(!look.note.isEmpty());
    // The page's address while its sign-in waits, for the owner to open by hand where no browser
    // shows it.
    const std::optional<platform::SignInPage> page = state_.center().signInPage(item->id);
    signInPage_->setVisible(page.has_value());
    if (page)
        signInPage_->setPage(page->address, page->refused);
    OfficeButtonSurface* shown = look.primary ? static_cast<OfficeButtonSurface*>(signInPrimary_) : signInQuiet_;
    OfficeButtonSurface* other = look.primary ? static_cast<OfficeButtonSurface*>(signInQuiet_) : signInPrimary_;
    shown->setText(look.button);
    kit::setEnabledOr(shown, busy                                  ? u"Wait until the current action on this extension is finished."_s
                             : !item->approved || !item->enabled ? u"Approve and enable the connection first."_s
                                                                 : QString());
    shown->setVisible(true);
    other->setVisible(false);
}

// ---- Credentials --------------------------------------------------------------------------------

CredentialsSection::CredentialsSection(ExtensionDetailState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(u"credentialsSection"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins({});
    column->setSpacing(11);
    column->addWidget(kit::textLabel(u"credentialsTitle"_s, u"Credentials"_s, OfficeFonts::system(13, QFont::DemiBold),
                                     QColor(), this));
    column->addWidget(kit::textLabel(u"credentialsNote"_s,
                                     u"Stored in the system keychain. Existing values are never displayed."_s,
                                     OfficeFonts::system(11), OfficeColors::muted(), this, true));
    inputs_ = new QVBoxLayout;
    inputs_->setSpacing(11);
    column->addLayout(inputs_);
}

void CredentialsSection::refresh()
{
    const std::optional<ManagedExtension> item = state_.item();
    const QStringList names = item ? credentialNames(*item) : QStringList();
    setVisible(!names.isEmpty());

    QMap<QString, ExtensionSecretInput*> next;
    for (const QString& name : names) {
        // An entry follows whether its value is kept by itself; it stays while its name does.
        ExtensionSecretInput* input = shown_.take(name);
        if (!input)
            input = new ExtensionSecretInput(state_.id(), name, item->secretReferences.contains(name), state_.center(),
                                             this);
        next.insert(name, input);
    }
    // Entries of names that went go with their typing.
    qDeleteAll(shown_);
    shown_ = std::move(next);
    if (names != names_) {
        while (QLayoutItem* line = inputs_->takeAt(0))
            delete line;
    }
    names_ = names;
    for (int i = 0; i < names_.size(); ++i) {
        ExtensionSecretInput* input = shown_.value(names_[i]);
        if (inputs_->indexOf(input) != i) {
            inputs_->removeWidget(input);
            inputs_->insertWidget(i, input);
        }
    }
    const bool busy = state_.busy();
    for (ExtensionSecretInput* input : std::as_const(shown_))
        kit::setEnabledOr(input, busy ? u"Wait until the current action on this extension is finished."_s : QString());
}

} // namespace lnh::extensionDetail
