#include "tessik/views/TessikConnectionPage.h"

#include "store/OfficeStore.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikSignIn.h"
#include "tessik/views/TessikOfficeState.h"
#include "tessik/views/TessikSetupSection.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FormColumn.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString signInSymbol = u"person.crop.circle.badge.checkmark"_s;
const QString signInTitle = u"Sign in using browser"_s;
const QString problemSymbol = u"exclamationmark.circle"_s;

// A label that shows one symbol and names it, so that what it shows can be read back.
void showSymbol(QLabel* label, const QString& symbol, const QColor& colour, qreal points)
{
    label->setPixmap(OfficeIcons::pixmap(symbol, colour, points, label->devicePixelRatioF()));
    label->setAccessibleName(symbol);
}

QLabel* symbolLabel(const QString& name, const QString& symbol, const QColor& colour, qreal points, QWidget* parent)
{
    QLabel* label = kit::symbolLabel(symbol, colour, points, parent);
    label->setObjectName(name);
    label->setAccessibleName(symbol);
    return label;
}

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The managing director of a local office: its first coordinator desk that is not archived.
const Desk* directorOf(const OfficeState& state, const QUuid& officeID)
{
    for (const Desk& desk : state.desks) {
        if (desk.officeID == officeID && desk.kind == DeskKind::coordinator && !desk.archived.value_or(false))
            return &desk;
    }
    return nullptr;
}

} // namespace

// ---- One grant row ------------------------------------------------------------------------------

TessikLocalOfficeGrant::TessikLocalOfficeGrant(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(u"tessikLocalOfficeGrant"_s);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 15, 15, 15);
    row->setSpacing(13);
    check_ = symbolLabel(u"grantCheck"_s, u"square"_s, OfficeColors::muted(), 18, this);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    name_ = kit::textLabel(u"grantName"_s, QString(), OfficeFonts::system(13, QFont::DemiBold), Qt::white, this);
    detail_ = kit::textLabel(u"grantDetail"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), this);
    names->addWidget(name_);
    names->addWidget(detail_);
    row->addLayout(names, 1);
    row->addWidget(symbolLabel(u"grantComputer"_s, u"macstudio"_s, OfficeColors::muted(), 16, this), 0,
                   Qt::AlignVCenter);
    // The row is one button: its labels let presses through.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Checkable only for what assistive technology reads as selected; the page decides the state.
    setCheckable(true);
}

void TessikLocalOfficeGrant::setGrant(const Office& office, const QString& director, bool allowed)
{
    officeID_ = office.id;
    allowed_ = allowed;
    setChecked(allowed);
    name_->setText(office.name);
    detail_->setText(director.isEmpty() ? u"Local office"_s : director + u" \u00B7 Managing director"_s);
    showSymbol(check_, allowed ? u"checkmark.square.fill"_s : u"square"_s,
               allowed ? OfficeColors::mint() : OfficeColors::muted(), 18);
    setAccessibleName(u"Allow handoffs from "_s + office.name);
    setAccessibleDescription(allowed ? u"Allowed"_s : u"Not allowed"_s);
    update();
}

QString TessikLocalOfficeGrant::detail() const
{
    return detail_->text();
}

QSize TessikLocalOfficeGrant::sizeHint() const
{
    return layout()->sizeHint();
}

QSize TessikLocalOfficeGrant::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void TessikLocalOfficeGrant::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.55);
    paintEdgedBody(painter, QRectF(rect()), 9,
                   allowed_ ? OfficeColors::withAlpha(OfficeColors::mint(), 0.045) : OfficeColors::desk(),
                   allowed_ ? OfficeColors::withAlpha(OfficeColors::mint(), 0.25) : OfficeColors::line());
}

// ---- The page -----------------------------------------------------------------------------------

