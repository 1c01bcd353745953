#include "cloud/views/CloudTeamSettingsView.h"

#include "cloud/CloudOfficeAPI.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/CloudOfficeSecrets.h"
#include "cloud/views/CloudTeamNetworkCard.h"
#include "platform/PrivateFile.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/FolderReveal.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimeZone>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString ownerRole = u"owner"_s;
const QString adminRole = u"admin"_s;
const QString untilUsed = u"Until used or replaced"_s;

QString capitalised(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

const QString serverNoteWithPackage =
    u"Use the server address from your administrator. For your own server, deploy the included CloudOffice service "
    u"once with HTTPS, persistent storage and its setup code. All team, key, office and agent setup happens here "
    u"afterwards."_s;
const QString serverNoteWithoutPackage =
    u"Use the server address from your administrator. This build of Lanternhall does not include the team server, so "
    u"it has no server package to export for a server of your own. All team, key, office and agent setup happens "
    u"here once you are connected."_s;

SpacedLabel* mutedText(const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 3, parent);
    label->setText(text);
    return label;
}

QLabel* plainLabel(const QString& text, qreal size, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setFont(OfficeFonts::system(size, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* selectableLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QFont monospaced()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(OfficeFonts::pointSize(13));
    return font;
}

QLineEdit* lineField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    return field;
}

std::optional<QString> chooseSaveFile(QWidget* over, const QString& proposedName)
{
    const QStringList chosen = FolderPicker::choose({.kind = FolderPicker::Kind::saving,
                                                     .choice = FolderPicker::Choice::saveFile,
                                                     .proposedName = proposedName,
                                                     .windowModal = true},
                                                    over);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

QString statusSymbol(bool connected)
{
    return connected ? u"person.2.fill"_s : u"cloud"_s;
}

// A card's heading follows what it shows: the role's kind of code, the team's name.
void retitle(SettingCard* card, const QString& title)
{
    if (auto* heading = card->findChild<QLabel*>(u"cardTitle"_s, Qt::FindDirectChildrenOnly); heading && heading->text() != title)
        heading->setText(title);
}

// A row of the team or of the cloud offices: a name over a muted line, room, and the row's
// control at the trailing edge.
QWidget* listRow(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = plainLabel(title, 13, row, QFont::DemiBold);
    name->setObjectName(u"rowTitle"_s);
    texts->addWidget(name);
    auto* detail = plainLabel(subtitle, 11, row);
    detail->setObjectName(u"rowSubtitle"_s);
    OfficeColors::setTextColour(detail, OfficeColors::muted());
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(row);
        line->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return row;
}

} // namespace

CloudTeamSettingsView::CloudTeamSettingsView(CloudOfficeCenter& center, const QUuid& localOfficeID,
                                             const QString& localOfficeName, QWidget* parent)
    : QWidget(parent), center_(center), localOfficeID_(localOfficeID), localOfficeName_(localOfficeName)
{
    setObjectName(u"cloudTeamSettings"_s);
    panels_.saveFile = chooseSaveFile;
    panels_.chooseFolder = [](QWidget* over) { return FolderPicker::choose(false, over); };
    panels_.revealFolder = [](const QString& folder) { showInFileManager(folder); };
    panels_.exportPackage = cloud::exportServerPackage;
    packageAvailable_ = cloud::serverPackageAvailable(panels_.packageFolder);

    page_ = new QVBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(20);
    buildConnectionCard(page_);
    buildCodeCard(page_);
    buildTeamCard(page_);
    buildOfficesCard(page_);
    // Room the section is given beyond what its cards need stays below them.
    page_->addStretch(1);

    for (auto signal : {&CloudOfficeCenter::preferencesChanged, &CloudOfficeCenter::snapshotChanged,
                        &CloudOfficeCenter::busyChanged, &CloudOfficeCenter::issueChanged,
                        &CloudOfficeCenter::statusChanged})
        connect(&center_, signal, this, &CloudTeamSettingsView::refresh);
    connect(&state_, &CloudTeamSettingsState::operationChanged, this, &CloudTeamSettingsView::refresh);
    connect(&state_, &CloudTeamSettingsState::issueChanged, this, &CloudTeamSettingsView::refresh);
    refresh();
}

CloudTeamSettingsView::~CloudTeamSettingsView()
{
    // The card shares the section's state, which goes before the children would.
    delete networkCard_;
}

void CloudTeamSettingsView::setPanels(Panels panels)
{
    if (panels.saveFile)
        panels_.saveFile = std::move(panels.saveFile);
    if (panels.chooseFolder)
        panels_.chooseFolder = std::move(panels.chooseFolder);
    if (panels.revealFolder)
        panels_.revealFolder = std::move(panels.revealFolder);
    if (panels.exportPackage)
        panels_.exportPackage = std::move(panels.exportPackage);
    panels_.packageFolder = panels.packageFolder;
    packageAvailable_ = cloud::serverPackageAvailable(panels_.packageFolder);
    refresh();
}

void CloudTeamSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // A disconnected computer's form shows the last server and name.
    endpointField_->setText(center_.preferences().endpoint);
    nameField_->setText(center_.preferences().memberName);
}

