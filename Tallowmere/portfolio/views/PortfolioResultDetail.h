#pragma once

// One result as the projects and results pages show it: its status, project and origin; one of its
// versions to read (author, date, summary, body, files and links, the task it came from); and the
// owner's review work on it: approve the latest version, ask for changes, add a version, archive
// or restore it, and discuss it in comments. The view changes the document only to approve,
// comment and archive or restore; the rest it hands to its host. It follows the store, so names,
// the source task and which actions are open change at once.

#include "model/Job.h"
#include "model/PortfolioRecords.h"
#include "model/ResultAttachment.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QUrl;
class QVBoxLayout;

namespace lnh {

class ElidedLabel;
class InlineMarkdownText;
class MessageComposerField;
class OfficeActionMenu;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class PortfolioDetailPage;
class PortfolioIssue;
class PortfolioRowButton;
class PortfolioSection;
class PortfolioSourceLabel;
class PortfolioStatusTag;
class SpacedLabel;

struct PortfolioResultDetailActions {
    std::function<void(const Job&)> openJob;
    std::function<void()> edit;                               // "Add a version"
    std::function<void()> revise;                             // "Request changes"
    std::function<void(const ResultAttachment&)> preview;     // a file attachment row
    std::function<void()> back;                               // empty function: no "Back to project"
};

class PortfolioResultDetail : public QWidget {
    Q_OBJECT

public:
    PortfolioResultDetail(OfficeStore& store, PortfolioResultDetailActions actions, QWidget* parent = nullptr);

    // Shows the result; keeps its own view state (chosen version, comment draft, issue) while the id stays
    // the same and starts fresh for another id. `directorName` is the director's name or "director".
    void setResult(const ProjectResult& result, const QString& directorName);

    const ProjectResult& result() const { return result_; }
    // The number of the version the owner picked; none for the latest.
    std::optional<qint64> selectedVersion() const { return selectedVersion_; }
    // Shows the version with this number, as picking it does.
    void selectVersion(qint64 number);
    std::optional<QString> issue() const { return issue_; }

    // What the view shows, for tests and the gallery.
    OfficeQuietButton* backButton() const { return back_; }
    PortfolioStatusTag* statusTag() const { return tag_; }
    OfficeActionMenu* options() const { return options_; }
    QString title() const;
    QString projectText() const;
    PortfolioSourceLabel* sourceLabel() const { return source_; }
    PortfolioIssue* issueLine() const { return issueLine_; }
    QWidget* versionBlock() const { return versionBlock_; }
    OfficeSelect* versionPicker() const { return picker_; }
    QString authorText() const;
    QString versionDateText() const;
    QWidget* earlierNote() const { return earlier_; }
    QString summaryText() const;
    InlineMarkdownText* body() const { return body_; }
    QWidget* bodyCard() const { return bodyCard_; }
    PortfolioSection* filesSection() const { return files_; }
    const QList<PortfolioRowButton*>& attachmentRows() const { return attachmentRows_; }
    PortfolioSection* sourceTaskSection() const { return sourceTask_; }
    PortfolioRowButton* sourceTaskRow() const { return sourceTaskRow_; }
    QString reviewText() const;
    OfficePrimaryButton* approveButton() const { return approve_; }
    OfficeQuietButton* requestChangesButton() const { return requestChanges_; }
    OfficeQuietButton* addVersionButton() const { return addVersion_; }
    bool reviewButtonsStacked() const;
    PortfolioSection* discussion() const { return discussion_; }
    // The shown comments, as author, date and text.
    QList<QStringList> commentCards() const;
    MessageComposerField* commentField() const { return commentField_; }
    QString commentHint() const;
    OfficeQuietButton* addCommentButton() const { return addComment_; }

    // What the buttons, the menu's archive entry, an attachment row and a link in the body do.
    void approve();
    void addComment();
    void archiveOrRestore();
    void pressAttachment(const ResultAttachment& attachment);
    void openBodyLink(const QUrl& url);

private:
    QWidget* buildHeading();
    QWidget* buildVersion();
    QWidget* buildReview();
    QWidget* buildDiscussion();
    // Takes the result as the view's own, with the rules of its view state.
    void adopt(const ProjectResult& result);
    void refresh();
    void refreshSource(const ResultVersion* version, const OfficeProject* project);
    void refreshVersion(const ResultVersion* version);
    void refreshAttachments(const ResultVersion* version);
    void refreshSourceTask(const ResultVersion* version);
    void refreshComments();
    void refreshCommentButton();
    void settle(std::optional<QString> issue);
    // Settles with what a change came to, once it is written.
    void settleWhenWritten(QCoro::Task<std::optional<QString>> change);

    QPointer<OfficeStore> store_;
    PortfolioResultDetailActions actions_;
    ProjectResult result_;
    bool shown_ = false;
    QString directorName_ = QStringLiteral("director");
    std::optional<qint64> selectedVersion_;
    std::optional<QString> issue_;

    PortfolioDetailPage* page_ = nullptr;
    QVBoxLayout* heading_ = nullptr;
    OfficeQuietButton* back_ = nullptr;
    PortfolioStatusTag* tag_ = nullptr;
    OfficeActionMenu* options_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* project_ = nullptr;
    PortfolioSourceLabel* source_ = nullptr;
    std::optional<QUuid> sourceRemote_;
    std::optional<QUuid> sourceHome_;
    PortfolioIssue* issueLine_ = nullptr;

    QWidget* versionBlock_ = nullptr;
    OfficeSelect* picker_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* versionDate_ = nullptr;
    QWidget* earlier_ = nullptr;
    InlineMarkdownText* summary_ = nullptr;
    QWidget* bodyCard_ = nullptr;
    InlineMarkdownText* body_ = nullptr;
    QString bodyShown_;
    PortfolioSection* files_ = nullptr;
    QList<PortfolioRowButton*> attachmentRows_;
    QList<ResultAttachment> attachmentsShown_;
    PortfolioSection* sourceTask_ = nullptr;
    PortfolioRowButton* sourceTaskRow_ = nullptr;
    QStringList sourceTaskShown_;

    SpacedLabel* explanation_ = nullptr;
    QWidget* reviewRow_ = nullptr;
    OfficePrimaryButton* approve_ = nullptr;
    OfficeQuietButton* requestChanges_ = nullptr;
    OfficeQuietButton* addVersion_ = nullptr;

    PortfolioSection* discussion_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    QList<QWidget*> cardWidgets_;
    QList<QStringList> cardsShown_;
    MessageComposerField* commentField_ = nullptr;
    SpacedLabel* hint_ = nullptr;
    OfficeQuietButton* addComment_ = nullptr;
};

} // namespace lnh
