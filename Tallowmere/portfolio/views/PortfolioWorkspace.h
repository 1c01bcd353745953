#pragma once

// The office window's Projects page and Results page: a header with the page's counts, its main
// action and the planning button; the source bar, which chooses between this computer, the
// connected OpenClaw offices and the Tessik offices; the line of the last failure; and below them
// the list of the chosen source beside the detail of the chosen record, or one of the two when
// the page is narrow. It opens the editors, the briefs to the director, the preview of a file and
// the local folders as its one sheet at a time.
//
// The page holds only its view state (PortfolioWorkspaceModel) and shows the document as it is
// after every change of the store; every stored change is a store operation made as the owner.

#include "base/FunctionRef.h"
#include "portfolio/views/PortfolioWorkspaceModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSegmentedControl;
class OfficeSelect;
class OfficeStore;
class PortfolioEmptyState;
class PortfolioIssue;
class PortfolioProjectDetail;
class PortfolioResultDetail;
class PortfolioWorkspaceArea;
class PortfolioWorkspaceList;
class SpacedLabel;

class PortfolioWorkspace : public QWidget {
    Q_OBJECT

public:
    // From this width on the list and the detail stand side by side.
    static constexpr int twoColumnWidth = 760;
    // The list's width beside the detail: a third of the area, at most 320.
    static int masterWidth(int areaWidth);

    PortfolioWorkspace(OfficeStore& store, const QUuid& officeID, PortfolioWorkspaceMode mode,
                       std::optional<QUuid> viewedRemoteOfficeID, std::function<void(const Job&)> openJob,
                       std::function<void(const QString&)> askDirector, QWidget* parent = nullptr);
    ~PortfolioWorkspace() override;

    PortfolioWorkspaceModel& model() { return model_; }
    const PortfolioWorkspaceModel& model() const { return model_; }

    // The window shows another local office's records: the list starts over; an open sheet stays.
    void setOfficeID(const QUuid& officeID);
    // Shows the document and the view state as they are now.
    void refresh();

    // ---- Controls, for tests and the gallery ------------------------------------------------------
    QLabel* titleLabel() const { return title_; }
    QList<QLabel*> countLabels() const { return counts_; }
    OfficePrimaryButton* createButton() const { return create_; }
    OfficeQuietButton* planButton() const { return plan_; }
    OfficeSegmentedControl* scopeControl() const { return scope_; }
    OfficeQuietButton* foldersButton() const { return folders_; }
    OfficeSelect* officeSelect() const { return office_; }
    QLabel* hintLabel() const { return hint_; }
    PortfolioIssue* issueLine() const { return issue_; }
    QWidget* masterColumn() const;
    QWidget* detailPane() const;
    QLineEdit* searchField() const { return search_; }
    OfficeSelect* statusSelect() const { return status_; }
    OfficeQuietButton* archiveSwitch() const { return archiveSwitch_; }
    QLabel* scopeLabel() const { return scopeLabel_; }
    QLabel* listCount() const { return listCount_; }
    QLabel* emptyMessage() const { return emptyMessage_; }
    // The list of headings and rows; its model holds the entries from the top.
    PortfolioWorkspaceList* list() const { return list_; }
    // The records the list shows, from the top.
    QList<OfficeProject> projectRows() const;
    QList<ProjectResult> resultRows() const;
    // Both columns are shown.
    bool isWide() const;
    OfficeQuietButton* backButton() const { return back_; }
    PortfolioEmptyState* emptyState() const;
    PortfolioProjectDetail* projectDetail() const;
    PortfolioResultDetail* resultDetail() const;
    // The sheet shown for the model's sheet; none while none is open.
    QDialog* sheet() const { return sheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSourceBar();
    QWidget* buildMaster();
    QWidget* buildDetail();

    // Runs an event of the view state, then shows its outcome.
    void act(FunctionRef<void(PortfolioWorkspaceModel&)> event);
    // A brief's outcome once it is written; a sent one closes its sheet.
    static QCoro::Task<std::optional<QString>> sent(QPointer<PortfolioWorkspace> self,
                                                    QCoro::Task<std::optional<QString>> sending);
    static QCoro::Task<std::optional<QString>> nothingSent();
    void refreshHeader();
    void refreshSourceBar();
    void refreshMaster();
    void refreshList();
    // Which columns the area shows, and the detail's way back in the narrow page.
    void refreshLayout();
    void refreshDetail();
    // Puts `content` in the detail pane under `key`, unless the pane already shows that key.
    template <class Content>
    Content* detailContent(const QString& key, const std::function<Content*()>& make);
    // Shows the sheet the model holds, replacing another; a sheet for no case closes.
    void presentSheet();
    QDialog* makeSheet(const PortfolioSheet& sheet);
    void dismissSheet();

    PortfolioWorkspaceModel model_;
    bool refreshing_ = false;
    // The store's revision last shown: a change after it of nothing but tasks' live fields shows
    // nowhere on the page.
    quint64 shownRevision_ = 0;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QList<QLabel*> countSymbols_;
    QList<QLabel*> counts_;
    OfficePrimaryButton* create_ = nullptr;
    OfficeQuietButton* plan_ = nullptr;
    OfficeSegmentedControl* scope_ = nullptr;
    OfficeQuietButton* folders_ = nullptr;
    QWidget* officeRow_ = nullptr;
    OfficeSelect* office_ = nullptr;
    QLabel* hint_ = nullptr;
    PortfolioIssue* issue_ = nullptr;
    PortfolioWorkspaceArea* area_ = nullptr;

    QLineEdit* search_ = nullptr;
    OfficeSelect* status_ = nullptr;
    OfficeQuietButton* archiveSwitch_ = nullptr;
    QLabel* scopeLabel_ = nullptr;
    QLabel* listCount_ = nullptr;
    PortfolioWorkspaceList* list_ = nullptr;
    QLabel* emptyMessage_ = nullptr;

    QWidget* backLine_ = nullptr;
    OfficeQuietButton* back_ = nullptr;
    QVBoxLayout* detailColumn_ = nullptr;
    QPointer<QWidget> detail_;
    QString detailKey_;

    QPointer<QDialog> sheet_;
    QString sheetID_;
};

} // namespace lnh
