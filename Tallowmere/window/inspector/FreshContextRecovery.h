#pragma once

// The way out for a task that stopped at the local protection limit of a long conversation: what
// the limit is, and one retry in a fresh provider conversation, in which the agent is told to
// check what was done already. The inspector shows it, on a card of its own, only while the task
// may be retried that way.

#include "model/Job.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace lnh {

class OfficePrimaryButton;
class OfficeStore;
class SpacedLabel;

class FreshContextRecovery : public QWidget {
    Q_OBJECT

public:
    FreshContextRecovery(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    void refresh(const Job& job);

    OfficePrimaryButton* retryButton() const { return retry_; }

private:
    void applyColours();

    QPointer<OfficeStore> store_;
    Job job_;
    QLabel* symbol_ = nullptr;
    QLabel* heading_ = nullptr;
    SpacedLabel* explanation_ = nullptr;
    OfficePrimaryButton* retry_ = nullptr;
};

} // namespace lnh
