#include "extensions/views/ExtensionConnectionSheet.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionOAuthSection.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int connectionSheetWidth = 620;
constexpr int connectionArgumentsHeight = 90;

const QString connectionMCPAddressExample = u"https://mcp.example.com/mcp"_s;
const QString connectionAPIAddressExample = u"https://api.example.com"_s;

} // namespace

ExtensionConnectionSheet::ExtensionConnectionSheet(ExtensionCenter& center, Office office,
                                                   ManagedExtensionKind initialKind,
                                                   std::function<void(const QString&)> added,
                                                   std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), center_(center), office_(std::move(office)), initialKind_(initialKind),
      added_(std::move(added)), cancel_(std::move(cancel)), kind_(initialKind_)
{
    setObjectName(u"extensionConnectionSheet"_s);
    setFixedWidth(connectionSheetWidth);
    OfficeColors::fillBackground(this, OfficeColors::desk());
    // The sheet window is always dark: text the sheet does not colour itself is light.
    OfficeColors::setTextColour(this, QColor(255, 255, 255, qRound(0.92 * 255)));
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this,
            [this] { OfficeColors::fillBackground(this, OfficeColors::desk()); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    column->addWidget(
        kit::textLabel(u"title"_s, u"Add connection"_s, OfficeFonts::system(19, QFont::DemiBold), QColor(), this));
    column->addWidget(kit::textLabel(u"explanation"_s,
                                     u"Prepare a service connection. Review its configuration, sign in if needed, "
                                     u"then choose which agents may use it."_s,
                                     OfficeFonts::system(12), OfficeColors::muted(), this, true));

    kindControl_ = new OfficeSegmentedControl(u"Connection type"_s, this);
    kindControl_->setObjectName(u"connectionType"_s);
    kindControl_->setOptions(
        {{int(ManagedExtensionKind::rest), u"API connection"_s}, {int(ManagedExtensionKind::mcp), u"MCP server"_s}});
    column->addWidget(kindControl_, 0, Qt::AlignLeft);

    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(u"connectionName"_s);
    nameField_->setPlaceholderText(u"Connection name"_s);
    nameField_->setAccessibleName(u"Connection name"_s);
    column->addWidget(new OfficeFieldSurface(nameField_, this));

    transportControl_ = new OfficeSegmentedControl(u"Transport"_s, this);
    transportControl_->setObjectName(u"transport"_s);
    transportControl_->setOptions(
        {{int(MCPTransport::http), u"Remote HTTP"_s}, {int(MCPTransport::stdio), u"Local command"_s}});
    column->addWidget(transportControl_, 0, Qt::AlignLeft);

    commandRows_ = new QWidget(this);
    commandRows_->setObjectName(u"commandRows"_s);
    auto* commandColumn = new QVBoxLayout(commandRows_);
    commandColumn->setContentsMargins(0, 0, 0, 0);
    commandColumn->setSpacing(18);
    commandField_ = new QLineEdit(commandRows_);
    commandField_->setObjectName(u"command"_s);
    commandField_->setPlaceholderText(u"Executable path or command"_s);
    commandField_->setAccessibleName(u"MCP executable"_s);
    commandColumn->addWidget(new OfficeFieldSurface(commandField_, commandRows_));
    commandColumn->addWidget(extensionForm::editor(u"arguments"_s, u"Arguments \u00b7 one per line"_s, connectionArgumentsHeight,
                                                   argumentsEditor_, commandRows_));
    commandColumn->addWidget(extensionForm::note(u"commandNote"_s,
                                                 u"Configure environment variables and credential names after adding "
                                                 u"this connection. Keep secret values out of command arguments."_s,
                                                 commandRows_));
    column->addWidget(commandRows_);

    addressField_ = new QLineEdit(this);
    addressField_->setObjectName(u"address"_s);
    addressRow_ = new OfficeFieldSurface(addressField_, this);
    column->addWidget(addressRow_);

    issueMessage_ = new ExtensionMessage(QString(), true, this);
    issueMessage_->setObjectName(u"connectionIssue"_s);
    column->addWidget(issueMessage_);

    auto* buttons = new QHBoxLayout;
    cancelButton_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    cancelButton_->setObjectName(u"cancel"_s);
    cancelButton_->setAutoDefault(false);
    addButton_ = new OfficePrimaryButton(u"Add connection"_s, this);
    addButton_->setObjectName(u"addConnection"_s);
    addButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(addButton_, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    connect(kindControl_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        kind_ = ManagedExtensionKind(value.toInt());
        refresh();
    });
    connect(transportControl_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        transport_ = MCPTransport(value.toInt());
        refresh();
    });
    for (QLineEdit* field : {nameField_, addressField_, commandField_})
        connect(field, &QLineEdit::textChanged, this, &ExtensionConnectionSheet::refresh);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] {
        // The opener may delete the sheet, and the callback with it, while it runs.
        const std::function<void()> cancel = cancel_;
        if (cancel)
            cancel();
    });
    connect(addButton_, &QAbstractButton::clicked, this, &ExtensionConnectionSheet::add);

    refresh();
}

