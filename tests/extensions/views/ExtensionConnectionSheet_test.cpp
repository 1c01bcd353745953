#include "extensions/views/ExtensionConnectionSheet.h"

#include "extensions/ExtensionCenterFixture.h"
#include "extensions/views/ExtensionControls.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = ManagedExtensionKind;

class ExtensionConnectionSheetTest : public test::ExtensionCenterTest {
protected:
    ExtensionConnectionSheetTest()
    {
        openWith({});
        officeRecord.id = office;
        officeRecord.name = u"Studio"_s;
    }

    std::unique_ptr<ExtensionConnectionSheet> makeSheet(Kind kind)
    {
        return std::make_unique<ExtensionConnectionSheet>(
            *center, officeRecord, kind, [this](const QString& id) { added.append(id); }, [this] { ++cancels; });
    }

    // The entries of the office, in stored order.
    QList<ManagedExtension> entries() const { return center->state().items; }

    Office officeRecord;
    QStringList added;
    int cancels = 0;
};

bool connectionShown(const QWidget* widget, const QWidget& sheet)
{
    return widget->isVisibleTo(&sheet);
}

TEST_F(ExtensionConnectionSheetTest, TheOpenerChoosesTheKindAndAServerStartsOverRemoteHTTP)
{
    auto services = makeSheet(Kind::rest);
    EXPECT_EQ(services->kindControl()->selection().toInt(), int(Kind::rest));
    EXPECT_FALSE(connectionShown(services->transportControl(), *services));
    EXPECT_EQ(services->addressField()->accessibleName(), u"API base URL"_s);

    auto capabilities = makeSheet(Kind::mcp);
    EXPECT_EQ(capabilities->kindControl()->selection().toInt(), int(Kind::mcp));
    EXPECT_TRUE(connectionShown(capabilities->transportControl(), *capabilities));
    EXPECT_EQ(capabilities->transportControl()->selection().toInt(), int(MCPTransport::http));
    EXPECT_EQ(capabilities->addressField()->accessibleName(), u"MCP server URL"_s);
    EXPECT_TRUE(capabilities->addressField()->placeholderText().endsWith(u"/mcp"_s));
    EXPECT_FALSE(capabilities->addButton()->isEnabled());
}

TEST_F(ExtensionConnectionSheetTest, AddingNeedsANameAndTheShownEndpoint)
{
    const struct {
        const char* name;
        Kind kind;
        bool command;
        QString connectionName;
        QString address;
        QString executable;
        bool enabled;
    } cases[] = {
        {"a blank name", Kind::rest, false, u"  \n "_s, u"https://api.example.com"_s, u""_s, false},
        {"a blank address", Kind::rest, false, u"Weather"_s, u"   "_s, u""_s, false},
        {"name and address", Kind::rest, false, u"Weather"_s, u"https://api.example.com"_s, u""_s, true},
        {"a command server with only the hidden address", Kind::mcp, true, u"Files"_s, u"https://mcp.example.com/mcp"_s,
         u" "_s, false},
        {"a command server without arguments", Kind::mcp, true, u"Files"_s, u""_s, u"files-server"_s, true},
    };
    for (const auto& row : cases) {
        auto sheet = makeSheet(row.kind);
        if (row.command)
            sheet->transportControl()->segment(1)->click();
        sheet->nameField()->setText(row.connectionName);
        sheet->addressField()->setText(row.address);
        sheet->commandField()->setText(row.executable);
        EXPECT_EQ(sheet->addButton()->isEnabled(), row.enabled) << row.name;
        EXPECT_EQ(connectionShown(sheet->commandField(), *sheet), row.command) << row.name;
        EXPECT_EQ(connectionShown(sheet->addressField(), *sheet), !row.command) << row.name;
    }
}

TEST_F(ExtensionConnectionSheetTest, AnAPIConnectionIsAddedTrimmedAndReportedToTheOpener)
{
    auto sheet = makeSheet(Kind::rest);
    sheet->nameField()->setText(u"  Weather \n"_s);
    sheet->addressField()->setText(u" https://api.example.com/v1 "_s);
    sheet->addButton()->click();
    ASSERT_EQ(entries().size(), 1);
    const ManagedExtension made = entries().first();
    EXPECT_EQ(added, QStringList{made.id});
    EXPECT_EQ(made.kind, Kind::rest);
    EXPECT_EQ(made.name, u"Weather"_s);
    EXPECT_EQ(made.connection.url, u"https://api.example.com/v1"_s);
    EXPECT_EQ(made.officeID, office);
    EXPECT_EQ(made.status, ExtensionStatus::approvalRequired);
    EXPECT_EQ(made.requestedBy, u"You"_s);

    // The same address again answers the same entry.
    sheet->addButton()->click();
    EXPECT_EQ(added, (QStringList{made.id, made.id}));
    EXPECT_EQ(entries().size(), 1);
}

