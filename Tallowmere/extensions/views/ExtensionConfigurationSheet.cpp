#include "extensions/views/ExtensionConfigurationSheet.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionOAuthSection.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int configurationSheetWidth = 700;
constexpr int configurationSheetHeight = 650;
constexpr int configurationEditorHeight = 84;

// Text the sheet does not colour itself: the window is always dark.
const QColor configurationText(255, 255, 255, qRound(0.92 * 255));

const QString configurationChangedMeanwhile = u"This connection changed while you were editing. Discard this draft and reopen "
                                 u"configuration to use the current version."_s;

QVBoxLayout* configurationColumn(QWidget* widget, int spacing)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Cut at every whitespace character, empty pieces dropped.
QList<QString> configurationWords(const QString& text)
{
    QList<QString> result;
    QString current;
    for (const QChar character : text) {
        if (character.isSpace()) {
            if (!current.isEmpty())
                result.append(std::exchange(current, QString()));
        } else {
            current.append(character);
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

// Spaces and tabs off both ends of an environment name.
QString environmentName(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar character) { return character == u' ' || character == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

// The OAuth endpoint texts lose whitespace and line breaks at both ends; a blank one is unset.
void trimOAuthEndpoint(std::optional<QString>& endpoint)
{
    if (!endpoint)
        return;
    const QString trimmed = endpoint->trimmed();
    if (trimmed.isEmpty())
        endpoint.reset();
    else
        endpoint = trimmed;
}

MCPConfiguration configurationMCP(const ManagedExtension& item)
{
    return item.mcp.value_or(MCPConfiguration{});
}

} // namespace

// ---- Draft --------------------------------------------------------------------------------------

ExtensionConfigurationDraft::ExtensionConfigurationDraft(const ManagedExtension& item)
    : connection(item.connection), mcp(configurationMCP(item)), arguments(argumentsText(mcp)), environment(environmentText(mcp)),
      secretNames(secretNamesText(mcp)), scopes(scopesText(connection)),
      oauthAdvanced(item.kind == ManagedExtensionKind::rest || item.connection.oauthAuthorizationURL
                    || item.connection.oauthTokenURL || item.connection.oauthClientSecretName)
{
}

QString ExtensionConfigurationDraft::argumentsText(const MCPConfiguration& mcp)
{
    return mcp.arguments.join(u'\n');
}

QString ExtensionConfigurationDraft::environmentText(const MCPConfiguration& mcp)
{
    // A QMap keeps its keys in ascending order.
    QStringList lines;
    for (auto entry = mcp.environment.cbegin(); entry != mcp.environment.cend(); ++entry)
        lines.append(entry.key() + u'=' + entry.value());
    return lines.join(u'\n');
}

QString ExtensionConfigurationDraft::secretNamesText(const MCPConfiguration& mcp)
{
    return mcp.secretEnvironment.join(u'\n');
}

QString ExtensionConfigurationDraft::scopesText(const ExtensionConnection& connection)
{
    return connection.oauthScopes.join(u' ');
}

bool ExtensionConfigurationDraft::differsFrom(const ManagedExtension& original) const
{
    const MCPConfiguration stored = configurationMCP(original);
    return connection != original.connection || mcp != stored || arguments != argumentsText(stored)
        || environment != environmentText(stored) || secretNames != secretNamesText(stored)
        || scopes != scopesText(original.connection);
}

std::optional<QString> ExtensionConfigurationDraft::normalise(const ManagedExtension& original)
{
    const MCPConfiguration stored = configurationMCP(original);

    if (arguments == argumentsText(stored)) {
        mcp.arguments = stored.arguments;
    } else {
        QList<QString> list;
        for (const QString& line : arguments.split(u'\n'))
            if (!line.isEmpty())
                list.append(line);
        mcp.arguments = list;
    }

    if (environment == environmentText(stored)) {
        mcp.environment = stored.environment;
    } else {
        QMap<QString, QString> map;
        for (const QString& line : environment.split(u'\n')) {
            if (line.isEmpty())
                continue;
            const qsizetype sign = line.indexOf(u'=');
            if (sign < 0)
                return u"Environment entries must use NAME=value, one per line."_s;
            const QString name = environmentName(line.first(sign));
            if (name.isEmpty() || map.contains(name))
                return u"Environment names must be nonempty and unique."_s;
            map.insert(name, line.sliced(sign + 1));
        }
        mcp.environment = map;
    }

    mcp.secretEnvironment = configurationWords(secretNames);
    for (const QString& name : std::as_const(mcp.secretEnvironment))
        if (mcp.environment.contains(name))
            return u"A variable cannot be both a plain environment value and a secret."_s;

    connection.oauthScopes = configurationWords(scopes);
    trimOAuthEndpoint(connection.oauthAuthorizationURL);
    trimOAuthEndpoint(connection.oauthTokenURL);
    if (original.kind == ManagedExtensionKind::mcp && mcp.transport == MCPTransport::http)
        connection.url = mcp.url;
    return std::nullopt;
}

// ---- Sheet --------------------------------------------------------------------------------------

ExtensionConfigurationSheet::ExtensionConfigurationSheet(ManagedExtension item, ExtensionCenter& center, QWidget* parent)
    : QDialog(parent), original_(std::move(item)), center_(center), draft_(original_)
{
    setObjectName(u"extensionConfigurationSheet"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Configure "_s + original_.name);
    setFixedSize(configurationSheetWidth, configurationSheetHeight);
    OfficeColors::fillBackground(this, OfficeColors::desk());
    OfficeColors::setTextColour(this, configurationText);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this,
            [this] { OfficeColors::fillBackground(this, OfficeColors::desk()); });

    QVBoxLayout* column = configurationColumn(this, 0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 22, 22, 22);
    QLabel* title = kit::textLabel(u"title"_s, u"Configure "_s + original_.name, OfficeFonts::system(18, QFont::DemiBold),
                                   QColor(), header);
    title->setTextFormat(Qt::PlainText);
    headerRow->addWidget(title, 1);
    column->addWidget(header);
    column->addWidget(new Divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"configurationScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    form->setObjectName(u"configurationForm"_s);
    form->setFont(OfficeFonts::system(12));
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(22, 22, 22, 22);
    formColumn->setSpacing(16);
    scroll->setWidget(form);
    scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    if (original_.kind == ManagedExtensionKind::mcp)
        buildMCP(form);
    if (original_.kind == ManagedExtensionKind::rest)
        buildREST(form);
    if (original_.kind != ManagedExtensionKind::skill) {
        buildAuthentication(form);
        buildDataChanges(form);
    }
    formColumn->addWidget(new ExtensionMessage(
        u"Changing connection settings requires a new approval and clears the previous test and agent grants."_s, false,
        form));
    issueMessage_ = new ExtensionMessage(QString(), true, form);
    issueMessage_->setObjectName(u"configurationIssue"_s);
    formColumn->addWidget(issueMessage_);
    formColumn->addStretch(1);

    column->addWidget(new Divider(this));
    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 18, 18, 18);
    discard_ = new OfficeQuietButton(u"Discard"_s, false, footer);
    discard_->setObjectName(u"discard"_s);
    discard_->setAutoDefault(false);
    save_ = new OfficePrimaryButton(u"Save configuration"_s, footer);
    save_->setObjectName(u"saveConfiguration"_s);
    // Return belongs to the multi-line editors; only the button saves.
    save_->setAutoDefault(false);
    footerRow->addWidget(discard_);
    footerRow->addStretch(1);
    footerRow->addWidget(save_);
    column->addWidget(footer);

    // "Discard" asks nothing, whatever the draft holds.
    connect(discard_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(save_, &QAbstractButton::clicked, this, &ExtensionConfigurationSheet::save);

    showDraft();
}

void ExtensionConfigurationSheet::buildMCP(QWidget* form)
{
    mcpSection_ = new QWidget(form);
    mcpSection_->setObjectName(u"mcpSettings"_s);
    QVBoxLayout* section = configurationColumn(mcpSection_, 16);
    transport_ = new OfficeSegmentedControl(u"Transport"_s, mcpSection_);
    transport_->setObjectName(u"transport"_s);
    transport_->setOptions({{int(MCPTransport::http), u"Remote HTTP"_s}, {int(MCPTransport::stdio), u"Local command"_s}});
    section->addWidget(transport_, 0, Qt::AlignLeft);

    httpRows_ = extensionForm::field(u"mcpURL"_s, u"MCP server URL"_s, u"https://mcp.example.com/mcp"_s, mcpURL_,
                                     mcpSection_);
    section->addWidget(httpRows_);

    stdioRows_ = new QWidget(mcpSection_);
    stdioRows_->setObjectName(u"stdioSettings"_s);
    QVBoxLayout* stdio = configurationColumn(stdioRows_, 16);
    stdio->addWidget(extensionForm::field(u"executable"_s, u"Executable"_s, u"/path/to/server"_s, command_, stdioRows_));
    stdio->addWidget(extensionForm::editor(u"arguments"_s, u"Arguments \u00b7 one per line"_s, configurationEditorHeight,
                                           argumentsEditor_, stdioRows_));
    stdio->addWidget(extensionForm::editor(u"environment"_s, u"Environment \u00b7 nonsecret NAME=value entries"_s,
                                           configurationEditorHeight, environmentEditor_, stdioRows_));
    stdio->addWidget(extensionForm::editor(u"secretNames"_s, u"Secret variable names \u00b7 one per line"_s, configurationEditorHeight,
                                           secretNamesEditor_, stdioRows_));
    stdio->addWidget(extensionForm::note(u"secretNamesNote"_s,
                                         u"Enter secret values in the Credentials section after saving. Do not put "
                                         u"tokens or passwords in the environment field above."_s,
                                         stdioRows_));
    section->addWidget(stdioRows_);
    form->layout()->addWidget(mcpSection_);

    connect(transport_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        draft_.mcp.transport = MCPTransport(value.toInt());
        refresh();
    });
    connect(mcpURL_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.mcp.url = text;
        refresh();
    });
    connect(command_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.mcp.command = text;
        refresh();
    });
    connect(argumentsEditor_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.arguments = argumentsEditor_->toPlainText();
        refresh();
    });
    connect(environmentEditor_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.environment = environmentEditor_->toPlainText();
        refresh();
    });
    connect(secretNamesEditor_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.secretNames = secretNamesEditor_->toPlainText();
        refresh();
    });
}

