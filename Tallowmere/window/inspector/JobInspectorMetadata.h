#pragma once

// The small labels under a task's title in the inspector: the model the task is pinned to, what
// the agent's provider last said about its limits, and the other office the task was handed to.
// Each shows only when it has something to say; the texts are data and shown as they are.

#include "model/Job.h"

#include <QPointer>
#include <QWidget>

namespace lnh {

class OfficeStore;
class SpacedLabel;

class JobInspectorMetadata : public QWidget {
    Q_OBJECT

public:
    JobInspectorMetadata(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    // Shows the task and the store as they are now.
    void refresh(const Job& job);

    // The rows' texts, hidden while their row has nothing to say.
    SpacedLabel* modelLabel() const { return model_; }
    SpacedLabel* limitLabel() const { return limit_; }
    SpacedLabel* officeLabel() const { return office_; }

private:
    class Line;

    void applyColours();

    QPointer<OfficeStore> store_;
    Job job_;
    Line* modelRow_ = nullptr;
    Line* limitRow_ = nullptr;
    Line* officeRow_ = nullptr;
    SpacedLabel* model_ = nullptr;
    SpacedLabel* limit_ = nullptr;
    SpacedLabel* office_ = nullptr;
};

} // namespace lnh
