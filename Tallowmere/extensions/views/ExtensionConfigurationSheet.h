#pragma once

// The window-modal sheet that edits an MCP server's or a service connection's settings. It closes
// itself after a save or a discard.

#include "extensions/ExtensionRecords.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace lnh {

class ExtensionCenter;
class ExtensionMessage;
class ExtensionOAuthSection;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSegmentedControl;
class OfficeSelect;

// What one opening of the configuration sheet edits: the settings themselves, and the texts the
// owner types for the lists and the map among them. Nothing of it reaches the centre until saved.
struct ExtensionConfigurationDraft {
    ExtensionConnection connection;
    MCPConfiguration mcp;
    QString arguments;   // one argument a line
    QString environment; // one NAME=value a line
    QString secretNames; // one name a line
    QString scopes;      // separated by spaces
    bool oauthAdvanced = false;

    // The draft of `item` as it is stored; an entry without MCP settings starts from empty ones
    // over HTTP.
    explicit ExtensionConfigurationDraft(const ManagedExtension& item);

    // The editors' texts of stored settings.
    static QString argumentsText(const MCPConfiguration& mcp);
    static QString environmentText(const MCPConfiguration& mcp); // names in ascending order
    static QString secretNamesText(const MCPConfiguration& mcp);
    static QString scopesText(const ExtensionConnection& connection);

    // Whether anything differs from `original`, texts compared exactly.
    bool differsFrom(const ManagedExtension& original) const;
    // Turns the texts into the settings they stand for, writing each result into the draft as it
    // goes; the message of the first text that cannot be read, or none. A list or map whose text
    // the owner left as it was opened is handed on exactly as stored: its values may hold line
    // feeds (agents configure entries too), which a new split of the text would break apart.
    std::optional<QString> normalise(const ManagedExtension& original);
};

class ExtensionConfigurationSheet : public QDialog {
    Q_OBJECT

public:
    ExtensionConfigurationSheet(ManagedExtension item, ExtensionCenter& center, QWidget* parent = nullptr);

    // The draft differs from the entry as it was opened; "Save configuration" is enabled.
    bool isDirty() const;
    // Checks that the entry did not change meanwhile, reads the texts and hands the draft to the
    // centre; closes the sheet on success, shows the problem otherwise.
    void save();

    const ManagedExtension& original() const { return original_; }
    const ExtensionConfigurationDraft& draft() const { return draft_; }
    const std::optional<QString>& issue() const { return issue_; }

    OfficeSegmentedControl* transportControl() const { return transport_; }
    OfficeSelect* authenticationSelect() const { return auth_; }
    QPlainTextEdit* argumentsEditor() const { return argumentsEditor_; }
    QPlainTextEdit* environmentEditor() const { return environmentEditor_; }
    QPlainTextEdit* secretNamesEditor() const { return secretNamesEditor_; }
    ExtensionOAuthSection* oauthSettings() const { return oauth_; }
    OfficePrimaryButton* saveButton() const { return save_; }
    OfficeQuietButton* discardButton() const { return discard_; }

private:
    void buildMCP(QWidget* form);
    void buildREST(QWidget* form);
    void buildAuthentication(QWidget* form);
    void buildDataChanges(QWidget* form);
    // Puts the draft's values into every field, as after a save changed them.
    void showDraft();
    // Which sections show, the save button and the problem.
    void refresh();

    ManagedExtension original_;
    ExtensionCenter& center_;
    ExtensionConfigurationDraft draft_;
    std::optional<QString> issue_;

    QWidget* mcpSection_ = nullptr;
    OfficeSegmentedControl* transport_ = nullptr;
    QWidget* httpRows_ = nullptr;
    QLineEdit* mcpURL_ = nullptr;
    QWidget* stdioRows_ = nullptr;
    QLineEdit* command_ = nullptr;
    QPlainTextEdit* argumentsEditor_ = nullptr;
    QPlainTextEdit* environmentEditor_ = nullptr;
    QPlainTextEdit* secretNamesEditor_ = nullptr;
    QLineEdit* restURL_ = nullptr;
    QLineEdit* testPath_ = nullptr;
    QWidget* authSection_ = nullptr;
    OfficeSelect* auth_ = nullptr;
    QWidget* headerRow_ = nullptr;
    QLineEdit* headerName_ = nullptr;
    QWidget* credentialRow_ = nullptr;
    QLineEdit* credentialName_ = nullptr;
    ExtensionOAuthSection* oauth_ = nullptr;
    QCheckBox* mutations_ = nullptr;
    ExtensionMessage* issueMessage_ = nullptr;
    OfficeQuietButton* discard_ = nullptr;
    OfficePrimaryButton* save_ = nullptr;
};

} // namespace lnh
