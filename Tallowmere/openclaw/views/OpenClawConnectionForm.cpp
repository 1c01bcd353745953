#include "openclaw/views/OpenClawConnectionForm.h"

#include "model/RunFailure.h"
#include "openclaw/OpenClawClient.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FormColumn.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCoro/QCoroTask>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString guideAddress = u"https://docs.openclaw.ai/gateway/openai-http-api"_s;

SpacedLabel* note(const QString& name, const QString& text, qreal size, QWidget* parent)
{
    return kit::mutedNote(name, text, size, 4, parent);
}

QLineEdit* lineField(const QString& name, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    return field;
}

// A label at 11 points semibold above its control, 8 apart.
QWidget* labelled(const QString& name, const QString& label, QWidget* control, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setObjectName(name);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(kit::textLabel(name + u"Label"_s, label, OfficeFonts::system(11, QFont::DemiBold), {}, column));
    layout->addWidget(new OfficeFieldSurface(control, column));
    return column;
}

} // namespace

OpenClawConnectionForm::OpenClawConnectionForm(OfficeStore& store, const QUuid& officeID, QWidget* parent)
    : QWidget(parent), store_(store), officeID_(officeID)
{
    setObjectName(u"openClawConnectionForm"_s);
    QWidget* content = kit::formColumn(*this, u"formContent"_s, 620);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(23);

    auto* heading = new QWidget(content);
    auto* headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(8);
    QFont titleFont = OfficeFonts::system(25, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    headingLayout->addWidget(kit::textLabel(u"title"_s, u"Another team, directly connected."_s, titleFont, {}, heading));
    headingLayout->addWidget(note(u"subtitle"_s,
                                  u"Each office connects to its own OpenClaw instance. Orrin and Osgar keep their "
                                  u"agents, rules and model accounts."_s,
                                  13, heading));
    column->addWidget(heading);

    gateway_ = lineField(u"gateway"_s, u"https://gateway.example.com"_s, content);
    column->addWidget(labelled(u"gatewayField"_s, u"Gateway URL"_s, gateway_, content));
    agent_ = lineField(u"agent"_s, u"main"_s, content);
    column->addWidget(labelled(u"agentField"_s, u"Agent ID"_s, agent_, content));
    leadName_ = lineField(u"leadName"_s, u"e.g. Orrin or Osgar"_s, content);
    column->addWidget(labelled(u"leadNameField"_s, u"Office lead \u00b7 Optional"_s, leadName_, content));
    sshProfile_ = lineField(u"sshProfile"_s, u"e.g. mini-orrin"_s, content);
    column->addWidget(labelled(u"sshProfileField"_s, u"SSH profile \u00b7 Live office"_s, sshProfile_, content));
    column->addWidget(note(u"sshProfileNote"_s,
                           u"Optional existing SSH profile on this computer. Reads agent names, models and aggregate "
                           u"activity from the remote OpenClaw CLI; no chat history. Requires Python 3 and OpenClaw on "
                           u"that host."_s,
                           11, content));

    useToken_ = new QCheckBox(u"Gateway uses a token or password"_s, content);
    useToken_->setObjectName(u"useToken"_s);
    useToken_->setFont(OfficeFonts::system(12));
    column->addWidget(useToken_);

    credentials_ = new QWidget(content);
    credentials_->setObjectName(u"credentials"_s);
    auto* credentialsLayout = new QVBoxLayout(credentials_);
    credentialsLayout->setContentsMargins(0, 0, 0, 0);
    credentialsLayout->setSpacing(23);
    token_ = lineField(u"token"_s, {}, credentials_);
    token_->setEchoMode(QLineEdit::Password);
    credentialsLayout->addWidget(labelled(u"tokenField"_s, u"Gateway credentials"_s, token_, credentials_));
    credentialsLayout->addWidget(note(u"tokenNote"_s,
                                      u"Stored in the system keyring. These credentials allow tasks with this "
                                      u"instance\u2019s permissions."_s,
                                      11, credentials_));
    column->addWidget(credentials_);
    connect(useToken_, &QCheckBox::toggled, credentials_, &QWidget::setVisible);

    auto* card = new RoundedFill(OfficeColors::rail, 10, content);
    card->setObjectName(u"requirements"_s);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(
        kit::textLabel(u"requirementsTitle"_s, u"Gateway requirements"_s, OfficeFonts::system(12, QFont::DemiBold), {}, card));
    cardLayout->addWidget(note(u"requirementsText"_s,
                               u"Enable gateway.http.endpoints.chatCompletions.enabled in OpenClaw. Use HTTPS or a local "
                               u"SSH tunnel. The connection check only reads the agent list; it does not start a task."_s,
                               11, card));
    QLabel* guide = kit::linkLabel(u"guideLink"_s, OfficeFonts::system(11), card);
    guide->setText(kit::linkMarkup(u"OpenClaw connection guide \u2197"_s, QUrl(guideAddress), OfficeColors::mint()));
    guide->setToolTip(guideAddress);
    cardLayout->addWidget(guide);
    column->addWidget(card);

    issueLabel_ = kit::textLabel(u"issue"_s, {}, OfficeFonts::system(12), OfficeColors::orange(), content);
    issueLabel_->setWordWrap(true);
    issueLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueLabel_->hide();
    column->addWidget(issueLabel_);
    statusLabel_ = kit::textLabel(u"status"_s, {}, OfficeFonts::system(12), OfficeColors::muted(), content);
    statusLabel_->setWordWrap(true);
    statusLabel_->hide();
    column->addWidget(statusLabel_);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(10);
    save_ = new OfficePrimaryButton(u"Save & check connection"_s, content);
    save_->setObjectName(u"save"_s);
    save_->setSymbol(u"link"_s);
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, &OpenClawConnectionForm::saveAndCheck);
    actions->addWidget(save_, 0, Qt::AlignVCenter);
    authorize_ = new OfficeQuietButton(u"Allow keyring access"_s, false, content);
    authorize_->setObjectName(u"authorize"_s);
    authorize_->setAutoDefault(false);
    connect(authorize_, &QPushButton::clicked, this, &OpenClawConnectionForm::authorizeKeychain);
    actions->addWidget(authorize_, 0, Qt::AlignVCenter);
    openOffice_ = new OfficeQuietButton(u"Open office"_s, false, content);
    openOffice_->setObjectName(u"openOffice"_s);
    openOffice_->setAutoDefault(false);
    connect(openOffice_, &QPushButton::clicked, this, &OpenClawConnectionForm::openOfficeRequested);
    actions->addWidget(openOffice_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addStretch(1);

    connect(&store_, &OfficeStore::changed, this, &OpenClawConnectionForm::refresh);
    connect(&openclaw::officeStatus(store_), &OpenClawOfficeStatus::changed, this, &OpenClawConnectionForm::refresh);

    loadConnectionDraft();
}

void OpenClawConnectionForm::loadConnectionDraft()
{
    const Office* office = store_.state().office(officeID_);
    const std::optional<OpenClawConnection> c = office ? office->openClaw : std::nullopt;
    gateway_->setText(c ? c->gateway : defaultGateway);
    agent_->setText(c ? c->agent : defaultAgent);
    leadName_->setText(c ? c->leadName.value_or(QString()) : QString());
    sshProfile_->setText(c ? c->sshProfile.value_or(QString()) : QString());
    useToken_->setChecked(!c || c->credentialID.has_value());
    credentials_->setVisible(useToken_->isChecked());
    token_->clear();
    setIssue({});
    refresh();
}

bool OpenClawConnectionForm::blocked() const
{
    return openclaw::officeStatus(store_).busy().contains(officeID_)
        || openclaw::remoteResultPending(store_, officeID_);
}

bool OpenClawConnectionForm::connected() const
{
    const Office* office = store_.state().office(officeID_);
    return office && office->openClaw.has_value();
}

bool OpenClawConnectionForm::hasCredential() const
{
    const Office* office = store_.state().office(officeID_);
    return office && office->openClaw && office->openClaw->credentialID.has_value();
}

void OpenClawConnectionForm::refresh()
{
    const bool credential = hasCredential();
    token_->setPlaceholderText(credential ? u"Saved \u00b7 Leave blank to keep"_s : u"Token or gateway password"_s);
    const std::optional<QString> status = openclaw::officeStatus(store_).status().contains(officeID_)
        ? std::optional(openclaw::officeStatus(store_).status().value(officeID_))
        : std::nullopt;
    statusLabel_->setText(status.value_or(QString()));
    statusLabel_->setVisible(status.has_value());
    save_->setText(checking_ ? u"Checking connection \u2026"_s : u"Save & check connection"_s);
    const QString held = checking_                                   ? u"The connection is being checked."_s
        : openclaw::remoteResultPending(store_, officeID_)           ? u"Wait until the original result has been checked."_s
        : blocked()                                                  ? u"Wait until the current step with this office is finished."_s
                                                                     : QString();
    kit::setEnabledOr(save_, held);
    authorize_->setVisible(credential);
    kit::setEnabledOr(authorize_, held);
    openOffice_->setVisible(connected());
}

void OpenClawConnectionForm::setChecking(bool checking)
{
    if (checking_ == checking)
        return;
    checking_ = checking;
    refresh();
    Q_EMIT checkingChanged(checking);
}

void OpenClawConnectionForm::setIssue(const QString& issue)
{
    issue_ = issue;
    issueLabel_->setText(issue);
    issueLabel_->setVisible(!issue.isEmpty());
}

void OpenClawConnectionForm::saveAndCheck()
{
    if (checking_ || blocked())
        return;
    // The texts go as typed: trimming and the rules are the store's.
    [](QPointer<OpenClawConnectionForm> form, QPointer<OfficeStore> store, QUuid officeID, QString gateway,
       QString agent, QString token, bool useToken, QString leadName, QString sshProfile) -> QCoro::Task<void> {
        QString failure;
        try {
            co_await openclaw::configureOpenClaw(*store, officeID, gateway, agent, token, useToken, leadName,
                                                 sshProfile);
        } catch (const RunFailure& error) {
            failure = error.localizedDescription();
        } catch (const std::exception&) {
            failure = u"The connection could not be saved."_s;
        }
        if (!failure.isEmpty()) {
            if (form)
                form->setIssue(failure);
            co_return;
        }
        if (form) {
            form->token_->clear();
            form->setIssue({});
            form->setChecking(true);
        }
        // The check finishes even when the form has gone meanwhile.
        if (store)
            co_await openclaw::probeOpenClaw(*store, officeID);
        if (form)
            form->setChecking(false);
    }(this, &store_, officeID_, gateway_->text(), agent_->text(), token_->text(), useToken_->isChecked(),
                                                        leadName_->text(), sshProfile_->text());
}

void OpenClawConnectionForm::authorizeKeychain()
{
    if (checking_ || blocked())
        return;
    const Office* office = store_.state().office(officeID_);
    const std::optional<QString> credential =
        office && office->openClaw ? office->openClaw->credentialID : std::optional<QString>();
    if (!credential)
        return;
    setIssue({});
    setChecking(true);
    // The keychain may ask the owner to unlock it; the value read is only proof that it can be read.
    [](QPointer<OpenClawConnectionForm> form, QPointer<OfficeStore> store, QUuid officeID,
       QString credentialID) -> QCoro::Task<void> {
        QString failure;
        try {
            co_await GatewaySecret::read(credentialID, true);
        } catch (const RunFailure& error) {
            failure = error.localizedDescription();
        } catch (const std::exception&) {
            failure = u"The system keyring could not be read."_s;
        }
        if (!failure.isEmpty()) {
            if (form) {
                form->setIssue(failure);
                form->setChecking(false);
            }
            co_return;
        }
        if (store)
            co_await openclaw::probeOpenClaw(*store, officeID);
        if (form)
            form->setChecking(false);
    }(this, &store_, officeID_, *credential);
}

} // namespace lnh
