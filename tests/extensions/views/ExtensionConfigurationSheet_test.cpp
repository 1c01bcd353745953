#include "extensions/views/ExtensionConfigurationSheet.h"

#include "extensions/ExtensionCenterFixture.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionOAuthSection.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Sheet = ExtensionConfigurationSheet;

const QString configurationRevisionMessage = u"This connection changed while you were editing. Discard this draft and reopen "
                                u"configuration to use the current version."_s;

// Chooses the option with this title as the owner would.
void configurationPick(OfficeSelect* select, const QString& title)
{
    const int row = select->findText(title);
    ASSERT_GE(row, 0) << title.toStdString();
    Q_EMIT select->activated(row);
}

QLineEdit* configurationField(const QWidget& sheet, const QString& name)
{
    auto* field = sheet.findChild<QLineEdit*>(name);
    EXPECT_NE(field, nullptr) << name.toStdString();
    return field;
}

// The row of a field or section is shown as far as the sheet is concerned (the sheet itself is
// never put on screen here).
bool configurationShown(const QWidget* widget, const QWidget& sheet)
{
    return widget && widget->isVisibleTo(&sheet);
}

class ExtensionConfigurationSheetTest : public test::ExtensionCenterTest {
protected:
    // A local MCP server with arguments, an environment in reverse order and one secret name.
    ManagedExtension localServer() const
    {
        ManagedExtension entry = test::readyEntry(office, ManagedExtensionKind::mcp, u"Files"_s);
        entry.id = u"files"_s;
        entry.mcp->transport = MCPTransport::stdio;
        entry.mcp->command = u"/usr/local/bin/files-server"_s;
        entry.mcp->arguments = {u"--root"_s, u"/srv/files"_s};
        entry.mcp->environment = {{u"REGION"_s, u"eu"_s}, {u"LEVEL"_s, u"2"_s}};
        entry.mcp->secretEnvironment = {u"FILES_KEY"_s};
        return entry;
    }
    ManagedExtension remoteServer() const
    {
        ManagedExtension entry = test::readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
        entry.id = u"search"_s;
        return entry;
    }
    ManagedExtension service() const
    {
        ManagedExtension entry = test::readyEntry(office, ManagedExtensionKind::rest, u"Weather API"_s);
        entry.id = u"weather"_s;
        return entry;
    }

    // A sheet over the entry as the centre now holds it.
    std::unique_ptr<Sheet> openSheet(const ManagedExtension& entry)
    {
        openWith({entry});
        return std::make_unique<Sheet>(this->entry(entry.id), *center);
    }
};

// ---- Opening and isDirty ------------------------------------------------------------------------

TEST_F(ExtensionConfigurationSheetTest, OpensWithTheStoredSettingsAsTextsAndNothingToSave)
{
    auto sheet = openSheet(localServer());
    EXPECT_EQ(sheet->argumentsEditor()->toPlainText(), u"--root\n/srv/files"_s);
    // Names in ascending order, whatever order they were stored in.
    EXPECT_EQ(sheet->environmentEditor()->toPlainText(), u"LEVEL=2\nREGION=eu"_s);
    EXPECT_EQ(sheet->secretNamesEditor()->toPlainText(), u"FILES_KEY"_s);
    EXPECT_EQ(configurationField(*sheet, u"executable"_s)->text(), u"/usr/local/bin/files-server"_s);
    EXPECT_EQ(sheet->transportControl()->selection().toInt(), int(MCPTransport::stdio));
    EXPECT_FALSE(sheet->isDirty());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
}

TEST_F(ExtensionConfigurationSheetTest, AServerWithoutSettingsStartsOverRemoteHTTPWithEmptyFields)
{
    ManagedExtension entry = remoteServer();
    entry.mcp.reset();
    auto sheet = openSheet(entry);
    EXPECT_EQ(sheet->transportControl()->selection().toInt(), int(MCPTransport::http));
    EXPECT_TRUE(configurationField(*sheet, u"mcpURL"_s)->text().isEmpty());
    EXPECT_TRUE(configurationShown(sheet->findChild<QWidget*>(u"authenticationSettings"_s), *sheet));
    EXPECT_FALSE(sheet->isDirty());

    sheet->transportControl()->segment(1)->click();
    EXPECT_TRUE(configurationShown(configurationField(*sheet, u"executable"_s), *sheet));
    EXPECT_TRUE(configurationField(*sheet, u"executable"_s)->text().isEmpty());
    for (QPlainTextEdit* editor : {sheet->argumentsEditor(), sheet->environmentEditor(), sheet->secretNamesEditor()})
        EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_FALSE(configurationShown(sheet->findChild<QWidget*>(u"authenticationSettings"_s), *sheet));
}