TessikConnectionPage::TessikConnectionPage(TessikOfficeState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(u"tessikConnectionContent"_s);
    QWidget* content = kit::formColumn(*this, u"connectionColumn"_s, 690, Qt::AlignTop);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // Heading.
    auto* heading = new QWidget(content);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 4);
    headingColumn->setSpacing(10);
    QFont titleFont = OfficeFonts::system(29, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    headingColumn->addWidget(kit::textLabel(u"connectionTitle"_s, u"Your Tessik, connected."_s, titleFont, QColor(),
                                            heading, true));
    headingColumn->addWidget(kit::mutedNote(u"connectionSubtitle"_s,
                                  u"Bring an existing Tessik workspace into your team. Its agents, projects and tools "
                                  u"stay on your Tessik server."_s,
                                  13, 5, heading));
    column->addWidget(heading);

    // 01: the server and the sign-in.
    auto* workspace = new TessikSetupSection(u"01"_s, u"Connect your workspace"_s,
                                             u"Use the address you normally open to work with Tessik."_s, content);
    workspace->setObjectName(u"tessikConnectWorkspace"_s);
    endpoint_ = new QLineEdit(workspace);
    endpoint_->setObjectName(u"tessikEndpoint"_s);
    endpoint_->setPlaceholderText(u"https://tessik.yourcompany.com"_s);
    endpoint_->setAccessibleName(u"Tessik address"_s);
    endpoint_->setText(state_.endpoint());
    connect(endpoint_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.setEndpoint(text); });
    connect(endpoint_, &QLineEdit::returnPressed, this, &TessikConnectionPage::signIn);
    workspace->content()->addWidget(
        new OfficeDialogField(u"Tessik address"_s, new OfficeFieldSurface(endpoint_), workspace));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    signIn_ = new OfficePrimaryButton(signInTitle, workspace);
    signIn_->setObjectName(u"tessikSignIn"_s);
    signIn_->setSymbol(signInSymbol);
    signIn_->setAccessibleName(signInTitle);
    connect(signIn_, &QAbstractButton::clicked, this, &TessikConnectionPage::signIn);
    buttons->addWidget(signIn_, 0, Qt::AlignVCenter);
    check_ = new OfficeQuietButton(u"Check connection"_s, false, workspace);
    check_->setObjectName(u"tessikCheckConnection"_s);
    connect(check_, &QAbstractButton::clicked, this, [this] { check(false); });
    buttons->addWidget(check_, 0, Qt::AlignVCenter);
    cancelSignIn_ = new OfficeQuietButton(u"Cancel"_s, false, workspace);
    cancelSignIn_->setObjectName(u"tessikCancelSignIn"_s);
    cancelSignIn_->setAccessibleName(u"Cancel sign-in"_s);
    connect(cancelSignIn_, &QAbstractButton::clicked, this, &TessikConnectionPage::cancelSignIn);
    buttons->addWidget(cancelSignIn_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    workspace->content()->addLayout(buttons);
    signInPage_ = new SignInPageAddress(SignInPageAddress::Retry::none, SignInPageAddress::Reach::thisComputer,
                                        OfficeFonts::system(12), QColor(), workspace);
    workspace->content()->addWidget(signInPage_);
    workspace->content()->addWidget(kit::mutedNote(u"keychainNote"_s,
                                         u"Sign in with your own Tessik account. The session is stored in this "
                                         u"computer\u2019s system keyring, separately for each office."_s,
                                         11, 4, workspace));
    workspace->content()->addWidget(kit::mutedNote(u"desktopNote"_s,
                                         u"Tessik may call this \u201CTessik Desktop\u201D on its sign-in screen. LNH "
                                         u"uses Tessik\u2019s desktop sign-in flow."_s,
                                         10.5, 4, workspace));
    column->addWidget(workspace);

    identity_ = buildIdentityCard(content);
    column->addWidget(identity_);

    // The problem and the keychain's second chance.
    problem_ = new QWidget(content);
    problem_->setObjectName(u"tessikConnectionProblem"_s);
    auto* problemColumn = new QVBoxLayout(problem_);
    problemColumn->setContentsMargins(0, 0, 0, 0);
    problemColumn->setSpacing(12);
    problemNotice_ = new TessikInlineNotice(QString(), problemSymbol, OfficeColors::orange(), problem_);
    problemNotice_->setObjectName(u"tessikConnectionIssue"_s);
    problemColumn->addWidget(problemNotice_);
    authorize_ = new OfficeQuietButton(u"Allow keyring access"_s, false, problem_);
    authorize_->setObjectName(u"tessikAuthorizeKeychain"_s);
    connect(authorize_, &QAbstractButton::clicked, this, [this] { check(true); });
    problemColumn->addWidget(authorize_, 0, Qt::AlignLeft);
    column->addWidget(problem_);

    // 02: the local managing directors.
    auto* team = new TessikSetupSection(
        u"02"_s, u"Connect your local team"_s,
        u"Choose which local managing directors can prepare work for this Tessik office."_s, content);
    team->setObjectName(u"tessikConnectTeam"_s);
    noLocalOffice_ = kit::textLabel(u"noLocalOffice"_s,
                                    u"Create a local office to enable managing-director handoffs."_s,
                                    OfficeFonts::system(12), OfficeColors::muted(), team, true);
    team->content()->addWidget(noLocalOffice_);
    grantRows_ = new QVBoxLayout;
    grantRows_->setContentsMargins(0, 0, 0, 0);
    grantRows_->setSpacing(10);
    team->content()->addLayout(grantRows_);
    auto* reviewHint = new TessikInlineNotice(u"Review and send prepared handoffs here. Your Tessik account\u2019s "
                                              u"permissions apply to every request."_s,
                                              signInSymbol, OfficeColors::muted(), team);
    reviewHint->setObjectName(u"tessikReviewHint"_s);
    team->content()->addWidget(reviewHint);
    column->addWidget(team);

    column->addWidget(buildFootnote(content));
    column->addStretch(1);

    connect(&state_, &TessikOfficeState::changed, this, &TessikConnectionPage::refresh);
    refresh();
}

