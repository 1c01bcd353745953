#pragma once

// The record of a task in the inspector's "Run details" row: labelled facts (project, queue
// priority, the outcome of its question, corrections, pinned model, why its agent was chosen, the
// task before it, the next review, the latest activity, the remote office, when it was created),
// each shown only when the task has it, and the row's subtitle naming the agent's department and
// the kind of work.

#include "model/Desk.h"
#include "model/Job.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeStore;

namespace inspector {

// The subtitle of "Run details": the agent's department ("Managing Director" for a coordinator)
// and the kind of work, those that are known, joined with " · "; empty without either.
QString detailSummary(const std::optional<Desk>& desk, const Job& job);

// One labelled fact.
struct DetailRow {
    QString title;
    QString text;
    // The name of the row's widget: "jobAssignmentRationale" for the rationale, else "jobDetail".
    QString name;
    bool operator==(const DetailRow&) const = default;
};
// The facts of `job` in the order shown, dates in `locale`. Facts that name another record (the
// project, the reply task, the previous task, the reviewing agent) fall away when the store no
// longer has it.
QList<DetailRow> detailRows(const OfficeStore& store, const Job& job, const QLocale& locale);

} // namespace inspector

// The facts as a column of rows, each a semibold title above its selectable, muted text.
class JobDetailsView : public QWidget {
    Q_OBJECT

public:
    JobDetailsView(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    // Shows the facts of `job` as the store has its related records now.
    void refresh(const Job& job);
    const QList<inspector::DetailRow>& rows() const { return rows_; }

private:
    // A row's widget with its title and its text.
    struct Fact {
        QWidget* row = nullptr;
        QLabel* title = nullptr;
        QLabel* text = nullptr;
    };

    OfficeStore& store_;
    QList<inspector::DetailRow> rows_;
    QList<Fact> shown_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace lnh