bool ExtensionConnectionSheet::canAdd() const
{
    const bool command = kind_ == ManagedExtensionKind::mcp && transport_ == MCPTransport::stdio;
    return !nameField_->text().trimmed().isEmpty()
        && !(command ? commandField_->text() : addressField_->text()).trimmed().isEmpty();
}

void ExtensionConnectionSheet::add()
{
    if (!canAdd())
        return;
    const QString name = nameField_->text().trimmed();
    const QString address = addressField_->text().trimmed();
    ExtensionExpected<QString> made = std::unexpected(ExtensionFailure::unavailable(QString()));
    if (kind_ == ManagedExtensionKind::rest) {
        const ExtensionExpected<ExtensionAddition> addition =
            center_.addConnection(name, address, office_.id, ExtensionCenter::owner);
        made = addition ? ExtensionExpected<QString>(addition->id) : std::unexpected(addition.error());
    } else {
        // Every text is handed on whatever the transport: switching later keeps what was typed.
        MCPConfiguration configuration;
        configuration.transport = transport_;
        configuration.command = commandField_->text().trimmed();
        for (const QString& line : argumentsEditor_->toPlainText().split(u'\n'))
            if (!line.isEmpty())
                configuration.arguments.append(line);
        configuration.url = address;
        ExtensionConnection connection;
        connection.url = address;
        made = center_.addMCP(name, configuration, connection, office_.id, ExtensionCenter::owner);
    }
    if (!made) {
        issue_ = made.error().localizedDescription();
        refresh();
        return;
    }
    // The opener may close the sheet and delete it, and the callback with it, while it runs.
    const std::function<void(const QString&)> added = added_;
    if (added)
        added(*made);
}

void ExtensionConnectionSheet::refresh()
{
    const bool mcp = kind_ == ManagedExtensionKind::mcp;
    const bool command = mcp && transport_ == MCPTransport::stdio;
    kindControl_->setSelection(int(kind_));
    transportControl_->setVisible(mcp);
    transportControl_->setSelection(int(transport_));
    commandRows_->setVisible(command);
    addressRow_->setVisible(!command);
    addressField_->setPlaceholderText(mcp ? connectionMCPAddressExample : connectionAPIAddressExample);
    addressField_->setAccessibleName(mcp ? u"MCP server URL"_s : u"API base URL"_s);
    if (issue_ && issueMessage_->message() != *issue_)
        issueMessage_->setMessage(*issue_, true);
    issueMessage_->setVisible(issue_.has_value());
    kit::setEnabledOr(addButton_, nameField_->text().trimmed().isEmpty() ? u"Enter a name first."_s
                                  : !canAdd()                            ? (command ? u"Enter the command first."_s
                                                                                    : u"Enter the address first."_s)
                                                                         : QString());
}

} // namespace lnh