// ---- Derived values ---------------------------------------------------------------------------------

std::optional<QString> CloudTeamSettingsView::shownIssue() const
{
    if (state_.issue())
        return state_.issue();
    return center_.issue();
}

std::optional<QString> CloudTeamSettingsView::myRole() const
{
    if (const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot())
        return snapshot->member.role;
    return std::nullopt;
}

bool CloudTeamSettingsView::isOwner() const
{
    return myRole() == ownerRole;
}

QString CloudTeamSettingsView::codeCardTitle() const
{
    if (isOwner() || (deviceSignIn_ && deviceSignIn_->expiresAt == 0))
        return u"Owner recovery code"_s;
    return u"Sign in on another computer"_s;
}

bool CloudTeamSettingsView::mayRevoke(const CloudTeamMember& member) const
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    if (!snapshot || !center_.canAdminister() || member.id == snapshot->member.id || member.role == ownerRole)
        return false;
    return snapshot->member.role == ownerRole || member.role != adminRole;
}

QList<QString> CloudTeamSettingsView::inviteRoles() const
{
    QList<QString> roles{u"member"_s, u"viewer"_s};
    if (isOwner())
        roles.append(adminRole);
    return roles;
}

bool CloudTeamSettingsView::canConnect() const
{
    // The texts count as typed: a code of spaces is the owner's to send.
    return !center_.busy() && !endpoint_.isEmpty() && !name_.isEmpty() && !code_.isEmpty()
        && !(createTeam_ && teamName_.isEmpty());
}

bool CloudTeamSettingsView::canCreateOffice() const
{
    return !state_.operation() && !officeName_.trimmed().isEmpty();
}

bool CloudTeamSettingsView::disconnectLocked() const
{
    // An owner leaves only with a recovery code kept somewhere.
    return isOwner() && !deviceCodeSaved_;
}

QString CloudTeamSettingsView::validity(const CloudDeviceSignInCode& code)
{
    if (code.expiresAt == 0)
        return untilUsed;
    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(qint64(code.expiresAt * 1000), Qt::UTC);
    return QLocale().toString(expiry.toLocalTime(), QLocale::ShortFormat);
}

QString CloudTeamSettingsView::codeFileText(const CloudDeviceSignInCode& code) const
{
    const QStringList lines{
        u"Lanternhall \u2014 private device sign-in"_s,
        u"Server: "_s + center_.preferences().endpoint,
        u"Member: "_s + center_.preferences().memberName,
        u"Code: "_s + code.code,
        u"Valid: "_s + validity(code),
        QString(),
        u"This single-use code restores the same member and permissions. Keep it private. In Team & cloud, enter the "
        u"server and code with \u2018Set up a new team\u2019 turned off."_s,
    };
    return lines.join(u'\n') + u'\n';
}

// ---- Actions ----------------------------------------------------------------------------------------

void CloudTeamSettingsView::perform(Action action)
{
    if (state_.operation())
        return;
    state_.setOperation(true);
    state_.setIssue(std::nullopt);
    runCloudAction(this, std::move(action), [this](std::optional<QString> failure) {
        if (failure)
            state_.setIssue(failure);
        state_.setOperation(false);
    });
}

void CloudTeamSettingsView::connectTeam()
{
    if (!canConnect())
        return;
    std::optional<QString> team;
    if (createTeam_)
        team = teamName_;
    // The centre keeps its own busy flag and issue; this only tidies the form after a sign-in.
    [](QPointer<CloudTeamSettingsView> view, QPointer<CloudOfficeCenter> center, QString endpoint, QString name,
       QString code, std::optional<QString> team) -> QCoro::Task<void> {
        co_await center->signIn().connect(std::move(endpoint), std::move(name), std::move(code), std::move(team));
        if (!view || !center || !center->preferences().connected)
            co_return;
        view->codeField_->clear();
        view->createTeamSwitch_->setChecked(false);
    }(this, &center_, endpoint_, name_, code_, team);
}

void CloudTeamSettingsView::authorizeKeychain()
{
    // A refusal is the centre's problem, which the section shows with the connection.
    [](QPointer<CloudOfficeCenter> center) -> QCoro::Task<void> {
        if (center)
            co_await center->signIn().authorizeKeychain();
    }(&center_);
}

