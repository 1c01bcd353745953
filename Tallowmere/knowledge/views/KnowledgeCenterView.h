#pragma once

// The owner's screen over one office's knowledge: the records with keyword search and filters by
// project, origin and archive state; the chosen record with its text, source and review; the
// owner's changes (add, edit, archive, restore, remove for good, mark reviewed), each one call of
// the knowledge base as the owner; and the office's shared rules, the standing instructions every
// agent of the office receives.
//
// The view keeps only its own state (search, filters, the chosen record, the open sheets, the
// rules being edited and the last failure) and derives everything else from the document at every
// change. The office window shows it as a page of a local office, where the list and the record
// fill the page and scroll each on their own, and the settings as a section of a page that
// scrolls, where the record is as tall as its text and the list as tall as its rows up to a limit,
// so that no scrolling area stands inside another while the list is short.

#include "knowledge/views/KnowledgeCenterModel.h"
#include "model/Office.h"
#include "model/ResultAttachment.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace lnh {

class DisclosureToggle;
class JobMarkdownView;
class KnowledgeBase;
class KnowledgeEditor;
class KnowledgeKindTag;
class KnowledgeRecordList;
class KnowledgeRecordModel;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SettingsPageContext;
class SpacedLabel;
struct SectionMaking;

class KnowledgeCenterView : public QWidget {
    Q_OBJECT

public:
    // Where the centre stands.
    enum class Placement { ownPage, scrollingPage };
    // The most a list stands tall in a page that scrolls, a little more than the settings show of a
    // section in the default window; a longer one scrolls its rows.
    static constexpr int listLimit = 720;

    KnowledgeCenterView(const Office& office, OfficeStore& store, QWidget* parent = nullptr,
                        Placement placement = Placement::ownPage);
    ~KnowledgeCenterView() override;

    // The settings' memory section of a local office: its knowledge centre, in the page that
    // scrolls.
    static QWidget* section(const SectionMaking& making);
    // The settings' memory section of a remote office, whose memory stays with its lead.
    static QWidget* remoteOffice(SettingsPageContext& context, QWidget* parent);

    // Shows another office's knowledge in this view: the search, the project filter and the chosen
    // record start over and the office's rules are read again; the origin and archive filters, a
    // failure shown and the open sheets stay.
    void setOffice(const Office& office);
    const Office& office() const { return office_; }

    // View state.
    const KnowledgeFilters& filters() const { return filters_; }
    void setQuery(const QString& query);
    void setProjectFilter(const QString& value);
    void setOriginFilter(const QString& value);
    void setShowArchived(bool archived);
    const std::optional<QUuid>& selected() const { return selected_; }
    void select(const std::optional<QUuid>& id);
    const std::optional<QString>& issue() const { return issue_; }
    QString sharedRules() const;

    // Derived from the document and the view state.
    const QList<KnowledgeRecord>& records() const { return records_; }
    // The chosen record as listed; none while it is not listed.
    std::optional<KnowledgeRecord> detail() const;

    // The owner's actions. Those on a record act on the record shown in the detail pane.
    void addKnowledge();
    void editRecord();
    void toggleArchived();
    // Asks for confirmation before removing an archived record for good.
    void askRemoval();
    void confirmRemoval();
    void cancelRemoval();
    void markReviewed();
    void saveRules();

