#pragma once

// The contents of the sheet that prepares a connection no catalogue offers: an API connection at
// a base address, or an MCP server over Streamable HTTP or started as a local command. The
// screen shows it in its sheet window; it reports an addition and "Cancel" through its callbacks
// and never closes that window itself.

#include "extensions/ExtensionRecords.h"
#include "model/Office.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace lnh {

class ExtensionCenter;
class ExtensionMessage;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSegmentedControl;

class ExtensionConnectionSheet : public QWidget {
    Q_OBJECT

public:
    // `added` gets the id of the entry the centre made or found; `cancel` is "Cancel". Either may
    // close the sheet's window and delete the sheet.
    ExtensionConnectionSheet(ExtensionCenter& center, Office office, ManagedExtensionKind initialKind,
                             std::function<void(const QString&)> added, std::function<void()> cancel,
                             QWidget* parent = nullptr);

    ManagedExtensionKind kind() const { return kind_; }
    MCPTransport transport() const { return transport_; }
    const std::optional<QString>& issue() const { return issue_; }
    // Both a name and the address (the command, for a local command) are there.
    bool canAdd() const;
    // "Add connection": asks the centre for the entry and reports it, or shows the refusal.
    void add();

    OfficeSegmentedControl* kindControl() const { return kindControl_; }
    OfficeSegmentedControl* transportControl() const { return transportControl_; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* addressField() const { return addressField_; }
    QLineEdit* commandField() const { return commandField_; }
    QPlainTextEdit* argumentsEditor() const { return argumentsEditor_; }
    OfficePrimaryButton* addButton() const { return addButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }

private:
    void refresh();

    ExtensionCenter& center_;
    Office office_;
    ManagedExtensionKind initialKind_;
    std::function<void(const QString&)> added_;
    std::function<void()> cancel_;

    ManagedExtensionKind kind_ = ManagedExtensionKind::rest;
    MCPTransport transport_ = MCPTransport::http;
    std::optional<QString> issue_;

    OfficeSegmentedControl* kindControl_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    OfficeSegmentedControl* transportControl_ = nullptr;
    QWidget* addressRow_ = nullptr;
    QLineEdit* addressField_ = nullptr;
    QWidget* commandRows_ = nullptr;
    QLineEdit* commandField_ = nullptr;
    QPlainTextEdit* argumentsEditor_ = nullptr;
    ExtensionMessage* issueMessage_ = nullptr;
    OfficeQuietButton* cancelButton_ = nullptr;
    OfficePrimaryButton* addButton_ = nullptr;
};

} // namespace lnh