void CloudTeamSettingsView::disconnectComputer()
{
    if (disconnectLocked())
        return;
    [](QPointer<CloudOfficeCenter> center) -> QCoro::Task<void> {
        if (center)
            co_await center->signIn().disconnect();
    }(&center_);
}

void CloudTeamSettingsView::createCode()
{
    QPointer<CloudTeamSettingsView> self = this;
    perform([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        const CloudDeviceSignInCode code = co_await self->center_.administration().createDeviceSignInCode();
        if (!self)
            co_return;
        self->deviceSignIn_ = code;
        self->deviceCodeSaved_ = false;
        self->refresh();
    });
}

void CloudTeamSettingsView::invite()
{
    QPointer<CloudTeamSettingsView> self = this;
    const QString role = inviteRole_;
    perform([self, role]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        const QString code = co_await self->center_.administration().invite(role);
        if (!self)
            co_return;
        self->invitation_ = code;
        self->refresh();
    });
}

void CloudTeamSettingsView::revoke(const QString& memberID)
{
    QPointer<CloudTeamSettingsView> self = this;
    perform([self, memberID]() -> QCoro::Task<void> {
        if (self)
            co_await self->center_.administration().revoke(memberID);
    });
}

void CloudTeamSettingsView::createOffice()
{
    if (!canCreateOffice())
        return;
    QPointer<CloudTeamSettingsView> self = this;
    const QString name = officeName_;
    const QString purpose = officePurpose_;
    perform([self, name, purpose]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->center_.administration().createOffice(name, purpose);
        if (!self)
            co_return;
        self->officeNameField_->clear();
        self->officePurposeField_->clear();
    });
}

void CloudTeamSettingsView::setDelegation(const QString& cloudOfficeID, bool allowed)
{
    const std::expected<void, CloudOfficeFailure> changed
        = center_.grants().setCloudAllowed(allowed, localOfficeID_, cloudOfficeID);
    if (changed)
        state_.setIssue(std::nullopt);
    else
        state_.setIssue(changed.error().localizedDescription());
    // A refused change leaves the switch showing the saved grant.
    refresh();
}

void CloudTeamSettingsView::saveDeviceCode(const CloudDeviceSignInCode& code)
{
    const std::optional<QString> path = panels_.saveFile(this, proposedCodeFile);
    if (!path)
        return;
    writeDeviceCode(*path, code);
}

void CloudTeamSettingsView::writeDeviceCode(const QString& path, const CloudDeviceSignInCode& code)
{
    // Private from its first byte: the whole text goes to a new 0600 file beside the target,
    // which then takes the target's place in one step.
    const QFileInfo target(path);
    const std::expected<QString, int> written = platform::writeTemporaryFile(
        target.absoluteDir().filePath(u"."_s + target.fileName() + u"."_s), u".part"_s, codeFileText(code).toUtf8(),
        mode_t(0600));
    const std::expected<void, int> placed =
        written ? platform::replaceWith(*written, target.absoluteFilePath()) : std::unexpected(written.error());
    if (!placed) {
        state_.setIssue(u"The sign-in code could not be saved there. Choose another place."_s);
        return;
    }
    deviceCodeSaved_ = true;
    state_.setIssue(std::nullopt);
    refresh();
}

void CloudTeamSettingsView::exportServer()
{
    QPointer<CloudTeamSettingsView> self = this;
    cloud::ServerExportHooks hooks;
    hooks.chooseFolder = [self]() -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->panels_.chooseFolder(self);
    };
    hooks.revealFolder = panels_.revealFolder;
    hooks.packageFolder = panels_.packageFolder;
    const cloud::ServerExportOutcome outcome = panels_.exportPackage(hooks);
    if (!self)
        return;
    if (outcome.serverExport) {
        serverExport_ = outcome.serverExport;
        state_.setIssue(std::nullopt);
    } else if (outcome.issue) {
        state_.setIssue(outcome.issue);
    }
    refresh();
}

// ---- Parts --------------------------------------------------------------------------------------------

SettingCard* CloudTeamSettingsView::card(const QString& title) const
{
    for (SettingCard* shown : shownCards())
        if (shown->title() == title)
            return shown;
    return nullptr;
}

QList<SettingCard*> CloudTeamSettingsView::shownCards() const
{
    QList<SettingCard*> cards;
    for (SettingCard* candidate : {connectionCard_, codeCard_, teamCard_, officesCard_})
        if (!candidate->isHidden())
            cards.append(candidate);
    if (networkCard_ && !networkCard_->isHidden())
        for (SettingCard* inner : networkCard_->findChildren<SettingCard*>())
            cards.append(inner);
    return cards;
}

QList<QWidget*> CloudTeamSettingsView::memberRows() const
{
    return teamCard_->isHidden() ? QList<QWidget*>{} : memberRows_;
}