TEST_F(ExtensionConnectionSheetTest, AServerKeepsEveryTextAndItsArgumentLinesAsTyped)
{
    auto sheet = makeSheet(Kind::mcp);
    sheet->addressField()->setText(u" https://old.example.com/mcp "_s);
    sheet->transportControl()->segment(1)->click();
    sheet->nameField()->setText(u"Files"_s);
    sheet->commandField()->setText(u"  /usr/local/bin/files-server\n"_s);
    sheet->argumentsEditor()->setPlainText(u"--root\n\n  /srv/files  \n\n"_s);
    sheet->addButton()->click();
    ASSERT_EQ(entries().size(), 1);
    const ManagedExtension made = entries().first();
    EXPECT_EQ(added, QStringList{made.id});
    EXPECT_EQ(made.kind, Kind::mcp);
    ASSERT_TRUE(made.mcp);
    EXPECT_EQ(made.mcp->transport, MCPTransport::stdio);
    EXPECT_EQ(made.mcp->command, u"/usr/local/bin/files-server"_s);
    EXPECT_EQ(made.mcp->arguments, (QList<QString>{u"--root"_s, u"  /srv/files  "_s}));
    // The hidden address is stored too.
    EXPECT_EQ(made.connection.url, u"https://old.example.com/mcp"_s);
    EXPECT_EQ(made.connection.auth, ExtensionAuth::none);
    EXPECT_EQ(made.summary, u"Custom MCP connection"_s);
}

TEST_F(ExtensionConnectionSheetTest, TheCentresRefusalStaysUnderTheFieldsUntilTheNextAttempt)
{
    const struct {
        Kind kind;
        QString name;
        QString address;
        std::optional<QString> message;
    } cases[] = {
        {Kind::rest, u"n"_s.repeated(100), u"https://api.example.com"_s, std::nullopt},
        {Kind::rest, u"n"_s.repeated(101), u"https://api.example.com"_s, u"Enter a connection name of 1–100 characters."_s},
        {Kind::mcp, u"n"_s.repeated(101), u"https://mcp.example.com/mcp"_s, u"Enter a connection name of 1–100 characters."_s},
        {Kind::rest, u"Weather"_s, u"http://api.example.com"_s, u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s},
        {Kind::rest, u"Weather"_s, u"http://localhost:8080"_s, std::nullopt},
        {Kind::rest, u"Weather"_s, u"https://api.example.com/?key=1"_s,
         u"Enter a gateway URL without a token, username or URL parameters."_s},
        {Kind::mcp, u"Search"_s, u"https://user:pass@mcp.example.com/mcp"_s,
         u"Enter a gateway URL without a token, username or URL parameters."_s},
    };
    for (const auto& row : cases) {
        added.clear();
        auto sheet = makeSheet(row.kind);
        sheet->nameField()->setText(row.name);
        sheet->addressField()->setText(row.address);
        sheet->addButton()->click();
        EXPECT_EQ(sheet->issue(), row.message) << row.address.toStdString();
        EXPECT_EQ(added.isEmpty(), row.message.has_value()) << row.address.toStdString();
        auto* message = sheet->findChild<ExtensionMessage*>(u"connectionIssue"_s);
        EXPECT_EQ(connectionShown(message, *sheet), row.message.has_value());
        if (!row.message)
            continue;
        EXPECT_EQ(message->message(), *row.message);
        // Correcting a field leaves the message until the next attempt.
        sheet->addressField()->setText(u"https://fixed.example.com"_s);
        EXPECT_EQ(sheet->issue(), row.message);
        EXPECT_TRUE(connectionShown(message, *sheet));
    }
}

// The opener closes the sheet's window from its callbacks, which deletes the sheet with it.
TEST_F(ExtensionConnectionSheetTest, TheOpenerMayDeleteTheSheetFromItsCallbacks)
{
    QPointer<ExtensionConnectionSheet> sheet;
    auto closeSheet = [&sheet] { delete sheet.data(); };
    QString reported;
    sheet = new ExtensionConnectionSheet(
        *center, officeRecord, Kind::rest,
        [&](const QString& id) {
            closeSheet();
            reported = id;
        },
        closeSheet);
    sheet->nameField()->setText(u"Weather"_s);
    sheet->addressField()->setText(u"https://api.example.com"_s);
    sheet->addButton()->click();
    EXPECT_TRUE(sheet.isNull());
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(reported, entries().first().id);

    sheet = new ExtensionConnectionSheet(*center, officeRecord, Kind::mcp, [](const QString&) {}, closeSheet);
    sheet->cancelButton()->click();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(entries().size(), 1);
}

} // namespace
} // namespace lnh
