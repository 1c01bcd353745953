#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionCenterFixture.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionConfigurationSheet.h"
#include "extensions/views/ExtensionConnectionSheet.h"
#include "extensions/views/ExtensionOAuthSection.h"
#include "extensions/views/ExtensionSecretInput.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The gallery office "Studio".
const QUuid configurationStudio = QUuid::fromString(u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s);

// A local file server with arguments, environment and a secret name, and a service that signs in
// with a client registered by hand.
void writeConfigurationSheetEntries(const QString& folder)
{
    ManagedExtension files = test::readyEntry(configurationStudio, ManagedExtensionKind::mcp, u"Project files"_s);
    files.id = u"project-files"_s;
    files.mcp->transport = MCPTransport::stdio;
    files.mcp->command = u"/usr/local/bin/files-server"_s;
    files.mcp->arguments = {u"--root"_s, u"/srv/projects"_s, u"--read-only"_s};
    files.mcp->environment = {{u"LOG_LEVEL"_s, u"info"_s}, {u"REGION"_s, u"eu-west"_s}};
    files.mcp->secretEnvironment = {u"FILES_API_KEY"_s};

    ManagedExtension crm = test::readyEntry(configurationStudio, ManagedExtensionKind::rest, u"Customer records"_s);
    crm.id = u"customer-records"_s;
    crm.connection.url = u"https://crm.example.com/api"_s;
    crm.connection.testPath = u"/status"_s;
    crm.connection.auth = ExtensionAuth::oauth;
    crm.connection.oauthClientID = u"lanternhall-desktop"_s;
    crm.connection.oauthScopes = {u"contacts.read"_s, u"deals.read"_s};
    crm.connection.oauthAuthorizationURL = u"https://crm.example.com/oauth/authorize"_s;
    crm.connection.oauthTokenURL = u"https://crm.example.com/oauth/token"_s;
    crm.connection.oauthClientSecretName = u"oauth-client-secret"_s;
    crm.connection.oauthClientAuthentication = u"client_secret_post"_s;

    ExtensionState state;
    state.items = {files, crm};
    QDir().mkpath(folder + u"/Extensions"_s);
    QFile file(folder + u"/Extensions/extensions.json"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeDocument(state));
}

// The application's dark palette while a screen runs, as the application sets it for every window.
class ConfigurationDarkApplication {
public:
    ConfigurationDarkApplication() : before_(QApplication::palette()) { QApplication::setPalette(office::darkPalette(before_)); }
    ~ConfigurationDarkApplication() { QApplication::setPalette(before_); }

private:
    QPalette before_;
};

// The sheet at its width and the height its wrapped lines need, as the screen's sheet window
// gives it.
void fitConnectionSheet(ExtensionConnectionSheet& sheet)
{
    sheet.show();
    screens::settle();
    sheet.resize(sheet.width(), sheet.heightForWidth(sheet.width()));
}

ExtensionCenter& configurationSheetsCenter(OfficeStore& store)
{
    ExtensionCenter* center = extensions::extensionCenter(store);
    EXPECT_NE(center, nullptr);
    return *center;
}

void scrollConfigurationToEnd(ExtensionConfigurationSheet& sheet)
{
    screens::settle();
    QScrollBar* bar = sheet.findChild<QScrollArea*>(u"configurationScroll"_s)->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The configuration sheet of a local server as opened, and of a service that signs in with a
// client entered by hand, at its top and at its end after a refused save.
TEST(ExtensionConfigurationSheetsScreens, ConfigurationSheet)
{
    const ConfigurationDarkApplication dark;
    QTemporaryDir dir;
    writeConfigurationSheetEntries(dir.path());
    auto store = screens::galleryOffice(dir.path());
    ExtensionCenter& center = configurationSheetsCenter(*store);

    {
        ExtensionConfigurationSheet sheet(*center.item(u"project-files"_s), center);
        sheet.show();
        screens::save(sheet, u"extension-configuration-command"_s);
        scrollConfigurationToEnd(sheet);
        screens::save(sheet, u"extension-configuration-command-end"_s);
    }
    {
        ExtensionConfigurationSheet sheet(*center.item(u"customer-records"_s), center);
        sheet.show();
        screens::settle();
        // Down to the OAuth client settings.
        QScrollArea* scroll = sheet.findChild<QScrollArea*>(u"configurationScroll"_s);
        scroll->verticalScrollBar()->setValue(sheet.oauthSettings()->y());
        screens::save(sheet, u"extension-configuration-oauth"_s);

        sheet.oauthSettings()->tokenField()->setText(u"   "_s);
        sheet.save();
        scrollConfigurationToEnd(sheet);
        screens::save(sheet, u"extension-configuration-oauth-refused"_s);
    }
}

// The connection sheet for a service, for a local server with its command, and with a refusal.
TEST(ExtensionConfigurationSheetsScreens, ConnectionSheet)
{
    const ConfigurationDarkApplication dark;
    QTemporaryDir dir;
    auto store = screens::galleryOffice(dir.path());
    ExtensionCenter& center = configurationSheetsCenter(*store);
    const Office office = store->state().offices.first();

    {
        ExtensionConnectionSheet sheet(center, office, ManagedExtensionKind::rest, [](const QString&) {}, [] {});
        fitConnectionSheet(sheet);
        screens::save(sheet, u"extension-connection-api"_s);
    }
    {
        ExtensionConnectionSheet sheet(center, office, ManagedExtensionKind::mcp, [](const QString&) {}, [] {});
        sheet.transportControl()->segment(1)->click();
        sheet.nameField()->setText(u"Project files"_s);
        sheet.commandField()->setText(u"/usr/local/bin/files-server"_s);
        sheet.argumentsEditor()->setPlainText(u"--root\n/srv/projects\n--read-only"_s);
        fitConnectionSheet(sheet);
        screens::save(sheet, u"extension-connection-command"_s);
    }
    {
        ExtensionConnectionSheet sheet(center, office, ManagedExtensionKind::mcp, [](const QString&) {}, [] {});
        sheet.nameField()->setText(u"Research"_s);
        sheet.addressField()->setText(u"http://research.example.com/mcp"_s);
        sheet.add();
        fitConnectionSheet(sheet);
        screens::save(sheet, u"extension-connection-refused"_s);
    }
}

// Credential rows: one to fill in, one with a kept value and one whose value was refused.
TEST(ExtensionConfigurationSheetsScreens, SecretInput)
{
    const ConfigurationDarkApplication dark;
    QTemporaryDir dir;
    writeConfigurationSheetEntries(dir.path());
    auto store = screens::galleryOffice(dir.path());
    ExtensionCenter& center = configurationSheetsCenter(*store);

    QWidget panel;
    OfficeColors::fillBackground(&panel, OfficeColors::desk());
    OfficeColors::setTextColour(&panel, QColor(255, 255, 255, qRound(0.92 * 255)));
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(new ExtensionSecretInput(u"project-files"_s, u"FILES_API_KEY"_s, false, center, &panel));
    column->addWidget(new ExtensionSecretInput(u"customer-records"_s, u"oauth-client-secret"_s, true, center, &panel));
    auto* refused = new ExtensionSecretInput(u"project-files"_s, u"OTHER_KEY"_s, false, center, &panel);
    column->addWidget(refused);
    column->addStretch(1);
    panel.resize(420, 280);
    panel.show();
    refused->field()->setText(u"secret"_s);
    refused->save();
    ASSERT_TRUE(test::waitUntil([&] { return !refused->saving(); }));
    screens::save(panel, u"extension-secret-input"_s);
}

} // namespace
} // namespace lnh