QWidget* TessikConnectionPage::buildIdentityCard(QWidget* parent)
{
    // The card of the signed-in account: a faint green body inside a rounded line.
    auto* card = new RoundedFill(OfficeColors::green, 13, parent, 0.035);
    card->setEdge(OfficeColors::line);
    card->setObjectName(u"tessikIdentityCard"_s);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(19, 19, 19, 19);
    row->setSpacing(13);
    identitySymbol_ = symbolLabel(u"identitySymbol"_s, u"checkmark.shield.fill"_s, OfficeColors::green(), 19, card);
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, 2, 0, 0);
    symbolColumn->addWidget(identitySymbol_);
    symbolColumn->addStretch(1);
    row->addLayout(symbolColumn);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    identityState_ = kit::textLabel(u"identityState"_s, QString(), OfficeFonts::system(11, QFont::DemiBold),
                                    OfficeColors::green(), card);
    accountName_ = selectable(kit::textLabel(u"identityName"_s, QString(), OfficeFonts::system(15, QFont::DemiBold),
                                             QColor(), card, true));
    organization_ = selectable(
        kit::textLabel(u"identityOrganization"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), card, true));
    principal_ = selectable(
        kit::textLabel(u"identityPrincipal"_s, QString(), OfficeFonts::system(10), OfficeColors::muted(), card, true));
    texts->addWidget(identityState_);
    texts->addWidget(accountName_);
    texts->addWidget(organization_);
    texts->addWidget(principal_);
    row->addLayout(texts, 1);
    row->addSpacing(12);

    signOut_ = new OfficeQuietButton(u"Sign out"_s, true, card);
    signOut_->setObjectName(u"tessikSignOut"_s);
    connect(signOut_, &QAbstractButton::clicked, this, &TessikConnectionPage::signOut);
    row->addWidget(signOut_, 0, Qt::AlignTop);
    return card;
}