OfficeQuietButton* CloudTeamSettingsView::revokeButton(const QString& memberID) const
{
    for (QWidget* row : memberRows())
        if (row->property("memberID").toString() == memberID)
            return row->findChild<OfficeQuietButton*>(u"revokeButton"_s);
    return nullptr;
}

QList<QWidget*> CloudTeamSettingsView::officeRows() const
{
    return officesCard_->isHidden() ? QList<QWidget*>{} : officeRows_;
}

QCheckBox* CloudTeamSettingsView::delegationSwitch(const QString& cloudOfficeID) const
{
    for (QWidget* row : officeRows())
        if (row->property("officeID").toString() == cloudOfficeID)
            return row->findChild<QCheckBox*>(u"delegationSwitch"_s);
    return nullptr;
}

// ---- Building -------------------------------------------------------------------------------------------

void CloudTeamSettingsView::buildConnectionCard(QVBoxLayout* page)
{
    connectionCard_ = new SettingCard(u"Team & cloud"_s,
                                      u"A separate place for shared work. Cloud agents keep working when this computer is "
                                      u"offline. OpenClaw connections stay independent."_s,
                                      this);
    connectionCard_->setObjectName(u"cloudConnectionCard"_s);
    QVBoxLayout* column = connectionCard_->setColumnContent(12);
    QWidget* body = connectionCard_->content();

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(7);
    statusSymbol_ = new QLabel(body);
    statusRow->addWidget(statusSymbol_);
    statusLabel_ = plainLabel(QString(), 13, body, QFont::DemiBold);
    statusLabel_->setObjectName(u"cloudStatus"_s);
    statusRow->addWidget(statusLabel_, 1);
    column->addLayout(statusRow);

    column->addWidget(mutedText(u"Your local files, subscriptions and computer controls stay here. Cloud offices use their own "
                                u"API keys and only files you explicitly share. Team members share cloud agents and results "
                                u"according to their role."_s,
                                body));

    serverRow_ = new QWidget(body);
    auto* server = new QHBoxLayout(serverRow_);
    server->setContentsMargins(0, 0, 0, 0);
    server->setSpacing(8);
    serverLabel_ = selectableLabel(serverRow_);
    serverLabel_->setObjectName(u"cloudServer"_s);
    serverLabel_->setWordWrap(false);
    serverLabel_->setFont(OfficeFonts::system(12));
    OfficeColors::setTextColour(serverLabel_, OfficeColors::muted());
    server->addWidget(serverLabel_, 1);
    refreshButton_ = new OfficeQuietButton(u"Refresh"_s, true, serverRow_);
    authorizeButton_ = new OfficeQuietButton(u"Allow keyring access"_s, true, serverRow_);
    disconnectButton_ = new OfficeQuietButton(u"Disconnect this computer"_s, true, serverRow_);
    for (OfficeQuietButton* button : {refreshButton_, authorizeButton_, disconnectButton_})
        server->addWidget(button);
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] {
        [](QPointer<CloudOfficeCenter> center) -> QCoro::Task<void> {
            if (center)
                co_await center->refresh();
        }(&center_);
    });
    connect(authorizeButton_, &QAbstractButton::clicked, this, &CloudTeamSettingsView::authorizeKeychain);
    connect(disconnectButton_, &QAbstractButton::clicked, this, &CloudTeamSettingsView::disconnectComputer);
    column->addWidget(serverRow_);

    connectForm_ = new QWidget(body);
    auto* form = new QVBoxLayout(connectForm_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    endpointField_ = lineField(u"https://team.example.com"_s, connectForm_);
    endpointField_->setAccessibleName(u"Team server URL"_s);
    endpointField_->setObjectName(u"teamServerField"_s);
    form->addWidget(new OfficeFieldSurface(endpointField_, connectForm_));
    nameField_ = lineField(u"Your name"_s, connectForm_);
    nameField_->setObjectName(u"memberNameField"_s);
    form->addWidget(new OfficeFieldSurface(nameField_, connectForm_));
    createTeamSwitch_ = new QCheckBox(u"Set up a new team on this server"_s, connectForm_);
    createTeamSwitch_->setObjectName(u"createTeamSwitch"_s);
    form->addWidget(createTeamSwitch_);
    teamNameField_ = lineField(u"Team name"_s, connectForm_);
    teamNameField_->setObjectName(u"teamNameField"_s);
    teamNameSurface_ = new OfficeFieldSurface(teamNameField_, connectForm_);
    form->addWidget(teamNameSurface_);
    codeField_ = lineField(QString(), connectForm_);
    codeField_->setObjectName(u"teamCodeField"_s);
    codeField_->setEchoMode(QLineEdit::Password);
    form->addWidget(new OfficeFieldSurface(codeField_, connectForm_));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    connectButton_ = new OfficePrimaryButton(u"Join team"_s, connectForm_);
    connectButton_->setObjectName(u"connectTeamButton"_s);
    actions->addWidget(connectButton_);
    exportButton_ = new OfficeQuietButton(u"Export server package\u2026"_s, false, connectForm_);
    exportButton_->setObjectName(u"exportServerButton"_s);
    actions->addWidget(exportButton_);
    actions->addStretch(1);
    form->addLayout(actions);
    serverExportLabel_ = selectableLabel(connectForm_);
    serverExportLabel_->setObjectName(u"serverExport"_s);
    serverExportLabel_->setFont(OfficeFonts::system(12));
    OfficeColors::setTextColour(serverExportLabel_, OfficeColors::mint());
    form->addWidget(serverExportLabel_);
    serverNote_ = mutedText(QString(), connectForm_);
    serverNote_->setObjectName(u"serverNote"_s);
    form->addWidget(serverNote_);
    column->addWidget(connectForm_);

    connect(endpointField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        endpoint_ = text;
        refresh();
    });
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        refresh();
    });
    connect(teamNameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        teamName_ = text;
        refresh();
    });
    connect(codeField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        code_ = text;
        refresh();
    });
    connect(createTeamSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        createTeam_ = on;
        refresh();
    });
    connect(connectButton_, &QAbstractButton::clicked, this, &CloudTeamSettingsView::connectTeam);
    connect(exportButton_, &QAbstractButton::clicked, this, &CloudTeamSettingsView::exportServer);

    // The one place where the problems of the whole section show.
    issueRow_ = new QWidget(body);
    auto* issue = new QHBoxLayout(issueRow_);
    issue->setContentsMargins(0, 0, 0, 0);
    issue->setSpacing(6);
    issue->addWidget(kit::symbolLabel(u"exclamationmark.circle"_s, OfficeColors::orange(), 13, issueRow_), 0,
                     Qt::AlignTop);
    issueLabel_ = selectableLabel(issueRow_);
    issueLabel_->setObjectName(u"cloudIssue"_s);
    issueLabel_->setFont(OfficeFonts::system(12));
    OfficeColors::setTextColour(issueLabel_, OfficeColors::orange());
    issue->addWidget(issueLabel_, 1);
    column->addWidget(issueRow_);

    page->addWidget(connectionCard_);
}