TEST_F(ExtensionConfigurationSheetTest, AnyChangedSettingOrTextMakesTheDraftDirtyButFoldingTheAdvancedGroupDoesNot)
{
    const struct {
        const char* edit;
        void (*apply)(Sheet&) = nullptr;
        bool dirty;
    } cases[] = {
        {"a trailing space after an argument",
         [](Sheet& s) { s.argumentsEditor()->setPlainText(u"--root\n/srv/files "_s); }, true},
        {"environment lines in another order",
         [](Sheet& s) { s.environmentEditor()->setPlainText(u"REGION=eu\nLEVEL=2"_s); }, true},
        {"another secret name", [](Sheet& s) { s.secretNamesEditor()->setPlainText(u"FILES_KEY\nOTHER"_s); }, true},
        {"the executable", [](Sheet& s) { configurationField(s, u"executable"_s)->setText(u"/usr/bin/other"_s); }, true},
        {"the transport", [](Sheet& s) { s.transportControl()->segment(0)->click(); }, true},
        {"the authentication", [](Sheet& s) { configurationPick(s.authenticationSelect(), u"Bearer token"_s); }, true},
        {"a space in the scopes", [](Sheet& s) { s.oauthSettings()->scopesField()->setText(u" "_s); }, true},
        {"write access", [](Sheet& s) { s.findChild<QCheckBox*>(u"allowMutations"_s)->click(); }, true},
        {"a text typed and taken back",
         [](Sheet& s) {
             s.argumentsEditor()->setPlainText(u"--other"_s);
             s.argumentsEditor()->setPlainText(u"--root\n/srv/files"_s);
         },
         false},
        {"the advanced OAuth group unfolded", [](Sheet& s) { s.oauthSettings()->advancedToggle()->click(); }, false},
    };
    for (const auto& row : cases) {
        auto sheet = openSheet(localServer());
        row.apply(*sheet);
        EXPECT_EQ(sheet->isDirty(), row.dirty) << row.edit;
        EXPECT_EQ(sheet->saveButton()->isEnabled(), row.dirty) << row.edit;
    }
}

// ---- Saving the texts -------------------------------------------------------------------------

TEST_F(ExtensionConfigurationSheetTest, SavingReadsTheEditorsLineByLine)
{
    const struct {
        const char* name;
        QString arguments;
        QString environment;
        QString secretNames;
        QList<QString> savedArguments;
        QMap<QString, QString> savedEnvironment;
        QList<QString> savedSecrets;
    } cases[] = {
        {"blank lines are dropped; an argument of spaces stays", u"\n--root\n\n   \n/srv/files\n"_s, u"\nLEVEL=2\n\n"_s,
         u"FILES_KEY"_s, {u"--root"_s, u"   "_s, u"/srv/files"_s}, {{u"LEVEL"_s, u"2"_s}}, {u"FILES_KEY"_s}},
        {"a value keeps further equals signs", u"--root"_s, u"KEY=a=b"_s, u""_s, {u"--root"_s}, {{u"KEY"_s, u"a=b"_s}}, {}},
        {"blanks around the name go, the value stays as typed", u"--root"_s, u" \tNAME \t= two words "_s, u""_s,
         {u"--root"_s}, {{u"NAME"_s, u" two words "_s}}, {}},
        {"secret names on one line become several", u"--root"_s, u""_s, u"ONE TWO\tTHREE\n FOUR "_s, {u"--root"_s}, {},
         {u"ONE"_s, u"TWO"_s, u"THREE"_s, u"FOUR"_s}},
    };
    for (const auto& row : cases) {
        auto sheet = openSheet(localServer());
        sheet->argumentsEditor()->setPlainText(row.arguments);
        sheet->environmentEditor()->setPlainText(row.environment);
        sheet->secretNamesEditor()->setPlainText(row.secretNames);
        sheet->save();
        ASSERT_FALSE(sheet->issue()) << row.name << ": " << sheet->issue()->toStdString();
        EXPECT_EQ(sheet->result(), QDialog::Accepted) << row.name;
        const MCPConfiguration saved = *entry(u"files"_s).mcp;
        EXPECT_EQ(saved.arguments, row.savedArguments) << row.name;
        EXPECT_EQ(saved.environment, row.savedEnvironment) << row.name;
        EXPECT_EQ(saved.secretEnvironment, row.savedSecrets) << row.name;
    }
}

