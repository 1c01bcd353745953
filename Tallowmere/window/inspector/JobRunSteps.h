#pragma once

// The steps recorded during a task's run, as the inspector's "Activity" row lists them: every step
// in the stored order, each with a marker (an orange exclamation mark for a step that failed, a
// small muted dot otherwise), its title, its detail when it has one and its time of day. A
// director's plan is one step told in words, where the step of the tool that handed it in stood,
// or after the others.

#include "model/Job.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeStore;
struct OfficeState;

namespace inspector {

// The steps the Activity row lists for `job`: the recorded ones, the plan of a director's task in
// place of the tool step that carried its text.
QList<RunStep> shownSteps(const OfficeState& state, const Job& job);

} // namespace inspector

class JobRunStepRow : public QWidget {
    Q_OBJECT

public:
    explicit JobRunStepRow(const RunStep& step, QWidget* parent = nullptr);

    const RunStep& step() const { return step_; }
    QString markerSymbol() const;
    // Read in the current interface theme.
    QColor markerColour() const;

private:
    void applyColours();

    RunStep step_;
    QLabel* marker_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* time_ = nullptr;
};

class JobRunStepsView : public QWidget {
    Q_OBJECT

public:
    JobRunStepsView(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    // Lists the steps recorded on `job`; none when it has none.
    void refresh(const Job& job);

    QList<JobRunStepRow*> rows() const { return rows_; }

private:
    const OfficeStore* store_;
    QList<RunStep> steps_;
    QList<JobRunStepRow*> rows_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace lnh