void CloudTeamSettingsView::buildCodeCard(QVBoxLayout* page)
{
    codeCard_ = new SettingCard(u"Sign in on another computer"_s,
                                u"A code restores your existing member, role and team history. Owner recovery codes remain "
                                u"valid until used or replaced; other device codes expire after 24 hours. All codes work "
                                u"once. Keep them private; creating a new code replaces the previous unused one."_s,
                                this);
    codeCard_->setObjectName(u"cloudCodeCard"_s);
    QVBoxLayout* column = codeCard_->setColumnContent(10);
    QWidget* body = codeCard_->content();

    createCodeButton_ = new OfficeQuietButton(u"Create device sign-in code"_s, false, body);
    createCodeButton_->setObjectName(u"createCodeButton"_s);
    connect(createCodeButton_, &QAbstractButton::clicked, this, &CloudTeamSettingsView::createCode);
    column->addWidget(createCodeButton_, 0, Qt::AlignLeft);

    codeBox_ = new QWidget(body);
    auto* code = new QVBoxLayout(codeBox_);
    code->setContentsMargins(0, 0, 0, 0);
    code->setSpacing(8);
    codeLabel_ = selectableLabel(codeBox_);
    codeLabel_->setObjectName(u"deviceCode"_s);
    codeLabel_->setFont(monospaced());
    code->addWidget(codeLabel_);
    codeValidity_ = selectableLabel(codeBox_);
    codeValidity_->setObjectName(u"deviceCodeValidity"_s);
    codeValidity_->setFont(OfficeFonts::system(12));
    OfficeColors::setTextColour(codeValidity_, OfficeColors::muted());
    code->addWidget(codeValidity_);
    auto* saving = new QHBoxLayout;
    saving->setSpacing(14);
    saveCodeButton_ = new OfficeQuietButton(u"Save sign-in code\u2026"_s, false, codeBox_);
    saveCodeButton_->setObjectName(u"saveCodeButton"_s);
    saving->addWidget(saveCodeButton_);
    codeSavedSwitch_ = new QCheckBox(u"I have saved this code safely"_s, codeBox_);
    codeSavedSwitch_->setObjectName(u"codeSavedSwitch"_s);
    saving->addWidget(codeSavedSwitch_);
    saving->addStretch(1);
    code->addLayout(saving);
    column->addWidget(codeBox_);
    connect(saveCodeButton_, &QAbstractButton::clicked, this, [this] {
        if (deviceSignIn_)
            saveDeviceCode(*deviceSignIn_);
    });
    connect(codeSavedSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        deviceCodeSaved_ = on;
        refresh();
    });

    ownerCodeNote_ = mutedText(u"Before disconnecting this owner session, create a code and save it safely so you can sign "
                               u"back in. You can also use it to connect a second computer before disconnecting this one."_s,
                               body);
    column->addWidget(ownerCodeNote_);
    page->addWidget(codeCard_);
}

