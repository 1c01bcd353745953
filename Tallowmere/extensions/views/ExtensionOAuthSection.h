#pragma once

// How a connection's OAuth client is registered at its service: the client id, the scopes and,
// behind "Advanced OAuth settings", endpoints entered by hand, the client secret's name and how
// that secret is sent. Also the labelled rows that the configuration forms are made of.

#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace lnh {

class DisclosureToggle;
class ExtensionFact;
class OfficeSelect;
class SpacedLabel;
struct ExtensionConfigurationDraft;

namespace extensionForm {

// A caption (11, medium) over a one-line field in the office's field chrome, 7 apart. The field
// is `edit` afterwards; its accessible name is the caption.
QWidget* field(const QString& name, const QString& title, const QString& placeholder, QLineEdit*& edit,
               QWidget* parent);
// A caption over a multi-line editor in a 12 monospaced font, `height` high.
QWidget* editor(const QString& name, const QString& title, int height, QPlainTextEdit*& edit, QWidget* parent);
// A muted explanation at 11 whose wrapped lines stand 3 apart.
SpacedLabel* note(const QString& name, const QString& text, QWidget* parent);
// A labelled switch of the small size.
QCheckBox* toggle(const QString& name, const QString& title, QWidget* parent);

} // namespace extensionForm

// The section edits the configuration sheet's draft, which outlives it; it checks nothing: the
// centre validates the settings when the sheet saves them.
class ExtensionOAuthSection : public QWidget {
    Q_OBJECT

public:
    // The client secret's name when the owner first says the client has one.
    static const QString defaultClientSecretName;

    ExtensionOAuthSection(ExtensionConfigurationDraft& draft, QWidget* parent = nullptr);

    // Shows the draft's values again, as after the sheet trimmed them.
    void showDraft();

    QLineEdit* clientIDField() const { return clientID_; }
    QLineEdit* scopesField() const { return scopes_; }
    DisclosureToggle* advancedToggle() const { return advancedToggle_; }
    QWidget* advancedContent() const { return advanced_; }
    QLineEdit* authorizationField() const { return authorization_; }
    QLineEdit* tokenField() const { return token_; }
    ExtensionFact* callbackFact() const { return callback_; }
    QCheckBox* clientSecretSwitch() const { return secretSwitch_; }
    OfficeSelect* clientAuthenticationSelect() const { return clientAuthentication_; }
    QWidget* clientAuthenticationRows() const { return clientAuthenticationRows_; }

Q_SIGNALS:
    // The owner changed the draft.
    void edited();

private:
    void refresh();

    ExtensionConfigurationDraft& draft_;
    QLineEdit* clientID_ = nullptr;
    QLineEdit* scopes_ = nullptr;
    DisclosureToggle* advancedToggle_ = nullptr;
    QWidget* advanced_ = nullptr;
    QLineEdit* authorization_ = nullptr;
    QLineEdit* token_ = nullptr;
    ExtensionFact* callback_ = nullptr;
    QCheckBox* secretSwitch_ = nullptr;
    QWidget* clientAuthenticationRows_ = nullptr;
    OfficeSelect* clientAuthentication_ = nullptr;
};

} // namespace lnh
