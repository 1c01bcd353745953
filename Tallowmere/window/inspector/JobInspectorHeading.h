#pragma once

// The band at the top of the task inspector: who works on the task and since when, its status at a
// glance, the way out of the sheet (the close button, and Escape while the sheet is the active
// window), the task's title, and the task's labels and action buttons. The labels stand beside the
// buttons while the band is wide enough for both, above them otherwise.

#include "model/Job.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace lnh {

class JobInspectorMetadata;
class JobTaskActions;
class OfficeQuietButton;
class OfficeStore;
class WrappingRow;

class JobInspectorHeading : public QWidget {
    Q_OBJECT

public:
    // `close` closes the sheet; `handoff`, when given, hands a finished task to another agent.
    JobInspectorHeading(OfficeStore& store, const Job& job, std::function<void()> close,
                        std::function<void()> handoff = {}, QWidget* parent = nullptr);

    // Shows the task and the store as they are now.
    void refresh(const Job& job);

    // The status at a glance: an open question of the agent outranks the status's own words, the
    // colour always follows the status.
    struct Badge {
        QString text;
        QString symbol;
        QColor colour;
        bool operator==(const Badge&) const = default;
    };
    static Badge badge(JobStatus status, bool waitingForAnswer);
    const Badge& shownBadge() const { return badge_; }

    QAbstractButton* closeButton() const;
    JobInspectorMetadata* metadata() const { return metadata_; }
    JobTaskActions* actions() const { return actions_; }
    // Whether the labels stand above the buttons, for want of width.
    bool actionsBelowLabels() const;

Q_SIGNALS:
    void editRequested();
    void steerRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class IdentityTile;
    class StatusBadge;

    void applyColours();

    QPointer<OfficeStore> store_;
    Job job_;
    std::function<void()> close_;
    Badge badge_;
    IdentityTile* tile_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* created_ = nullptr;
    StatusBadge* status_ = nullptr;
    OfficeQuietButton* closeButton_ = nullptr;
    QLabel* title_ = nullptr;
    WrappingRow* details_ = nullptr;
    JobInspectorMetadata* metadata_ = nullptr;
    JobTaskActions* actions_ = nullptr;
};

} // namespace lnh