void CloudTeamSettingsView::buildTeamCard(QVBoxLayout* page)
{
    teamCard_ = new SettingCard(QString(), QString(), this);
    teamCard_->setObjectName(u"cloudTeamCard"_s);
    QVBoxLayout* column = teamCard_->setColumnContent(12);
    QWidget* body = teamCard_->content();

    auto* members = new QWidget(body);
    memberColumn_ = new QVBoxLayout(members);
    memberColumn_->setContentsMargins(0, 0, 0, 0);
    memberColumn_->setSpacing(10);
    column->addWidget(members);

    inviteBox_ = new QWidget(body);
    auto* invite = new QHBoxLayout(inviteBox_);
    invite->setContentsMargins(0, 0, 0, 0);
    invite->setSpacing(10);
    inviteRoleSelect_ = new OfficeSelect(u"Invitation role"_s, false, inviteBox_);
    inviteRoleSelect_->setObjectName(u"inviteRoleSelect"_s);
    inviteRoleSelect_->setPlaceholder(u"Choose an option"_s);
    invite->addWidget(inviteRoleSelect_, 1);
    inviteButton_ = new OfficeQuietButton(u"Create invitation"_s, false, inviteBox_);
    inviteButton_->setObjectName(u"inviteButton"_s);
    invite->addWidget(inviteButton_);
    column->addWidget(inviteBox_);
    connect(inviteRoleSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        inviteRole_ = value.toString();
        refresh();
    });
    connect(inviteButton_, &QAbstractButton::clicked, this, &CloudTeamSettingsView::invite);

    invitationBox_ = new QWidget(body);
    auto* invitation = new QVBoxLayout(invitationBox_);
    invitation->setContentsMargins(0, 0, 0, 0);
    invitation->setSpacing(6);
    invitationLabel_ = selectableLabel(invitationBox_);
    invitationLabel_->setObjectName(u"invitationCode"_s);
    invitationLabel_->setFont(monospaced());
    invitation->addWidget(invitationLabel_);
    invitation->addWidget(mutedText(u"Share this code privately with the intended teammate. It grants the selected team role."_s,
                                    invitationBox_));
    column->addWidget(invitationBox_);
    page->addWidget(teamCard_);
}

void CloudTeamSettingsView::buildOfficesCard(QVBoxLayout* page)
{
    officesCard_ = new SettingCard(u"Cloud offices"_s,
                                   u"Each has a separate project folder, people and API keys on your server. Your local office "
                                   u"can delegate only to the cloud offices you enable here."_s,
                                   this);
    officesCard_->setObjectName(u"cloudOfficesCard"_s);
    QVBoxLayout* column = officesCard_->setColumnContent(12);
    QWidget* body = officesCard_->content();

    emptyOfficesHint_ = mutedText(u"Create your first cloud office below. It will appear in the Cloud offices section."_s, body);
    emptyOfficesHint_->setObjectName(u"noCloudOffices"_s);
    column->addWidget(emptyOfficesHint_);
    auto* offices = new QWidget(body);
    officeColumn_ = new QVBoxLayout(offices);
    officeColumn_->setContentsMargins(0, 0, 0, 0);
    officeColumn_->setSpacing(10);
    column->addWidget(offices);

    officeForm_ = new QWidget(body);
    auto* form = new QVBoxLayout(officeForm_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    form->addWidget(new Divider(officeForm_));
    officeNameField_ = lineField(u"New cloud office name"_s, officeForm_);
    officeNameField_->setObjectName(u"cloudOfficeNameField"_s);
    form->addWidget(new OfficeFieldSurface(officeNameField_, officeForm_));
    officePurposeField_ = new QPlainTextEdit(officeForm_);
    officePurposeField_->setObjectName(u"cloudOfficePurposeField"_s);
    officePurposeField_->setPlaceholderText(u"Purpose and shared context"_s);
    officePurposeField_->setAccessibleName(u"Purpose and shared context"_s);
    officePurposeField_->setTabChangesFocus(true);
    // Three lines high at first, growing to six with what is typed.
    const int lineHeight = QFontMetrics(OfficeFonts::system(13)).lineSpacing();
    officePurposeField_->setFixedHeight(3 * lineHeight + 16);
    form->addWidget(new OfficeFieldSurface(officePurposeField_, officeForm_));
    createOfficeButton_ = new OfficeQuietButton(u"Create cloud office"_s, false, officeForm_);
    createOfficeButton_->setObjectName(u"createCloudOfficeButton"_s);
    form->addWidget(createOfficeButton_, 0, Qt::AlignLeft);
    column->addWidget(officeForm_);

    connect(officeNameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        officeName_ = text;
        refresh();
    });
    connect(officePurposeField_, &QPlainTextEdit::textChanged, this, [this, lineHeight] {
        officePurpose_ = officePurposeField_->toPlainText();
        const int lines = std::clamp(int(officePurposeField_->document()->size().height()), 3, 6);
        officePurposeField_->setFixedHeight(lines * lineHeight + 16);
        refresh();
    });
    connect(createOfficeButton_, &QAbstractButton::clicked, this, &CloudTeamSettingsView::createOffice);
    page->addWidget(officesCard_);
}

