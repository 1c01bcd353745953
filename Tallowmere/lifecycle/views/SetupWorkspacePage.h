#pragma once

// The setup's workspace page: the company's and the owner's names, the office's home folder, how
// the team explains things and, folded away, what the office is for. Every control writes the
// shared draft at once; whether the owner may go on is the setup frame's decision.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace lnh {

class CompanySetupDraftModel;
class MessageComposerField;
class OfficeStore;
class SetupDisclosure;
struct CompanySetupDraft;

class SetupWorkspacePage : public QWidget {
    Q_OBJECT

public:
    // Asks the owner for a folder; none when cancelled.
    using ChooseFolder = std::function<std::optional<QString>()>;

    // `clearIssue` empties the setup's message line; typing and choosing a folder call it. Without
    // `chooseFolder` the folder button opens the modal folder picker. The purpose section starts
    // folded and keeps its state while the page lives.
    SetupWorkspacePage(OfficeStore& store, CompanySetupDraftModel& draft, std::function<void()> clearIssue,
                       QWidget* parent = nullptr, ChooseFolder chooseFolder = {});

    // The explanation style the cards show as chosen: the draft's, else the office preferences',
    // else plain language for a first setup and technical terms for a review.
    static bool explainsSimply(const OfficeStore& store, const CompanySetupDraft& draft);

    QLineEdit* companyField() const { return companyField_; }
    QLineEdit* ownerField() const { return ownerField_; }
    QLabel* folderTitle() const { return folderTitle_; }
    QLabel* folderPath() const { return folderPath_; }
    QAbstractButton* useDefaultButton() const { return useDefaultButton_; }
    QAbstractButton* chooseFolderButton() const { return chooseFolderButton_; }
    // The "Plain language" card for true, the "Technical" card for false.
    QAbstractButton* languageCard(bool simple) const;
    SetupDisclosure* purposeSection() const { return purposeSection_; }
    MessageComposerField* purposeField() const { return purposeField_; }

private:
    void refresh();
    void chooseFolder();

    OfficeStore& store_;
    CompanySetupDraftModel& draft_;
    std::function<void()> clearIssue_;
    ChooseFolder chooseFolder_;

    QLineEdit* companyField_ = nullptr;
    QLineEdit* ownerField_ = nullptr;
    QLabel* folderTitle_ = nullptr;
    QLabel* folderPath_ = nullptr;
    QAbstractButton* useDefaultButton_ = nullptr;
    QAbstractButton* chooseFolderButton_ = nullptr;
    QAbstractButton* plainCard_ = nullptr;
    QAbstractButton* technicalCard_ = nullptr;
    SetupDisclosure* purposeSection_ = nullptr;
    MessageComposerField* purposeField_ = nullptr;
};

} // namespace lnh
