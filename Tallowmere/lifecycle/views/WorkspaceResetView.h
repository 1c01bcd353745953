#pragma once

// The settings card "Company & backups": starting the whole company or one local office over with
// a new team, after a typed confirmation; restoring one of the store's own company backups; and
// opening the folder that holds them. The store backs the company up before each of these.

#include "model/Office.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace lnh {

class OfficeButtonSurface;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;

// What the owner is about to reset: one local office, or the company when none.
struct ResetScope {
    std::optional<Office> office;
};

// The confirmation of a reset: the owner types RESET before "Back up & reset" does anything.
class WorkspaceResetSheet : public QDialog {
    Q_OBJECT

public:
    WorkspaceResetSheet(OfficeStore& store, ResetScope scope, QWidget* parent = nullptr);

    const ResetScope& scope() const { return scope_; }
    // A failure to show above the buttons; none hides it.
    void showIssue(const std::optional<QString>& issue);
    // "Back up & reset" may be pressed.
    bool canReset() const;

Q_SIGNALS:
    // "Back up & reset" was pressed.
    void resetRequested();

private:
    void refresh();

    OfficeStore& store_;
    ResetScope scope_;
    QLineEdit* confirmation_ = nullptr;
    QLabel* issue_ = nullptr;
    OfficePrimaryButton* reset_ = nullptr;
};

class WorkspaceResetView : public QWidget {
    Q_OBJECT

public:
    // Asks the owner for a company backup file, starting in `folder`; none when cancelled.
    using ChooseFile = std::function<std::optional<QString>(QWidget* parent, const QString& folder)>;

    WorkspaceResetView(OfficeStore& store, std::optional<Office> office, QWidget* parent = nullptr);
    // Closes an open sheet first, while its end can still be told to this view.
    ~WorkspaceResetView() override;

    // The office the settings page shows now.
    void setOffice(std::optional<Office> office);
    // Replaces the file chooser, for tests; by default a modal file dialog limited to JSON files.
    void setChooseFile(ChooseFile choose);

    // The folder of the store's own company backups.
    QString backupsFolder() const;
    const std::optional<QString>& issue() const { return issue_; }
    // The confirmation sheet while it is open.
    WorkspaceResetSheet* sheet() const { return sheet_; }

    // What the buttons do.
    void openSheet(ResetScope scope);
    void restoreBackup();
    void openBackupsFolder();

private:
    void resetConfirmed();
    void setIssue(std::optional<QString> issue);
    void refresh();
    bool workUnderWay() const;

    OfficeStore& store_;
    std::optional<Office> office_;
    std::optional<QString> issue_;
    ChooseFile choose_;
    WorkspaceResetSheet* sheet_ = nullptr;

    OfficeQuietButton* resetOffice_ = nullptr;
    OfficeQuietButton* resetCompany_ = nullptr;
    OfficeQuietButton* restore_ = nullptr;
    OfficeQuietButton* openFolder_ = nullptr;
    QLabel* issueLabel_ = nullptr;
};

} // namespace lnh