// ---- Showing the centre's state ----------------------------------------------------------------------------

void CloudTeamSettingsView::refresh()
{
    const CloudOfficePreferences& preferences = center_.preferences();
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    const bool connected = preferences.connected;
    const bool operation = state_.operation();

    // Card 1.
    statusSymbol_->setPixmap(OfficeIcons::pixmap(statusSymbol(connected), OfficeColors::muted(), 14, devicePixelRatioF()));
    statusLabel_->setText(center_.status());
    serverRow_->setVisible(connected);
    serverLabel_->setText(preferences.endpoint);
    kit::setEnabledOr(disconnectButton_, disconnectLocked()
                                             ? u"Save an owner recovery code first, and confirm that you saved it."_s
                                             : QString());
    connectForm_->setVisible(!connected);
    teamNameSurface_->setVisible(createTeam_);
    codeField_->setPlaceholderText(createTeam_ ? u"Initial server setup code"_s : u"Invitation or device sign-in code"_s);
    codeField_->setAccessibleName(codeField_->placeholderText());
    connectButton_->setText(createTeam_ ? u"Create team"_s : u"Join team"_s);
    kit::setEnabledOr(connectButton_, canConnect()          ? QString()
                                      : center_.busy()      ? u"Wait until the current step with the team server is finished."_s
                                      : endpoint_.isEmpty() ? u"Enter the team server's address first."_s
                                      : name_.isEmpty()     ? u"Enter your name first."_s
                                      : createTeam_ && teamName_.isEmpty() ? u"Enter the team's name first."_s
                                                                           : u"Enter the code first."_s);
    // Without a package the export could only fail: the note says why instead of offering it.
    exportButton_->setVisible(packageAvailable_);
    serverNote_->setText(packageAvailable_ ? serverNoteWithPackage : serverNoteWithoutPackage);
    serverExportLabel_->setVisible(serverExport_.has_value());
    serverExportLabel_->setText(serverExport_.value_or(QString()));
    const std::optional<QString> issue = shownIssue();
    issueRow_->setVisible(issue.has_value());
    issueLabel_->setText(issue.value_or(QString()));

    // Card 2.
    codeCard_->setVisible(connected || deviceSignIn_.has_value());
    retitle(codeCard_, codeCardTitle());
    createCodeButton_->setVisible(connected);
    createCodeButton_->setText(isOwner() ? u"Create owner recovery code"_s : u"Create device sign-in code"_s);
    const QString working = operation ? u"Wait until the current step with the team server is finished."_s : QString();
    kit::setEnabledOr(createCodeButton_, working);
    codeBox_->setVisible(deviceSignIn_.has_value());
    if (deviceSignIn_) {
        codeLabel_->setText(deviceSignIn_->code);
        codeValidity_->setText(u"Use this server and code in Team & cloud on the other computer, or to reconnect here. "
                               u"Valid: "_s
                               + validity(*deviceSignIn_));
    }
    {
        const QSignalBlocker quiet(codeSavedSwitch_);
        codeSavedSwitch_->setChecked(deviceCodeSaved_);
    }
    ownerCodeNote_->setVisible(isOwner());

    // Card 3.
    teamCard_->setVisible(snapshot.has_value());
    if (snapshot)
        retitle(teamCard_, snapshot->teamName);
    if (snapshot)
        teamCard_->setDetail(u"You are connected as "_s + snapshot->member.name + u" \u00b7 "_s
                             + capitalised(snapshot->member.role)
                             + u". Invitations are single-use and expire after 24 hours."_s);
    refreshMembers();
    const bool administer = center_.canAdminister();
    inviteBox_->setVisible(administer);
    QList<OfficeSelectOption> options{{u"member"_s, u"Member \u00b7 assign work"_s},
                                      {u"viewer"_s, u"Viewer \u00b7 read only"_s}};
    if (isOwner())
        options.append({adminRole, u"Administrator"_s});
    inviteRoleSelect_->setOptions(options);
    inviteRoleSelect_->setSelection(inviteRole_);
    kit::setEnabledOr(inviteButton_, working);
    invitationBox_->setVisible(administer && invitation_.has_value());
    invitationLabel_->setText(invitation_.value_or(QString()));

    // Card 4.
    officesCard_->setVisible(snapshot.has_value());
    emptyOfficesHint_->setVisible(snapshot && snapshot->offices.isEmpty());
    refreshOffices();
    officeForm_->setVisible(administer);
    kit::setEnabledOr(createOfficeButton_, !working.isEmpty()                 ? working
                                           : officeName_.trimmed().isEmpty() ? u"Enter the office's name first."_s
                                                                              : QString());

    // Card 5, made when first needed; it keeps its draft while it is hidden.
    const bool network = snapshot.has_value() && center_.canWork();
    if (network && !networkCard_) {
        networkCard_ = new CloudTeamNetworkCard(center_, state_, localOfficeID_, localOfficeName_, this);
        networkCard_->setObjectName(u"cloudNetworkCard"_s);
        page_->insertWidget(page_->indexOf(officesCard_) + 1, networkCard_);
    }
    if (networkCard_)
        networkCard_->setVisible(network);
}

