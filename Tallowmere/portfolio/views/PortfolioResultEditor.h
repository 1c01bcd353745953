#pragma once

// The sheet in which the owner saves a new result of a project, or a new version of a result: a
// title, a summary, a report and references to files on this computer and to web pages. Files are
// never read or copied here; a reference is only their location. The whole version goes to the
// portfolio in one save as the owner, which trims and checks it; its refusal shows in the sheet
// while every field stays. A new version carries the revision the sheet was opened with, so a
// result changed meanwhile is refused rather than overwritten.

#include "model/PortfolioRecords.h"

#include "portfolio/views/PortfolioEditorShell.h"
#include "viewblocks/kit/OpenerDismissedDialog.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace lnh {

class KeyedWidgets;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class PortfolioEditorShell;
class PortfolioIssue;
class PortfolioSourceLabel;
class PortfolioTextEditor;

class PortfolioResultEditor : public OpenerDismissedDialog {
    Q_OBJECT

public:
    // Asks the owner for files; their paths in the order chosen, none when cancelled.
    using ChooseFiles = std::function<QStringList()>;

    // `original`: the result when a new version is added; `projects`: the choosable (unarchived)
    // projects; `projectID`: the initial project. `saved` hears a successful save with the result
    // as stored, `close` "Cancel", the close button and Escape; the opener dismisses the sheet.
    PortfolioResultEditor(OfficeStore& store, std::optional<ProjectResult> original, QList<OfficeProject> projects,
                          QUuid projectID, std::function<void(const ProjectResult&)> saved,
                          std::function<void()> close, QWidget* parent = nullptr);
    ~PortfolioResultEditor() override;

    // The save button: the version as typed, as the owner.
    void commit();

    // Replaces the file chooser, for tests; by default "Attach files…" opens a modal file dialog.
    void setChooseFiles(ChooseFiles chooseFiles);

    // A link that may be added: an http or https address with a host and without a user name or
    // password.
    static bool acceptsLink(const QString& link);

    bool isNewVersion() const { return original_.has_value(); }
    const QUuid& projectID() const { return projectID_; }
    const QString& title() const { return title_; }
    const QString& summary() const { return summary_; }
    const QString& bodyText() const { return bodyText_; }
    const QList<ResultAttachment>& attachments() const { return attachments_; }
    const QString& link() const { return link_; }
    const std::optional<QString>& issue() const { return issue_; }
    // Whether the save button may save: a title that is not blank, and a summary, report or
    // reference.
    bool canSave() const;

    // The owner's edits, as the controls make them.
    void chooseProject(const QUuid& projectID);
    void chooseFiles();
    // Adds each path not referenced yet, in order.
    void addFiles(const QStringList& paths);
    // Adds the typed link when it is acceptable; otherwise says so and keeps it in the field.
    void addLink();
    void removeAttachment(const QUuid& id);

    PortfolioEditorShell* shell() const { return shell_; }
    OfficeSelect* projectSelect() const { return project_; }
    PortfolioSourceLabel* sourceLabel() const { return source_; }
    QLineEdit* titleField() const { return titleField_; }
    PortfolioTextEditor* summaryEditor() const { return summaryEditor_; }
    PortfolioTextEditor* reportEditor() const { return reportEditor_; }
    // The attachments' rows in order.
    QList<QWidget*> attachmentRows() const;
    OfficeQuietButton* attachButton() const { return attach_; }
    QLineEdit* linkField() const { return linkField_; }
    OfficeQuietButton* addLinkButton() const { return addLink_; }
    PortfolioIssue* issueLine() const { return issueLine_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    OfficePrimaryButton* saveButton() const { return save_; }

private:
    void build();
    void refresh();
    void refreshAttachments();
    // The origin of the chosen project, made anew when the choice changes.
    void showSource();
    void showIssue(const std::optional<QString>& issue);

    std::optional<ProjectResult> original_;
    QList<OfficeProject> projects_;
    QPointer<OfficeStore> store_;
    std::function<void(const ProjectResult&)> saved_;
    QUuid projectID_;
    QString title_;
    QString summary_;
    QString bodyText_;
    QList<ResultAttachment> attachments_;
    QString link_;
    std::optional<QString> issue_;
    bool saving_ = false; // until the save asked for has ended
    ChooseFiles chooseFilesWith_;

    PortfolioEditorShell* shell_ = nullptr;
    OfficeSelect* project_ = nullptr;
    QVBoxLayout* projectColumn_ = nullptr;
    PortfolioSourceLabel* source_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    PortfolioTextEditor* summaryEditor_ = nullptr;
    PortfolioTextEditor* reportEditor_ = nullptr;
    QVBoxLayout* attachmentColumn_ = nullptr;
    std::unique_ptr<KeyedWidgets> attachmentRows_;
    OfficeQuietButton* attach_ = nullptr;
    QLineEdit* linkField_ = nullptr;
    OfficeQuietButton* addLink_ = nullptr;
    PortfolioIssue* issueLine_ = nullptr;
    OfficeQuietButton* cancel_ = nullptr;
    OfficePrimaryButton* save_ = nullptr;
};

} // namespace lnh