TEST_F(ExtensionConfigurationSheetTest, UnreadableTextsKeepTheSheetOpenAndTheEntryUnchanged)
{
    const struct {
        QString environment;
        QString secretNames;
        QString message;
    } cases[] = {
        {u"LEVEL"_s, u""_s, u"Environment entries must use NAME=value, one per line."_s},
        {u"=value"_s, u""_s, u"Environment names must be nonempty and unique."_s},
        {u"LEVEL=1\n LEVEL=2"_s, u""_s, u"Environment names must be nonempty and unique."_s},
        {u"REGION=eu"_s, u"FILES_KEY REGION"_s, u"A variable cannot be both a plain environment value and a secret."_s},
    };
    for (const auto& row : cases) {
        auto sheet = openSheet(localServer());
        const ManagedExtension before = entry(u"files"_s);
        sheet->environmentEditor()->setPlainText(row.environment);
        sheet->secretNamesEditor()->setPlainText(row.secretNames);
        sheet->save();
        EXPECT_EQ(sheet->issue(), row.message) << row.environment.toStdString();
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        auto* shownIssue = sheet->findChild<ExtensionMessage*>(u"configurationIssue"_s);
        EXPECT_TRUE(configurationShown(shownIssue, *sheet));
        EXPECT_EQ(shownIssue->message(), row.message);
        EXPECT_TRUE(shownIssue->isError());
        EXPECT_EQ(entry(u"files"_s), before);
        // What the owner typed stays for correcting.
        EXPECT_EQ(sheet->environmentEditor()->toPlainText(), row.environment);
    }
}

// Agents configure entries too, and their arguments and values may hold line feeds: what the
// owner did not touch must reach the centre as it was stored, not cut again at its line feeds.
TEST_F(ExtensionConfigurationSheetTest, ArgumentsAndEnvironmentTheOwnerDidNotEditAreHandedOnAsStored)
{
    ManagedExtension stored = localServer();
    stored.mcp->arguments = {u"--header"_s, u"first line\nsecond line"_s, u""_s};
    stored.mcp->environment = {{u"GREETING"_s, u"hello\nworld"_s}, {u"LEVEL"_s, u""_s}};
    for (const auto& change : std::initializer_list<std::pair<const char*, std::function<void(Sheet&)>>>{
             {"the executable", [](Sheet& s) { configurationField(s, u"executable"_s)->setText(u"/usr/bin/files-server"_s); }},
             {"write access", [](Sheet& s) { s.findChild<QCheckBox*>(u"allowMutations"_s)->click(); }},
             {"the secret names", [](Sheet& s) { s.secretNamesEditor()->setPlainText(u"OTHER_KEY"_s); }}}) {
        auto sheet = openSheet(stored);
        change.second(*sheet);
        sheet->save();
        ASSERT_FALSE(sheet->issue()) << change.first << ": " << sheet->issue()->toStdString();
        const MCPConfiguration saved = *entry(u"files"_s).mcp;
        EXPECT_EQ(saved.arguments, stored.mcp->arguments) << change.first;
        EXPECT_EQ(saved.environment, stored.mcp->environment) << change.first;
        EXPECT_EQ(entry(u"files"_s).revision, stored.revision + 1) << change.first;
    }
}

TEST_F(ExtensionConfigurationSheetTest, ASaveAfterTheEntryChangedOrWasRemovedIsRefusedAndKeepsTheDraft)
{
    for (const bool removed : {false, true}) {
        auto sheet = openSheet(localServer());
        configurationField(*sheet, u"executable"_s)->setText(u"/usr/bin/newer"_s);
        if (removed) {
            ASSERT_TRUE(center->remove(u"files"_s, ExtensionCenter::owner));
        } else {
            ExtensionConnection changed = entry(u"files"_s).connection;
            changed.allowMutations = true;
            ASSERT_TRUE(center->configure(u"files"_s, entry(u"files"_s).mcp, changed, u"Director"_s));
        }
        const std::optional<ManagedExtension> before = center->item(u"files"_s);
        sheet->save();
        EXPECT_EQ(sheet->issue(), configurationRevisionMessage) << "removed " << removed;
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_EQ(center->item(u"files"_s), before);
        EXPECT_EQ(configurationField(*sheet, u"executable"_s)->text(), u"/usr/bin/newer"_s);
    }
}

