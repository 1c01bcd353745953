#pragma once

// The sheet in which the owner chooses a local office's project-library folders: folders on this
// computer in which the director may discover existing projects and refer to files, read-only. It
// edits a list of its own, read once from the office when it opens, and stores it with one call;
// the portfolio checks, resolves and de-duplicates the folders and refuses the whole list when one
// of them fails. A refusal shows in the sheet and the list stays as edited.

#include "portfolio/views/PortfolioEditorShell.h"
#include "viewblocks/kit/OpenerDismissedDialog.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace lnh {

class KeyedWidgets;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class PortfolioEditorShell;
class PortfolioIssue;

class PortfolioFolderLibraryEditor : public OpenerDismissedDialog {
    Q_OBJECT

public:
    // Asks the owner for a folder; none when cancelled.
    using ChooseFolder = std::function<std::optional<QString>()>;

    // `close` hears "Cancel", the close button, Escape and a successful save; the opener dismisses
    // the sheet.
    PortfolioFolderLibraryEditor(const QUuid& officeID, OfficeStore& store, std::function<void()> close,
                                 QWidget* parent = nullptr);
    ~PortfolioFolderLibraryEditor() override;

    // Replaces the folder chooser, for tests; by default "Add folder…" opens the modal folder picker.
    void setChooseFolder(ChooseFolder chooseFolder);

    const QList<QString>& folders() const { return folders_; }
    const std::optional<QString>& issue() const { return issue_; }

    // The owner's edits, as the controls make them.
    void addFolder();
    void removeFolder(const QString& path);
    // "Save folders": the list as it stands, in one store call.
    void save();

    PortfolioEditorShell* shell() const { return shell_; }
    QWidget* emptyState() const { return empty_; }
    // The folders' rows in order.
    QList<QWidget*> folderRows() const;
    OfficeQuietButton* addButton() const { return add_; }
    PortfolioIssue* issueLine() const { return issueLine_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    OfficePrimaryButton* saveButton() const { return save_; }

private:
    void build();
    void refresh();

    QUuid officeID_;
    QPointer<OfficeStore> store_;
    QList<QString> folders_;
    std::optional<QString> issue_;
    bool saving_ = false; // until the save asked for has ended
    ChooseFolder chooseFolderWith_;

    PortfolioEditorShell* shell_ = nullptr;
    QWidget* empty_ = nullptr;
    QVBoxLayout* folderColumn_ = nullptr;
    std::unique_ptr<KeyedWidgets> folderRows_;
    OfficeQuietButton* add_ = nullptr;
    PortfolioIssue* issueLine_ = nullptr;
    OfficeQuietButton* cancel_ = nullptr;
    OfficePrimaryButton* save_ = nullptr;
};

} // namespace lnh
