#include "extensions/views/ExtensionOAuthSection.h"

#include "extensions/ExtensionOAuth.h"
#include "extensions/views/ExtensionConfigurationSheet.h"
#include "extensions/views/ExtensionControls.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString oauthBasicAuthentication = u"client_secret_basic"_s;
const QString oauthBodyAuthentication = u"client_secret_post"_s;

QVBoxLayout* oauthColumn(QWidget* widget, int spacing)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Writing an empty text leaves an optional setting unset; any other text is kept as typed.
void writeOAuthOptional(std::optional<QString>& setting, const QString& text)
{
    if (text.isEmpty())
        setting.reset();
    else
        setting = text;
}

// Puts a value into a field without the field reporting it as the owner's edit.
void showOAuthText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text) {
        const QSignalBlocker quiet(edit);
        edit->setText(text);
    }
}

} // namespace

// ---- Form rows ----------------------------------------------------------------------------------

QWidget* extensionForm::field(const QString& name, const QString& title, const QString& placeholder, QLineEdit*& edit,
                              QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(name + u"Row"_s);
    QVBoxLayout* column = oauthColumn(block, 7);
    column->addWidget(kit::textLabel(u"caption"_s, title, OfficeFonts::system(11, QFont::Medium), QColor(), block));
    edit = new QLineEdit(block);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(title);
    column->addWidget(new OfficeFieldSurface(edit, block));
    return block;
}

QWidget* extensionForm::editor(const QString& name, const QString& title, int height, QPlainTextEdit*& edit,
                               QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(name + u"Row"_s);
    QVBoxLayout* column = oauthColumn(block, 7);
    column->addWidget(kit::textLabel(u"caption"_s, title, OfficeFonts::system(11, QFont::Medium), QColor(), block));
    edit = new QPlainTextEdit(block);
    edit->setObjectName(name);
    edit->setAccessibleName(title);
    edit->setTabChangesFocus(true);
    // Lines are arguments and NAME=value entries: they scroll rather than wrap.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* surface = new OfficeFieldSurface(edit, block);
    // The surface gives its input the field font; these editors show code-like text.
    edit->setFont(OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12));
    surface->setFixedHeight(height + 2 * OfficeFieldSurface::haloMargin);
    column->addWidget(surface);
    return block;
}