TEST_F(ExtensionConfigurationSheetTest, SwitchingALocalServerToRemoteHTTPKeepsTheCommandAndMovesTheAddress)
{
    auto sheet = openSheet(localServer());
    sheet->transportControl()->segment(0)->click();
    configurationField(*sheet, u"mcpURL"_s)->setText(u"https://files.example.com/mcp"_s);
    sheet->save();
    ASSERT_FALSE(sheet->issue()) << sheet->issue()->toStdString();
    const ManagedExtension saved = entry(u"files"_s);
    EXPECT_EQ(saved.mcp->transport, MCPTransport::http);
    EXPECT_EQ(saved.mcp->command, u"/usr/local/bin/files-server"_s);
    EXPECT_EQ(saved.mcp->arguments, localServer().mcp->arguments);
    EXPECT_EQ(saved.mcp->environment, localServer().mcp->environment);
    EXPECT_EQ(saved.connection.url, u"https://files.example.com/mcp"_s);
    EXPECT_EQ(saved.status, ExtensionStatus::approvalRequired);
    EXPECT_FALSE(saved.approved);
}

TEST_F(ExtensionConfigurationSheetTest, ABlankLineAloneEnablesSavingAndTheSaveChangesNothing)
{
    auto sheet = openSheet(localServer());
    const ManagedExtension before = entry(u"files"_s);
    sheet->argumentsEditor()->setPlainText(u"--root\n/srv/files\n"_s);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    EXPECT_FALSE(sheet->issue());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(entry(u"files"_s), before);
}

TEST_F(ExtensionConfigurationSheetTest, TheCentresRefusalShowsUnchangedAndDiscardClosesWithoutSaving)
{
    auto sheet = openSheet(service());
    const ManagedExtension before = entry(u"weather"_s);
    configurationField(*sheet, u"apiURL"_s)->setText(u"http://api.example.com"_s);
    sheet->save();
    EXPECT_EQ(sheet->issue(), u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s);
    EXPECT_EQ(entry(u"weather"_s), before);

    sheet->discardButton()->click();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(entry(u"weather"_s), before);
}

TEST_F(ExtensionConfigurationSheetTest, TheFieldsOfAServiceFollowTheAuthenticationKindAndKeepHiddenValues)
{
    auto sheet = openSheet(service());
    QWidget* header = sheet->findChild<QWidget*>(u"headerNameRow"_s);
    QWidget* credential = sheet->findChild<QWidget*>(u"credentialNameRow"_s);
    const struct {
        QString option;
        bool header;
        bool credential;
        bool oauth;
    } cases[] = {
        {u"API key header"_s, true, true, false},
        {u"Bearer token"_s, false, true, false},
        {u"Browser sign-in (OAuth)"_s, false, false, true},
        {u"No authentication"_s, false, false, false},
    };
    configurationField(*sheet, u"credentialName"_s)->setText(u"weather_key"_s);
    for (const auto& row : cases) {
        configurationPick(sheet->authenticationSelect(), row.option);
        EXPECT_EQ(configurationShown(header, *sheet), row.header) << row.option.toStdString();
        EXPECT_EQ(configurationShown(credential, *sheet), row.credential) << row.option.toStdString();
        EXPECT_EQ(configurationShown(sheet->oauthSettings(), *sheet), row.oauth) << row.option.toStdString();
    }
    sheet->save();
    ASSERT_FALSE(sheet->issue()) << sheet->issue()->toStdString();
    EXPECT_EQ(entry(u"weather"_s).connection.secretName, u"weather_key"_s);
    EXPECT_EQ(entry(u"weather"_s).connection.auth, ExtensionAuth::none);
}

