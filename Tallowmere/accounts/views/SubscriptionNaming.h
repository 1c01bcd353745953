#pragma once

// The owner's own name for a connected account: a small "Rename" button for the account's card
// and the sheet it opens, which checks the name and hands it to the store. Every list of accounts
// then shows the name through the store's provider list.

#include "model/EngineTypes.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

namespace lnh {

class OfficeFieldSurface;
class OfficeStore;

namespace accounts {

inline constexpr qsizetype subscriptionNameLimit = 80;

// Whether a name may be saved: once trimmed, 1 to 80 characters as the owner counts them, with no
// control character or line break anywhere.
bool validSubscriptionName(const QString& name);
// The short line under the sheet's title that names the account's provider family.
QString subscriptionFamilyLine(const EngineInfo& provider);

} // namespace accounts

// The naming sheet, built only by the rename button. It starts from the account's current name
// and closes itself after a successful save, on "Cancel" and on Escape.
class SubscriptionNameEditor : public QDialog {
    Q_OBJECT

public:
    SubscriptionNameEditor(const EngineInfo& provider, OfficeStore& store, QWidget* parent = nullptr);

    // The account's name as every list shows it now: the saved name, else the engine's label.
    QString currentName() const;
    // Saves the typed name when it is valid and differs from the current one; closes on success
    // and shows the store's reason otherwise.
    void save();

    QLineEdit* nameField() const { return field_; }
    OfficePrimaryButton* saveButton() const { return saveButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    // The issue line's text; nothing while no issue shows.
    std::optional<QString> issue() const { return issue_; }
    // "<count> / 80" as the counter shows it, and whether it is in the warning colour.
    QString counterText() const;
    bool counterWarns() const;

private:
    void nameEdited();
    void refresh();

    EngineInfo provider_;
    QPointer<OfficeStore> store_;
    std::optional<QString> issue_;
    bool saving_ = false; // until the rename asked for has ended

    QLineEdit* field_;
    OfficeFieldSurface* surface_;
    QLabel* hint_;
    QLabel* counter_;
    QWidget* issueRow_;
    QLabel* issueSymbol_;
    QLabel* issueText_;
    OfficeQuietButton* cancelButton_;
    OfficePrimaryButton* saveButton_;
};

// The "Rename" button of an account's card; pressing it presents the naming sheet.
class SubscriptionRenameButton : public OfficeQuietButton {
    Q_OBJECT

public:
    SubscriptionRenameButton(const EngineInfo& provider, OfficeStore& store, QWidget* parent = nullptr);

    // The card passes the account again after every store change.
    void setProvider(const EngineInfo& provider);

    // The sheet while it is presented.
    SubscriptionNameEditor* editor() const { return editor_; }
    bool showingEditor() const;

private:
    void showEditor();

    EngineInfo provider_;
    QPointer<OfficeStore> store_;
    QPointer<SubscriptionNameEditor> editor_;
};

} // namespace lnh
