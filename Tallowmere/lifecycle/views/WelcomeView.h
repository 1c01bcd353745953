#pragma once

// The company setup: a window-modal sheet of five pages ("Accounts", "Workspace", "Office",
// "Director", "Ready") over one setup draft. A header of page chips, the page under its heading,
// and a footer with the issue line and the navigation. Every change of the draft is saved into the
// office document while its office exists, so a setup left unfinished (the application quit on the
// Director page) opens again where it stopped; the last page applies the draft.
//
// The sheet is never dismissed by the owner: its frame has no close button, Escape does nothing, and
// a close the window manager asks for all the same is refused with a line that says how the setup
// ends (only the application's own quit closes it). A review (`allowsCancel`) adds "Save for
// later"; a first setup ends only by being applied.

#include "model/WorkRecords.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class CompanySetupDraftModel;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;

class WelcomeView : public QDialog {
    Q_OBJECT

public:
    using Completed = std::function<void(const CompanySetupCompletion&)>;

    static constexpr int pageCount = 5;
    // The chips' titles, in page order.
    static QStringList steps();
    // A page's heading and the sentence below it; a step outside the pages reads as the last one.
    static QString heading(qint64 step);
    static QString sentence(qint64 step, bool firstSetup);
    // The spacing of a page's column.
    static int pageSpacing(qint64 step);
    // The sheet's size on a screen of that visible area; without a screen, the largest size.
    static QSize sheetSize(const std::optional<QRect>& available);

    // Whether the draft's office is in the document and is a local office.
    static bool targetExists(const OfficeStore& store, const CompanySetupDraft& draft);
    // Whether the account has a signed-in badge; an account never checked is not signed in.
    static bool signedIn(const OfficeStore& store, const QString& accountID);
    // Whether the draft's current page may be left forward.
    static bool canAdvance(const OfficeStore& store, const CompanySetupDraft& draft);
    // Why the page may not be left forward now, in the owner's words; empty while it may.
    static QString advanceRefusal(const OfficeStore& store, const CompanySetupDraft& draft);
    // The line under the navigation, which says what holds the owner back or reassures.
    static QString status(const OfficeStore& store, const CompanySetupDraft& draft);

    // Without an office id the store chooses the office: the saved draft's, or the first local one.
    WelcomeView(OfficeStore& store, bool allowsCancel, std::optional<QUuid> officeID, Completed onCompleted,
                QWidget* parent = nullptr);
    ~WelcomeView() override;

    // The draft, once the sheet has been shown; "Preparing your office…" stands until then.
    bool loaded() const { return loaded_; }
    const CompanySetupDraft& draft() const;
    // What the pages edit; every change writes the draft back and clears the issue line.
    CompanySetupDraftModel& draftModel() const { return *draft_; }
    std::optional<QString> issue() const { return issue_; }
    bool applied() const { return applied_; }
    // The setup is being written: the company no longer needs it, yet the sheet stays until it
    // knows whether the write held.
    bool finishing() const { return finishing_; }
    bool allowsCancel() const { return allowsCancel_; }

    // Back or forward by `delta` pages without checks, within the pages.
    void move(int delta);
    // The primary button: the next page, or on the last page the setup applied.
    void advance();
    // "Save for later" (a review only): keeps the draft and closes, unless the write failed.
    void saveForLater();
    // A chip: jumps back to an earlier page; the current and later pages do nothing.
    void chooseStep(int index);

    // The line that answers a close the sheet refuses.
    static QString closeRefusal(bool allowsCancel);

    // What the sheet shows, for tests and the gallery.
    QString shownIssue() const;
    QString shownStatus() const;
    QAbstractButton* chip(int index) const;
    OfficePrimaryButton* primaryButton() const { return primary_; }
    OfficeQuietButton* backButton() const { return back_; }
    OfficeQuietButton* saveForLaterButton() const { return saveForLater_; }
    QWidget* page() const { return page_; }
    QLabel* preparingLabel() const { return preparing_; }

    // The owner may not dismiss the sheet; only "Save for later" and applying close it.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of the constructor, each building one band of the sheet.
    QWidget* buildHeader();
    QScrollArea* buildPageArea();
    QWidget* buildFooter();

    void load();
    void draftChanged();
    void refresh();
    void showPage();
    bool firstSetup() const;
    void setIssue(const std::optional<QString>& issue);

    OfficeStore& store_;
    const bool allowsCancel_;
    const std::optional<QUuid> officeID_;
    Completed onCompleted_;
    CompanySetupDraftModel* draft_;
    bool loaded_ = false;
    bool loading_ = false;
    std::optional<QString> issue_;
    bool applied_ = false;
    bool finishing_ = false; // the setup is being written
    qint64 shownStep_ = -1;
    bool refreshQueued_ = false;
    bool quitting_ = false;

    QLabel* preparing_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* tagline_ = nullptr;
    QList<QAbstractButton*> chips_;
    QScrollArea* scroll_ = nullptr;
    QLabel* headingTitle_ = nullptr;
    SpacedLabel* headingSentence_ = nullptr;
    QVBoxLayout* pageColumn_ = nullptr;
    std::array<QPointer<QWidget>, pageCount> pages_;
    QPointer<QWidget> page_;
    QWidget* issueRow_ = nullptr;
    QLabel* issueText_ = nullptr;
    OfficeQuietButton* back_ = nullptr;
    OfficeQuietButton* saveForLater_ = nullptr;
    QLabel* statusText_ = nullptr;
    OfficePrimaryButton* primary_ = nullptr;
};

} // namespace lnh