void ExtensionConfigurationSheet::buildREST(QWidget* form)
{
    auto* section = new QWidget(form);
    section->setObjectName(u"restSettings"_s);
    QVBoxLayout* rows = configurationColumn(section, 16);
    rows->addWidget(extensionForm::field(u"apiURL"_s, u"API base URL"_s, u"https://api.example.com/v1"_s, restURL_, section));
    rows->addWidget(extensionForm::field(u"testPath"_s, u"Test path"_s, u"/"_s, testPath_, section));
    form->layout()->addWidget(section);

    connect(restURL_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.connection.url = text;
        refresh();
    });
    connect(testPath_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.connection.testPath = text;
        refresh();
    });
}

void ExtensionConfigurationSheet::buildAuthentication(QWidget* form)
{
    authSection_ = new QWidget(form);
    authSection_->setObjectName(u"authenticationSettings"_s);
    QVBoxLayout* section = configurationColumn(authSection_, 16);
    auth_ = new OfficeSelect(u"Authentication"_s, false);
    auth_->setObjectName(u"authentication"_s);
    auth_->setPlaceholder(u"Choose an option"_s);
    auth_->setOptions({{int(ExtensionAuth::none), u"No authentication"_s},
                       {int(ExtensionAuth::bearer), u"Bearer token"_s},
                       {int(ExtensionAuth::header), u"API key header"_s},
                       {int(ExtensionAuth::oauth), u"Browser sign-in (OAuth)"_s}});
    section->addWidget(new OfficeDialogField(u"Authentication"_s, auth_, authSection_));
    headerRow_ = extensionForm::field(u"headerName"_s, u"Header name"_s, u"X-API-Key"_s, headerName_, authSection_);
    section->addWidget(headerRow_);
    credentialRow_ =
        extensionForm::field(u"credentialName"_s, u"Credential name"_s, u"credential"_s, credentialName_, authSection_);
    section->addWidget(credentialRow_);
    oauth_ = new ExtensionOAuthSection(draft_, authSection_);
    section->addWidget(oauth_);
    form->layout()->addWidget(authSection_);

    connect(auth_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        draft_.connection.auth = ExtensionAuth(value.toInt());
        refresh();
    });
    connect(headerName_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.connection.headerName = text;
        refresh();
    });
    connect(credentialName_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.connection.secretName = text;
        refresh();
    });
    connect(oauth_, &ExtensionOAuthSection::edited, this, &ExtensionConfigurationSheet::refresh);
}