SpacedLabel* extensionForm::note(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

QCheckBox* extensionForm::toggle(const QString& name, const QString& title, QWidget* parent)
{
    auto* toggle = new QCheckBox(title, parent);
    toggle->setObjectName(name);
    toggle->setFont(OfficeFonts::system(12));
    toggle->setAccessibleName(title);
    return toggle;
}

// ---- OAuth client settings ----------------------------------------------------------------------

const QString ExtensionOAuthSection::defaultClientSecretName = u"oauth-client-secret"_s;

ExtensionOAuthSection::ExtensionOAuthSection(ExtensionConfigurationDraft& draft, QWidget* parent)
    : QWidget(parent), draft_(draft)
{
    setObjectName(u"oauthSettings"_s);
    QVBoxLayout* column = oauthColumn(this, 16);

    column->addWidget(extensionForm::field(u"oauthClientID"_s, u"OAuth client ID"_s, u"Client ID from your service"_s,
                                           clientID_, this));
    column->addWidget(
        extensionForm::field(u"oauthScopes"_s, u"OAuth scopes"_s, u"Scopes separated by spaces"_s, scopes_, this));

    // "Advanced OAuth settings": the title, and 12 below it the content while unfolded.
    auto* group = new QWidget(this);
    group->setObjectName(u"oauthAdvancedGroup"_s);
    QVBoxLayout* groupColumn = oauthColumn(group, 12);
    const QFont titleFont = OfficeFonts::system(12, QFont::Medium);
    const qreal room = std::ceil(QFontMetricsF(titleFont).height() * 0.8);
    advancedToggle_ = new DisclosureToggle(u"Advanced OAuth settings"_s, DisclosureToggle::Title::plain,
                                           {room, room * 0.8, 6, 4}, group);
    advancedToggle_->setObjectName(u"oauthAdvanced"_s);
    advancedToggle_->setFont(titleFont);
    advancedToggle_->setCursor(Qt::PointingHandCursor);
    advancedToggle_->setAccessibleName(u"Advanced OAuth settings"_s);
    groupColumn->addWidget(advancedToggle_);

    advanced_ = new QWidget(group);
    advanced_->setObjectName(u"oauthAdvancedContent"_s);
    QVBoxLayout* advancedColumn = oauthColumn(advanced_, 14);
    advancedColumn->addWidget(extensionForm::note(
        u"oauthEndpointsNote"_s,
        u"Use values from your service\u2019s OAuth app registration. Leave endpoints blank for MCP discovery."_s,
        advanced_));
    advancedColumn->addWidget(extensionForm::field(u"oauthAuthorizationURL"_s, u"Authorization URL \u00b7 optional"_s,
                                                   u"https://auth.example.com/oauth/authorize"_s, authorization_,
                                                   advanced_));
    advancedColumn->addWidget(extensionForm::field(u"oauthTokenURL"_s, u"Token URL \u00b7 optional"_s,
                                                   u"https://auth.example.com/oauth/token"_s, token_, advanced_));
    callback_ = new ExtensionFact(u"Register this callback in your service\u2019s OAuth app"_s, ExtensionOAuth::registeredCallback(), advanced_);
    callback_->setObjectName(u"oauthCallback"_s);
    advancedColumn->addWidget(callback_);
    secretSwitch_ = extensionForm::toggle(u"oauthClientSecret"_s, u"Client secret required"_s, advanced_);
    advancedColumn->addWidget(secretSwitch_, 0, Qt::AlignLeft);

    clientAuthenticationRows_ = new QWidget(advanced_);
    clientAuthenticationRows_->setObjectName(u"oauthClientAuthenticationRows"_s);
    QVBoxLayout* authenticationColumn = oauthColumn(clientAuthenticationRows_, 14);
    clientAuthentication_ = new OfficeSelect(u"Client authentication"_s, false);
    clientAuthentication_->setObjectName(u"oauthClientAuthentication"_s);
    clientAuthentication_->setPlaceholder(u"Choose an option"_s);
    clientAuthentication_->setOptions({{oauthBasicAuthentication, u"HTTP Basic"_s}, {oauthBodyAuthentication, u"Request body"_s}});
    authenticationColumn->addWidget(
        new OfficeDialogField(u"Client authentication"_s, clientAuthentication_, clientAuthenticationRows_));
    authenticationColumn->addWidget(extensionForm::note(
        u"oauthClientSecretNote"_s,
        u"Save this configuration, then enter the client secret in Credentials. Its value is stored only in the "
        u"system keychain."_s,
        clientAuthenticationRows_));
    advancedColumn->addWidget(clientAuthenticationRows_);
    groupColumn->addWidget(advanced_);
    column->addWidget(group);

    connect(clientID_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.connection.oauthClientID = text;
        Q_EMIT edited();
    });
    connect(scopes_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.scopes = text;
        Q_EMIT edited();
    });
    connect(advancedToggle_, &QAbstractButton::toggled, this, [this](bool open) {
        draft_.oauthAdvanced = open;
        refresh();
    });
    connect(authorization_, &QLineEdit::textChanged, this, [this](const QString& text) {
        writeOAuthOptional(draft_.connection.oauthAuthorizationURL, text);
        refresh();
        Q_EMIT edited();
    });
    connect(token_, &QLineEdit::textChanged, this, [this](const QString& text) {
        writeOAuthOptional(draft_.connection.oauthTokenURL, text);
        refresh();
        Q_EMIT edited();
    });
    connect(secretSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        std::optional<QString>& name = draft_.connection.oauthClientSecretName;
        if (on)
            name = name.value_or(defaultClientSecretName);
        else
            name.reset();
        refresh();
        Q_EMIT edited();
    });
    connect(clientAuthentication_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        // HTTP Basic is what an unset method means: it is never stored.
        const QString method = value.toString();
        if (method == oauthBasicAuthentication)
            draft_.connection.oauthClientAuthentication.reset();
        else
            draft_.connection.oauthClientAuthentication = method;
        refresh();
        Q_EMIT edited();
    });

    showDraft();
}

void ExtensionOAuthSection::showDraft()
{
    const ExtensionConnection& connection = draft_.connection;
    showOAuthText(clientID_, connection.oauthClientID);
    showOAuthText(scopes_, draft_.scopes);
    showOAuthText(authorization_, connection.oauthAuthorizationURL.value_or(QString()));
    showOAuthText(token_, connection.oauthTokenURL.value_or(QString()));
    refresh();
}

void ExtensionOAuthSection::refresh()
{
    const ExtensionConnection& connection = draft_.connection;
    if (advancedToggle_->isChecked() != draft_.oauthAdvanced)
        advancedToggle_->setChecked(draft_.oauthAdvanced);
    advanced_->setVisible(draft_.oauthAdvanced);
    // Shown as soon as either field holds anything, blanks included: the owner is entering
    // endpoints by hand.
    callback_->setVisible(!authorization_->text().isEmpty() || !token_->text().isEmpty());
    secretSwitch_->setChecked(connection.oauthClientSecretName.has_value());
    clientAuthenticationRows_->setVisible(connection.oauthClientSecretName.has_value());
    clientAuthentication_->setSelection(connection.oauthClientAuthentication.value_or(oauthBasicAuthentication));
}

} // namespace lnh