TEST_F(ExtensionConfigurationSheetTest, HeaderAndCredentialNamesReachTheCentreWhichRefusesUnusableOnes)
{
    const struct {
        QString header;
        QString credential;
        std::optional<QString> message;
    } cases[] = {
        {u"X-API-Key"_s, u"weather.key-2"_s, std::nullopt},
        {u"X API Key"_s, u"weather_key"_s, u"Invalid authentication header or secret name."_s},
        {u"X-API-Key"_s, u"weather key"_s, u"Invalid authentication header or secret name."_s},
        {u"X-API-Key"_s, QString(), u"Invalid authentication header or secret name."_s},
    };
    for (const auto& row : cases) {
        auto sheet = openSheet(service());
        configurationPick(sheet->authenticationSelect(), u"API key header"_s);
        configurationField(*sheet, u"headerName"_s)->setText(row.header);
        configurationField(*sheet, u"credentialName"_s)->setText(row.credential);
        sheet->save();
        EXPECT_EQ(sheet->issue(), row.message) << row.credential.toStdString();
        if (row.message)
            continue;
        const ExtensionConnection saved = entry(u"weather"_s).connection;
        EXPECT_EQ(saved.auth, ExtensionAuth::header);
        EXPECT_EQ(saved.headerName, row.header);
        EXPECT_EQ(saved.secretName, row.credential);
    }
}

// ---- OAuth client settings --------------------------------------------------------------------

TEST_F(ExtensionConfigurationSheetTest, AdvancedOAuthSettingsStartUnfoldedForServicesAndForManualServers)
{
    const struct {
        const char* name;
        ManagedExtension entry;
        bool unfolded;
    } cases[] = {
        {"service", service(), true},
        {"server with discovery", remoteServer(), false},
        {"server with a token endpoint",
         [this] {
             ManagedExtension e = remoteServer();
             e.connection.oauthTokenURL = u"https://auth.example.com/token"_s;
             return e;
         }(),
         true},
        {"server with a client secret",
         [this] {
             ManagedExtension e = remoteServer();
             e.connection.oauthClientSecretName = u"client"_s;
             return e;
         }(),
         true},
    };
    for (const auto& row : cases) {
        auto sheet = openSheet(row.entry);
        configurationPick(sheet->authenticationSelect(), u"Browser sign-in (OAuth)"_s);
        EXPECT_EQ(sheet->draft().oauthAdvanced, row.unfolded) << row.name;
        EXPECT_EQ(configurationShown(sheet->oauthSettings()->advancedContent(), *sheet), row.unfolded) << row.name;
        EXPECT_EQ(sheet->oauthSettings()->advancedToggle()->isChecked(), row.unfolded) << row.name;
    }
}

TEST_F(ExtensionConfigurationSheetTest, TheClientSecretSwitchAndTheClientAuthenticationWriteTheDraft)
{
    auto sheet = openSheet(service());
    configurationPick(sheet->authenticationSelect(), u"Browser sign-in (OAuth)"_s);
    ExtensionOAuthSection* oauth = sheet->oauthSettings();
    EXPECT_FALSE(configurationShown(oauth->clientAuthenticationRows(), *sheet));

    oauth->clientSecretSwitch()->click();
    EXPECT_EQ(sheet->draft().connection.oauthClientSecretName, u"oauth-client-secret"_s);
    ASSERT_TRUE(configurationShown(oauth->clientAuthenticationRows(), *sheet));
    // Unset is HTTP Basic.
    EXPECT_EQ(oauth->clientAuthenticationSelect()->currentText(), u"HTTP Basic"_s);

    configurationPick(oauth->clientAuthenticationSelect(), u"Request body"_s);
    EXPECT_EQ(sheet->draft().connection.oauthClientAuthentication, u"client_secret_post"_s);
    configurationPick(oauth->clientAuthenticationSelect(), u"HTTP Basic"_s);
    EXPECT_EQ(sheet->draft().connection.oauthClientAuthentication, std::nullopt);

    oauth->clientSecretSwitch()->click();
    EXPECT_EQ(sheet->draft().connection.oauthClientSecretName, std::nullopt);
    EXPECT_FALSE(configurationShown(oauth->clientAuthenticationRows(), *sheet));
}

