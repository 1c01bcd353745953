#pragma once

// The context inspector: a read-only sheet of what continuity material the office holds for one
// agent, optionally narrowed to one task. The scope (office, project, folder), the agent's context
// maintenance and the task's recorded usage, the note linked to the task, the durable checkpoints
// and task notes of the scope, the agent's saved conversations and the knowledge it may read; a
// search narrows the conversations and the knowledge, and every row opens its full text.
//
// It reads the store afresh whenever the store changes and never writes. An agent or task that
// the store drops keeps showing the copy the opener passed.

#include "continuity/AgentContextSnapshot.h"
#include "knowledge/KnowledgeBase.h"
#include "model/Desk.h"
#include "model/Job.h"
#include "model/RunRecords.h"
#include "model/WorkRecords.h"
#include "viewblocks/panels/InspectorSection.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeSelect;
class OfficeStore;
class WorkroomSearchField;

// What a row opens: its heading, labelled lines and full text.
struct ContextEvidenceRecord {
    QUuid id = newID(); // fresh on every opening
    QString title;
    QString metadata;
    QString body;
};

namespace inspector {

// The text after "Recorded … usage: ": uncached input plus output, grouped in the user's locale,
// then " uncached tokens"; "Not reported" without usage.
QString usageLabel(const std::optional<RunTokenUsage>& usage);
// The maintenance summary of an agent's run controls.
QString maintenanceLine(const RunControlPolicy& policy);
// The knowledge records of the agent's office that it may read in the project scope, newest
// update first. Nothing without a knowledge base, since then nothing is offered to agents either.
QList<KnowledgeRecord> availableKnowledge(OfficeStore& store, const Desk& desk, const std::optional<QUuid>& projectID);
// Whether an item's search text stays under the query: a blank query keeps everything, any other
// must appear as typed, blanks included, without regard to case.
bool matchesQuery(const QString& searchText, const QString& query);

} // namespace inspector

class ContextInspector : public QDialog {
    Q_OBJECT

public:
    // `desk` and `job` are the agent and task as the opener knew them; `close` is what "Done" and
    // Escape do.
    ContextInspector(OfficeStore& store, const Desk& desk, const std::optional<Job>& job, std::function<void()> close,
                     QWidget* parent = nullptr);
    ~ContextInspector() override;

    std::optional<QUuid> projectID() const { return projectID_; }
    QString query() const { return query_; }
    WorkroomSearchField* searchField() const { return search_; }
    // The scope's picker; shown only without a task.
    OfficeSelect* projectPicker() const { return picker_; }
    // The row's detail sheet while one is open.
    QDialog* detailSheet() const { return detail_; }
    const std::optional<ContextEvidenceRecord>& selectedRecord() const { return selected_; }

public Q_SLOTS:
    void reject() override;

private:
    class Section;

    void build();
    void refresh();
    void open(const ContextEvidenceRecord& record);

    // The agent and task as the store has them now; the opener's copies once they are gone.
    Desk currentDesk() const;
    std::optional<Job> currentJob() const;

    QPointer<OfficeStore> store_;
    Desk desk_;
    std::optional<Job> job_;
    std::function<void()> close_;
    QString query_;
    // The application's own data folder, whose paths are no folders of the owner's.
    QString dataFolder_;
    std::optional<QUuid> projectID_;
    std::optional<ContextEvidenceRecord> selected_;

    QLabel* subtitle_ = nullptr;
    QLabel* officeName_ = nullptr;
    QWidget* pickerRow_ = nullptr;
    OfficeSelect* picker_ = nullptr;
    QLabel* projectLine_ = nullptr;
    QLabel* folder_ = nullptr;
    QWidget* issue_ = nullptr;
    QLabel* issueText_ = nullptr;
    QLabel* maintenanceLine_ = nullptr;
    QLabel* preparationUsage_ = nullptr;
    QLabel* taskUsage_ = nullptr;
    Section* linked_ = nullptr;
    Section* checkpoints_ = nullptr;
    Section* completionNotes_ = nullptr;
    WorkroomSearchField* search_ = nullptr;
    Section* conversations_ = nullptr;
    Section* knowledge_ = nullptr;
    QPointer<QDialog> detail_;

    // What the rows were last built from: an unrelated change of the store keeps them, with their
    // hover and a press under way.
    struct Shown {
        AgentContextSnapshot snapshot;
        Desk desk;
        std::optional<Job> job;
        std::optional<QUuid> projectID;
        QString query;
        QString subtitle;
        QString maintenance;
        std::optional<QList<OfficeProject>> projects;
        std::optional<QList<KnowledgeRecord>> knowledge;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_;
};

namespace continuity {

// The task inspector's way to the agent's context and memory for the task: a button, shown where the
// task's agent is known, that opens this sheet over the inspector.
InspectorSectionView contextSection(const InspectorSectionMaking& making);

} // namespace continuity

} // namespace lnh
