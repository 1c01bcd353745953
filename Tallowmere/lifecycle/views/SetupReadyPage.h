#pragma once

// The setup's last page: what applying the setup will create (the office's picture, the company,
// the managing director and their model, the account, the office's home, the interior and who
// hires) and an optional first assignment for the director, the one thing the page writes.

#include "model/WorkRecords.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace lnh {

class AgentGlyph;
class CompanySetupDraftModel;
class MessageComposerField;
class OfficeStore;
class SetupThemePreview;
class SpacedLabel;

class SetupReadyPage : public QWidget {
    Q_OBJECT

public:
    struct SummaryRow {
        QString title;
        QString value;
        bool operator==(const SummaryRow&) const = default;
    };

    // `clearIssue` empties the setup's message line; typing the first assignment calls it.
    SetupReadyPage(OfficeStore& store, CompanySetupDraftModel& draft, std::function<void()> clearIssue,
                   QWidget* parent = nullptr);

    // The interior the office will have: the chosen one, or for the automatic choice the one that
    // the office's and the company's names pick. Never `automatic`.
    static OfficeStyle resolvedStyle(const OfficeStore& store, const CompanySetupDraft& draft);
    // The name of the director's model: its catalogue name, else its id; without a model, what
    // the account will run instead.
    static QString modelName(const OfficeStore& store, const CompanySetupDraft& draft);
    // The interior's name as the owner knows it.
    static QString interiorName(OfficeStyle style);
    // Account, office home, interior and new hires, in that order.
    static QList<SummaryRow> summaryRows(const OfficeStore& store, const CompanySetupDraft& draft);
    // The line under the first assignment: what the director does first during the first setup,
    // what an empty assignment means when the setup is reviewed.
    static QString assignmentNote(bool firstSetup);

    SetupThemePreview* preview() const { return preview_; }
    QLabel* companyLabel() const { return company_; }
    AgentGlyph* figure() const { return figure_; }
    QLabel* directorName() const { return directorName_; }
    QLabel* modelLabel() const { return model_; }
    // The values of the summary rows as shown, in order.
    QList<SummaryRow> shownRows() const;
    MessageComposerField* assignmentField() const { return assignmentField_; }
    SpacedLabel* assignmentNoteLabel() const { return assignmentNote_; }

private:
    void refresh();

    OfficeStore& store_;
    CompanySetupDraftModel& draft_;
    std::function<void()> clearIssue_;

    SetupThemePreview* preview_ = nullptr;
    QLabel* company_ = nullptr;
    AgentGlyph* figure_ = nullptr;
    QLabel* directorName_ = nullptr;
    QLabel* model_ = nullptr;
    QList<std::pair<QLabel*, QLabel*>> rows_;
    MessageComposerField* assignmentField_ = nullptr;
    SpacedLabel* assignmentNote_ = nullptr;
};

} // namespace lnh