TEST_F(ExtensionConfigurationSheetTest, TheCallbackShowsWhileAnEndpointFieldHoldsAnythingAndEmptyFieldsAreUnset)
{
    auto sheet = openSheet(service());
    configurationPick(sheet->authenticationSelect(), u"Browser sign-in (OAuth)"_s);
    ExtensionOAuthSection* oauth = sheet->oauthSettings();
    EXPECT_FALSE(configurationShown(oauth->callbackFact(), *sheet));
    oauth->tokenField()->setText(u" "_s);
    EXPECT_TRUE(configurationShown(oauth->callbackFact(), *sheet));
    EXPECT_EQ(oauth->callbackFact()->value(), u"http://127.0.0.1:43819/oauth/callback"_s);
    EXPECT_EQ(sheet->draft().connection.oauthTokenURL, u" "_s);
    oauth->authorizationField()->setText(u"https://auth.example.com/authorize"_s);
    oauth->tokenField()->setText(QString());
    EXPECT_EQ(sheet->draft().connection.oauthTokenURL, std::nullopt);
    EXPECT_TRUE(configurationShown(oauth->callbackFact(), *sheet));
    oauth->authorizationField()->setText(QString());
    EXPECT_FALSE(configurationShown(oauth->callbackFact(), *sheet));
    EXPECT_EQ(sheet->draft().connection.oauthAuthorizationURL, std::nullopt);
}

TEST_F(ExtensionConfigurationSheetTest, OAuthSettingsAreTrimmedSplitAndCheckedByTheCentreOnSave)
{
    const struct {
        const char* name;
        QString authorization;
        QString token;
        bool clientSecret;
        std::optional<QString> message;
    } cases[] = {
        {"only the authorization endpoint", u"https://auth.example.com/authorize"_s, u""_s, false,
         u"Manual OAuth requires both HTTPS endpoints and a registered client ID."_s},
        {"plain HTTP on loopback", u"http://127.0.0.1:9000/authorize"_s, u"https://auth.example.com/token"_s, false,
         u"Manual OAuth authorization and token endpoints must use HTTPS."_s},
        {"a client secret with discovery", u""_s, u""_s, true,
         u"A client secret requires manually configured OAuth authorization and token endpoints."_s},
        {"manual endpoints with blanks around them", u"  https://auth.example.com/authorize\n"_s,
         u"\thttps://auth.example.com/token "_s, true, std::nullopt},
    };
    for (const auto& row : cases) {
        auto sheet = openSheet(service());
        const ManagedExtension before = entry(u"weather"_s);
        configurationPick(sheet->authenticationSelect(), u"Browser sign-in (OAuth)"_s);
        ExtensionOAuthSection* oauth = sheet->oauthSettings();
        oauth->clientIDField()->setText(u"lanternhall"_s);
        oauth->scopesField()->setText(u" read  write\tadmin "_s);
        oauth->authorizationField()->setText(row.authorization);
        oauth->tokenField()->setText(row.token);
        if (row.clientSecret)
            oauth->clientSecretSwitch()->click();
        sheet->save();
        EXPECT_EQ(sheet->issue(), row.message) << row.name;
        if (row.message) {
            EXPECT_EQ(entry(u"weather"_s), before) << row.name;
            continue;
        }
        const ExtensionConnection saved = entry(u"weather"_s).connection;
        EXPECT_EQ(saved.auth, ExtensionAuth::oauth);
        EXPECT_EQ(saved.oauthClientID, u"lanternhall"_s);
        EXPECT_EQ(saved.oauthScopes, (QList<QString>{u"read"_s, u"write"_s, u"admin"_s}));
        EXPECT_EQ(saved.oauthAuthorizationURL, u"https://auth.example.com/authorize"_s);
        EXPECT_EQ(saved.oauthTokenURL, u"https://auth.example.com/token"_s);
        EXPECT_EQ(saved.oauthClientSecretName, u"oauth-client-secret"_s);
        EXPECT_EQ(saved.oauthClientAuthentication, std::nullopt);
    }
}

TEST_F(ExtensionConfigurationSheetTest, AfterAFailedSaveAnEndpointOfBlanksShowsEmpty)
{
    auto sheet = openSheet(service());
    configurationPick(sheet->authenticationSelect(), u"Browser sign-in (OAuth)"_s);
    ExtensionOAuthSection* oauth = sheet->oauthSettings();
    oauth->clientIDField()->setText(u"lanternhall"_s);
    oauth->authorizationField()->setText(u"   "_s);
    oauth->tokenField()->setText(u" https://auth.example.com/token "_s);
    sheet->save();
    EXPECT_EQ(sheet->issue(), u"Manual OAuth requires both HTTPS endpoints and a registered client ID."_s);
    EXPECT_EQ(oauth->authorizationField()->text(), QString());
    EXPECT_EQ(oauth->tokenField()->text(), u"https://auth.example.com/token"_s);
    EXPECT_EQ(sheet->draft().connection.oauthAuthorizationURL, std::nullopt);
}

} // namespace
} // namespace lnh