void ExtensionConfigurationSheet::buildDataChanges(QWidget* form)
{
    auto* section = new QWidget(form);
    section->setObjectName(u"dataChanges"_s);
    QVBoxLayout* rows = configurationColumn(section, 8);
    mutations_ = extensionForm::toggle(u"allowMutations"_s, u"Allow operations that change data"_s, section);
    rows->addWidget(mutations_, 0, Qt::AlignLeft);
    rows->addWidget(extensionForm::note(
        u"allowMutationsNote"_s,
        original_.kind == ManagedExtensionKind::mcp
            ? u"When off, agents can only use tools you explicitly allow as read-only. Other tools require this scope, "
              u"an editing agent and approval for each action."_s
            : u"When off, agents can only use read operations through this connection."_s,
        section));
    form->layout()->addWidget(section);

    connect(mutations_, &QAbstractButton::toggled, this, [this](bool on) {
        draft_.connection.allowMutations = on;
        refresh();
    });
}

bool ExtensionConfigurationSheet::isDirty() const
{
    return draft_.differsFrom(original_);
}

void ExtensionConfigurationSheet::save()
{
    const std::optional<ManagedExtension> current = center_.item(original_.id);
    std::optional<QString> failure;
    if (!current || current->revision != original_.revision)
        failure = configurationChangedMeanwhile;
    if (!failure) {
        failure = draft_.normalise(original_);
        // The texts show what was read, also when a later line failed.
        showDraft();
    }
    if (!failure) {
        const std::optional<MCPConfiguration> mcp =
            original_.kind == ManagedExtensionKind::mcp ? std::optional(draft_.mcp) : std::nullopt;
        if (const ExtensionExpected<void> configured = center_.configure(original_.id, mcp, draft_.connection,
                                                                         ExtensionCenter::owner);
            !configured)
            failure = configured.error().localizedDescription();
    }
    if (failure) {
        issue_ = failure;
        refresh();
        return;
    }
    issue_.reset();
    accept();
}