QWidget* TessikConnectionPage::buildFootnote(QWidget* parent)
{
    auto* footnote = new QWidget(parent);
    footnote->setObjectName(u"tessikFootnote"_s);
    auto* row = new QHBoxLayout(footnote);
    row->setContentsMargins(3, 0, 3, 0);
    row->setSpacing(12);
    row->addWidget(symbolLabel(u"footnoteSymbol"_s, u"externaldrive.connected.to.line.below"_s, OfficeColors::muted(),
                               18, footnote),
                   0, Qt::AlignTop);
    row->addWidget(kit::mutedNote(u"footnoteText"_s,
                        u"Tessik runs on its own server. Local model subscriptions and computer folder permissions "
                        u"are managed separately in LNH."_s,
                        11, 4, footnote),
                   1);
    return footnote;
}

void TessikConnectionPage::signIn()
{
    if (!state_.canSignIn())
        return;
    state_.setIssue(std::nullopt);
    state_.setSignInPage(std::nullopt);
    // Started and left to run: the store reports its outcome through the office's status and issue,
    // and the sign-in page through the state, for as long as the sign-in waits.
    tessik::signInTessik(state_.store(), state_.officeID(), state_.endpoint(),
                         [state = QPointer<TessikOfficeState>(&state_)](const platform::SignInPage& page) {
                             if (state)
                                 state->setSignInPage(page);
                         });
    signingIn_ = true;
    refresh();
    // The pressed button is disabled now; without a new focus the page would scroll to whatever
    // control takes it.
    if (cancelSignIn_->isVisible())
        cancelSignIn_->setFocus();
}

void TessikConnectionPage::cancelSignIn()
{
    TessikAuthentication::cancelWaiting();
}

void TessikConnectionPage::check(bool allowInteraction)
{
    if (state_.busy())
        return;
    state_.setIssue(std::nullopt);
    tessik::checkTessik(state_.store(), state_.officeID(), allowInteraction);
}

void TessikConnectionPage::signOut()
{
    if (state_.busy())
        return;
    reportWhenWritten(tessik::disconnectTessik(state_.store(), state_.officeID()));
}

void TessikConnectionPage::toggle(const QUuid& localOfficeID, bool allowed)
{
    if (!state_.connected() || state_.busy())
        return;
    const Office office = state_.current();
    QList<QUuid> list = office.tessik ? office.tessik->allowedLocalOfficeIDs : QList<QUuid>();
    if (allowed)
        list.removeAll(localOfficeID);
    else
        list.append(localOfficeID);
    reportWhenWritten(tessik::setTessikAllowedOffices(state_.store(), state_.officeID(), list));
}

void TessikConnectionPage::reportWhenWritten(QCoro::Task<Expected<void>> writing)
{
    whenFinished(this, std::move(writing), [](TessikConnectionPage& page, const Expected<void>& done) {
        page.state_.setIssue(done ? std::nullopt : std::optional(done.error().message()));
    });
}

QList<TessikLocalOfficeGrant*> TessikConnectionPage::grants() const
{
    QList<TessikLocalOfficeGrant*> rows;
    for (const QPointer<TessikLocalOfficeGrant>& row : grants_) {
        if (row)
            rows.append(row);
    }
    return rows;
}