    // Controls, for tests and the gallery.
    OfficePrimaryButton* addButton() const { return addButton_; }
    QLineEdit* searchField() const { return search_; }
    OfficeSelect* projectSelect() const { return projectSelect_; }
    OfficeSelect* originSelect() const { return originSelect_; }
    QCheckBox* archivedBox() const { return archivedBox_; }
    QLabel* issueLabel() const { return issueText_; }
    KnowledgeRecordList* list() const { return list_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* emptyTitleLabel() const { return emptyTitle_; }
    SpacedLabel* emptyTextLabel() const { return emptyText_; }
    QWidget* placeholder() const { return placeholder_; }
    QWidget* detailPane() const { return detailPane_; }
    OfficeQuietButton* editButton() const { return editButton_; }
    OfficeQuietButton* archiveButton() const { return archiveButton_; }
    OfficeQuietButton* removeButton() const { return removeButton_; }
    OfficeQuietButton* reviewButton() const { return reviewButton_; }
    JobMarkdownView* bodyView() const { return body_; }
    DisclosureToggle* rulesToggle() const { return rulesToggle_; }
    QPlainTextEdit* rulesField() const { return rulesField_; }
    QLabel* rulesCounterLabel() const { return rulesCounter_; }
    OfficeQuietButton* saveRulesButton() const { return saveRules_; }
    KnowledgeEditor* editor() const;
    QMessageBox* removalQuestion() const;
    QWidget* previewSheet() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFilters();
    QWidget* buildIssue();
    QWidget* buildMain();
    QWidget* buildDetail();
    QWidget* buildRules();

    KnowledgeBase* base() const;
    // Derives the list, the filter choices and the detail pane again from the document.
    void refresh();
    void showDetail();
    void showIssue();
    void showRulesCount();
    void loadRules();
    // Ends an action on the knowledge base: none after a success, else the failure's sentence.
    // Whatever an earlier action still being written comes to is not shown after it.
    void settle(const std::optional<QString>& failure);
    // Settles with what a change of the knowledge base came to, once its save has ended.
    template <class Saving>
    void settleWhenSaved(Saving saving);
    quint64 actions_ = 0;
    void openEditor(const KnowledgeRecord& record);
    void closeEditor();
    // Closes the removal question without taking it as the owner's answer.
    void dismissRemoval();
    void openPreview(const ResultAttachment& attachment);

    Office office_;
    QPointer<OfficeStore> store_;
    Placement placement_;
    // The store's revision last shown: a change after it of nothing but tasks' live fields shows
    // nowhere in the centre.
    quint64 shownRevision_ = 0;
    KnowledgeFilters filters_;
    std::optional<QUuid> selected_;
    std::optional<QString> issue_;
    std::optional<KnowledgeRecord> deleting_;
    QList<KnowledgeRecord> records_;
    // What the list was derived from, so that a change elsewhere in the document ranks nothing again.
    struct Inputs {
        std::optional<QList<KnowledgeRecord>> knowledge;
        std::optional<QList<OfficeProject>> projects;
        QList<Office> offices;
        QUuid officeID;
        KnowledgeFilters filters;
        bool operator==(const Inputs&) const = default;
    };
    std::optional<Inputs> derivedFrom_;

    OfficePrimaryButton* addButton_ = nullptr;
    QLineEdit* search_ = nullptr;
    OfficeSelect* projectSelect_ = nullptr;
    OfficeSelect* originSelect_ = nullptr;
    QCheckBox* archivedBox_ = nullptr;
    QWidget* issueRow_ = nullptr;
    QLabel* issueText_ = nullptr;
    KnowledgeRecordModel* model_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    KnowledgeRecordList* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    SpacedLabel* emptyText_ = nullptr;
    QStackedWidget* detailStack_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* detailPane_ = nullptr;
    KnowledgeKindTag* detailKind_ = nullptr;
    OfficeQuietButton* editButton_ = nullptr;
    OfficeQuietButton* archiveButton_ = nullptr;
    OfficeQuietButton* removeButton_ = nullptr;
    QLabel* detailTitle_ = nullptr;
    QLabel* originSymbol_ = nullptr;
    QLabel* originText_ = nullptr;
    QWidget* privateLabel_ = nullptr;
    QLabel* privateText_ = nullptr;
    JobMarkdownView* body_ = nullptr;
    QLabel* sourceText_ = nullptr;
    QLabel* updatedText_ = nullptr;
    QWidget* unreviewed_ = nullptr;
    OfficeQuietButton* reviewButton_ = nullptr;
    QWidget* reviewed_ = nullptr;
    QLabel* reviewedText_ = nullptr;
    DisclosureToggle* rulesToggle_ = nullptr;
    QWidget* rulesContent_ = nullptr;
    QPlainTextEdit* rulesField_ = nullptr;
    QLabel* rulesCounter_ = nullptr;
    OfficeQuietButton* saveRules_ = nullptr;
    QPointer<KnowledgeEditor> editor_;
    QPointer<QMessageBox> removal_;
    QPointer<QWidget> preview_;
};

} // namespace lnh