void ExtensionConfigurationSheet::showDraft()
{
    // The draft keeps its texts exactly: an editor may write some characters differently from
    // how it was given them, and that must not count as the owner's edit.
    auto show = [](QLineEdit* edit, const QString& text) {
        if (edit && edit->text() != text) {
            const QSignalBlocker quiet(edit);
            edit->setText(text);
        }
    };
    auto showPlain = [](QPlainTextEdit* edit, const QString& text) {
        if (edit && edit->toPlainText() != text) {
            const QSignalBlocker quiet(edit);
            edit->setPlainText(text);
        }
    };
    show(mcpURL_, draft_.mcp.url);
    show(command_, draft_.mcp.command);
    showPlain(argumentsEditor_, draft_.arguments);
    showPlain(environmentEditor_, draft_.environment);
    showPlain(secretNamesEditor_, draft_.secretNames);
    show(restURL_, draft_.connection.url);
    show(testPath_, draft_.connection.testPath);
    show(headerName_, draft_.connection.headerName);
    show(credentialName_, draft_.connection.secretName);
    if (oauth_)
        oauth_->showDraft();
    if (mutations_) {
        const QSignalBlocker quiet(mutations_);
        mutations_->setChecked(draft_.connection.allowMutations);
    }
    refresh();
}

void ExtensionConfigurationSheet::refresh()
{
    const bool http = draft_.mcp.transport == MCPTransport::http;
    if (transport_) {
        transport_->setSelection(int(draft_.mcp.transport));
        httpRows_->setVisible(http);
        stdioRows_->setVisible(!http);
    }
    if (authSection_) {
        const ExtensionAuth auth = draft_.connection.auth;
        authSection_->setVisible(original_.kind == ManagedExtensionKind::rest || http);
        auth_->setSelection(int(auth));
        headerRow_->setVisible(auth == ExtensionAuth::header);
        credentialRow_->setVisible(auth == ExtensionAuth::bearer || auth == ExtensionAuth::header);
        oauth_->setVisible(auth == ExtensionAuth::oauth);
    }
    if (issue_ && issueMessage_->message() != *issue_)
        issueMessage_->setMessage(*issue_, true);
    issueMessage_->setVisible(issue_.has_value());
    kit::setEnabledOr(save_, isDirty() ? QString() : u"Nothing has changed yet."_s);
}

} // namespace lnh