void TessikConnectionPage::refresh()
{
    const bool busy = state_.busy();
    const bool signedIn = state_.connected();
    const Office current = state_.current();

    // The field follows the state, but never rewrites what the owner is typing.
    if (endpoint_->text() != state_.endpoint())
        endpoint_->setText(state_.endpoint());
    signIn_->setText(busy ? u"Connecting\u2026"_s : signInTitle);
    const QString working = busy ? u"Wait until the current step with Tessik is finished."_s : QString();
    kit::setEnabledOr(signIn_, state_.canSignIn() ? QString()
                               : busy             ? working
                                                  : u"Enter the full address of your Tessik server first."_s);
    signingIn_ = signingIn_ && busy;
    cancelSignIn_->setVisible(busy && (signingIn_ || TessikAuthentication::isWaiting()));
    const std::optional<platform::SignInPage>& page = state_.signInPage();
    const bool waiting = busy && page && TessikAuthentication::isWaiting();
    signInPage_->setVisible(waiting);
    if (waiting)
        signInPage_->setPage(page->address, page->refused);
    check_->setVisible(signedIn);
    kit::setEnabledOr(check_, working);

    refreshIdentity();

    const std::optional<QString> issue = state_.visibleIssue();
    problem_->setVisible(issue.has_value());
    if (issue)
        problemNotice_->setNotice(*issue, problemSymbol, OfficeColors::orange());
    authorize_->setVisible(current.tessik.has_value());
    kit::setEnabledOr(authorize_, working);

    refreshGrants();
}

void TessikConnectionPage::refreshIdentity()
{
    const Office current = state_.current();
    if (!current.tessik || current.tessik->principal.isEmpty()) {
        identity_->setVisible(false);
        return;
    }
    const TessikConnection& connection = *current.tessik;
    const bool signedIn = connection.connected;
    identity_->setVisible(true);
    if (signedIn)
        showSymbol(identitySymbol_, u"checkmark.shield.fill"_s, OfficeColors::green(), 19);
    else
        showSymbol(identitySymbol_, u"person.crop.circle.badge.exclamationmark"_s, OfficeColors::orange(), 19);
    identityState_->setText(signedIn ? u"Signed in"_s : u"Sign-in required"_s);
    OfficeColors::setTextColour(identityState_, signedIn ? OfficeColors::green() : OfficeColors::orange());
    accountName_->setText(connection.displayName.isEmpty() ? connection.principal : connection.displayName);
    organization_->setText(connection.organization);
    principal_->setText(connection.principal);
    principal_->setVisible(!connection.displayName.isEmpty() && connection.displayName != connection.principal);
    signOut_->setVisible(signedIn);
    kit::setEnabledOr(signOut_, state_.busy() ? u"Wait until the current step with Tessik is finished."_s : QString());
}

void TessikConnectionPage::refreshGrants()
{
    const QList<Office> locals = state_.localOffices();
    noLocalOffice_->setVisible(locals.isEmpty());

    // Rows are made again only when the offices themselves change, so a pressed row outlives
    // the change its press makes.
    bool same = grants_.size() == locals.size();
    for (qsizetype i = 0; same && i < locals.size(); ++i)
        same = grants_[i] && grants_[i]->officeID() == locals[i].id;
    if (!same) {
        for (const QPointer<TessikLocalOfficeGrant>& row : std::as_const(grants_)) {
            if (row) {
                row->hide();
                row->deleteLater();
            }
        }
        grants_.clear();
        for (qsizetype i = 0; i < locals.size(); ++i) {
            auto* row = new TessikLocalOfficeGrant(grantRows_->parentWidget());
            grantRows_->addWidget(row);
            connect(row, &QAbstractButton::clicked, this, [this, row] {
                // The choice the row showed when it was pressed, not the toggled check state.
                toggle(row->officeID(), row->allowed());
            });
            grants_.append(row);
        }
    }

    const Office current = state_.current();
    const OfficeState& document = state_.store().state();
    const QString held = !state_.connected() ? u"Sign in to Tessik first."_s
        : state_.busy()                      ? u"Wait until the current step with Tessik is finished."_s
                                             : QString();
    for (qsizetype i = 0; i < locals.size(); ++i) {
        const Desk* director = directorOf(document, locals[i].id);
        const bool allowed = current.tessik && current.tessik->allowedLocalOfficeIDs.contains(locals[i].id);
        grants_[i]->setGrant(locals[i], director ? director->name : QString(), allowed);
        kit::setEnabledOr(grants_[i], held);
    }
}

} // namespace lnh