void CloudTeamSettingsView::refreshMembers()
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    QList<CloudTeamMember> shown;
    QList<QString> keys;
    if (snapshot) {
        for (const CloudTeamMember& member : snapshot->members) {
            if (member.isRevoked())
                continue;
            shown.append(member);
            keys.append(member.id + u'\n' + member.name + u'\n' + member.role + (mayRevoke(member) ? u"\nr"_s : u""_s));
        }
    }
    if (keys != memberKeys_) {
        // A row may be gone while its own click is still being handled.
        for (QWidget* row : std::as_const(memberRows_)) {
            memberColumn_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        memberRows_.clear();
        for (const CloudTeamMember& member : std::as_const(shown)) {
            OfficeQuietButton* revoke = nullptr;
            if (mayRevoke(member)) {
                revoke = new OfficeQuietButton(u"Revoke access"_s, true);
                revoke->setObjectName(u"revokeButton"_s);
                const QString id = member.id;
                connect(revoke, &QAbstractButton::clicked, this, [this, id] { this->revoke(id); });
            }
            QWidget* row = listRow(member.name, capitalised(member.role), revoke, memberColumn_->parentWidget());
            row->setObjectName(u"memberRow"_s);
            row->setProperty("memberID", member.id);
            memberColumn_->addWidget(row);
            memberRows_.append(row);
        }
        memberKeys_ = keys;
    }
    for (QWidget* row : std::as_const(memberRows_))
        if (auto* revoke = row->findChild<OfficeQuietButton*>(u"revokeButton"_s))
            kit::setEnabledOr(revoke, state_.operation() ? u"Wait until the current step with the team server is finished."_s : QString());
}

void CloudTeamSettingsView::refreshOffices()
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    const QList<CloudOfficeSummary> offices = snapshot ? snapshot->offices : QList<CloudOfficeSummary>{};
    QList<QString> keys;
    for (const CloudOfficeSummary& office : offices)
        keys.append(office.id + u'\n' + office.name + (office.paused ? u"\np"_s : u""_s));
    if (keys != officeKeys_) {
        for (QWidget* row : std::as_const(officeRows_)) {
            officeColumn_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        officeRows_.clear();
        for (const CloudOfficeSummary& office : offices) {
            auto* allow = new QCheckBox(u"Allow "_s + localOfficeName_ + u" to delegate"_s);
            allow->setObjectName(u"delegationSwitch"_s);
            const QString id = office.id;
            connect(allow, &QCheckBox::toggled, this, [this, id](bool on) { setDelegation(id, on); });
            QWidget* row = listRow(office.name, office.paused ? u"Paused"_s : u"Independent cloud runtime"_s, allow,
                                   officeColumn_->parentWidget());
            row->setObjectName(u"cloudOfficeRow"_s);
            row->setProperty("officeID", office.id);
            officeColumn_->addWidget(row);
            officeRows_.append(row);
        }
        officeKeys_ = keys;
    }
    const bool work = center_.canWork();
    for (QWidget* row : std::as_const(officeRows_)) {
        auto* allow = row->findChild<QCheckBox*>(u"delegationSwitch"_s);
        const QSignalBlocker quiet(allow);
        allow->setChecked(center_.grants().canUseCloud(localOfficeID_, row->property("officeID").toString()));
        kit::setEnabledOr(allow, work ? QString() : u"Your role in the team does not let you give work."_s);
    }
}

} // namespace lnh
