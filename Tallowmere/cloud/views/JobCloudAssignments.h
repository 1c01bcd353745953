#pragma once

// The cloud assignments of a task in the inspector: one card per part of the task that the
// managing director handed to a cloud office, with the office and agent it went to, its delivery
// and work status, the assignment, the last error, the received result, the receipt, and the way
// to the director's combined review once it exists. The cloud office code writes the assignments;
// this section only reads them, from the store's current record of the task and the cloud office's
// last team state.

#include "cloud/CloudOffice.h"
#include "model/Job.h"
#include "model/ResultAttachment.h"
#include "viewblocks/panels/InspectorSection.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace lnh {

class JobMarkdownView;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;

namespace inspector {

// One assignment as stored on the task; a missing field, or one of another JSON kind, reads as empty
// (or unset).
struct CloudAssignment {
    QString id;
    QString cloudOfficeID;
    QString cloudAgentID;
    QString prompt;
    // The cloud office's receipt for the submitted task.
    std::optional<QString> taskID;
    QString status;
    QString output;
    QString error;
    // The director's review task that combines the results.
    std::optional<QUuid> reportJobID;
    bool operator==(const CloudAssignment&) const = default;

    static CloudAssignment from(const CloudDelegation& delegation);
};

// The assignments of the store's current record of the task, or of `job` when the store no longer
// has it, in stored order.
QList<CloudAssignment> currentCloudDelegations(const OfficeStore& store, const Job& job);

// "done", "failed", "stopped" and "interrupted", exactly as written.
bool isFinalCloudStatus(const QString& status);

// How a status is shown: its text, its symbol and the colour of both.
struct CloudStatusLook {
    QString text;
    QString symbol;
    // Read in the current interface theme.
    QColor colour;
    bool operator==(const CloudStatusLook&) const = default;
};
CloudStatusLook cloudStatusLook(const QString& status);

// The label of the button that opens the director's review task in that status.
QString directorReviewLabel(JobStatus status);

} // namespace inspector

// One assignment's card.
class JobCloudAssignmentCard : public QWidget {
    Q_OBJECT

public:
    explicit JobCloudAssignmentCard(QWidget* parent = nullptr);

    // `team` is the cloud office's last team state, `report` the review task as the store has it.
    void setAssignment(const inspector::CloudAssignment& assignment, const std::optional<CloudTeamSnapshot>& team,
                       const std::optional<Job>& report);
    const inspector::CloudAssignment& assignment() const { return assignment_; }

    // Whether the received result is open; closed at first, then the owner's.
    bool resultOpen() const { return resultOpen_; }
    void setResultOpen(bool open);

Q_SIGNALS:
    void reportRequested(const lnh::Job& report);
    void previewRequested(const lnh::ResultAttachment& file);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyLook();

    inspector::CloudAssignment assignment_;
    std::optional<Job> report_;
    bool resultOpen_ = false;
    // What the symbols were last drawn for, so that an unchanged look sets no pixmap.
    struct SymbolLook {
        QString statusSymbol;
        QColor statusColour;
        QColor errorColour;
        qreal ratio = 0;
        bool operator==(const SymbolLook&) const = default;
    };
    std::optional<SymbolLook> shownSymbols_;

    QLabel* office_ = nullptr;
    QLabel* agent_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QLabel* status_ = nullptr;
    SpacedLabel* prompt_ = nullptr;
    QWidget* error_ = nullptr;
    QLabel* errorSymbol_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* resultSection_ = nullptr;
    QAbstractButton* resultToggle_ = nullptr;
    JobMarkdownView* result_ = nullptr;
    OfficeQuietButton* review_ = nullptr;
    QLabel* received_ = nullptr;
    QLabel* receipt_ = nullptr;
};

class JobCloudAssignmentsView : public QWidget {
    Q_OBJECT

public:
    // Hides itself while the task has no cloud assignments, so the sheet may place it
    // unconditionally.
    JobCloudAssignmentsView(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    // Shows the assignments of the task and the team state as they are now. A card that still shows
    // the same assignment (by id) stays, with its result open or closed; assignments that share an
    // id (a missing id reads as empty) keep their cards in the order they are listed.
    void refresh(const Job& job);
    QList<JobCloudAssignmentCard*> cards() const { return order_; }

Q_SIGNALS:
    // The owner asks to open the director's review task.
    void cloudReportRequested(const lnh::Job& report);
    // The owner opened a local file named in a received result.
    void previewRequested(const lnh::ResultAttachment& file);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    OfficeStore& store_;
    QLabel* headingSymbol_ = nullptr;
    SpacedLabel* explanation_ = nullptr;
    QVBoxLayout* cardsColumn_ = nullptr;
    // The cards of each id, in list order.
    QHash<QString, QList<JobCloudAssignmentCard*>> cards_;
    QList<JobCloudAssignmentCard*> order_;
};

namespace cloud {

// The inspector's section of the task's cloud assignments: their cards, a file of a result opening
// in the preview and the director's review over the inspector.
InspectorSectionView assignmentsSection(const InspectorSectionMaking& making);

} // namespace cloud

} // namespace lnh
