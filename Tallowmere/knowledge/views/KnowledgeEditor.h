#pragma once

// The sheet in which the owner adds a knowledge record to an office or edits one. It works on its
// own copy of the record and hands the whole copy to the knowledge base as the owner when "Save
// record" is pressed; the knowledge base alone decides what is acceptable, and its refusal shows
// in the sheet as it is written. Only kind, project, title, text, source, visibility and origin
// change here: identity, dates, authorship, evidence, archive state and revision reach the
// knowledge base as they came in, so that it can tell whether the record moved on meanwhile.

#include "model/OfficeState.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;

namespace knowledge {

// The projects a record of the office may belong to: the office's active projects, and the
// archived one the record already names, in stored order.
QList<OfficeProject> editorProjects(const OfficeState& state, const QUuid& officeID, const KnowledgeRecord& record);
// The agents whose private memory a record of the office may be: those not archived, in stored order.
QList<Desk> editorAgents(const OfficeState& state, const QUuid& officeID);
// The offices a record may come from: every connected OpenClaw office, in stored order.
QList<Office> originOffices(const OfficeState& state);
// Whether the record's project decides its origin: it names a project that came from a remote office.
bool originFixedByProject(const OfficeState& state, const KnowledgeRecord& record);

} // namespace knowledge

class KnowledgeEditor : public QDialog {
    Q_OBJECT

public:
    // `saved` hears every successful save with the record as stored; `close` hears "Cancel", the
    // close button and Escape. The sheet leaves its dismissal to its opener.
    KnowledgeEditor(const KnowledgeRecord& record, const Office& office, OfficeStore& store,
                    std::function<void(const KnowledgeRecord&)> saved, std::function<void()> close,
                    QWidget* parent = nullptr);

    // The working copy.
    const KnowledgeRecord& record() const { return record_; }
    // The last refusal of a save.
    const std::optional<QString>& issue() const { return issue_; }

    // "Save record": one save of the working copy as the owner.
    void save();

    OfficeSelect* kindSelect() const { return kind_; }
    OfficeSelect* projectSelect() const { return project_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* bodyField() const { return body_; }
    QLineEdit* sourceField() const { return source_; }
    OfficeSelect* visibilitySelect() const { return visibility_; }
    OfficeSelect* originSelect() const { return origin_; }
    QLabel* heading() const { return heading_; }
    QLabel* issueLabel() const { return issueLabel_; }
    OfficeQuietButton* closeButton() const { return closeButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    OfficePrimaryButton* saveButton() const { return saveButton_; }

public Q_SLOTS:
    // Escape asks the opener to close, as "Cancel" does.
    void reject() override;

private:
    // The choices of the selects from the document as it is now, and what they show.
    void refreshChoices();
    void chooseProject(const QVariant& value);

    KnowledgeRecord record_;
    Office office_;
    QPointer<OfficeStore> store_;
    std::function<void(const KnowledgeRecord&)> saved_;
    std::function<void()> close_;
    std::optional<QString> issue_;
    bool saving_ = false; // until the save asked for has ended

    QLabel* heading_;
    OfficeQuietButton* closeButton_;
    OfficeSelect* kind_;
    OfficeSelect* project_;
    QLineEdit* title_;
    QPlainTextEdit* body_;
    QLineEdit* source_;
    OfficeSelect* visibility_;
    OfficeSelect* origin_;
    QLabel* issueLabel_;
    OfficeQuietButton* cancelButton_;
    OfficePrimaryButton* saveButton_;
};

} // namespace lnh
