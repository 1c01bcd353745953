#pragma once

// The overview page of a local office: the decisions that wait for the owner, the work under way,
// the office's project records grouped by the office that holds them, and its latest results.
// Everything on it is read afresh from the document on every refresh; it writes nothing.

#include "model/Date.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "viewblocks/panels/OfficePageView.h"
#include "viewblocks/panels/OfficeConversationCard.h" // OfficePages.h hands out a QPointer of it
#include "viewblocks/state/OfficeWindowState.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace lnh {

class BootTimer;

namespace workroom {

// What the overview of one office shows, derived from the document at one moment and read before
// the document changes again.
struct Overview {
    TaskList jobs;                    // the office's tasks, in document order
    TaskList attention;               // those that need the owner, in WorkroomAttention's order
    QList<OfficeProject> projects;  // the office's records that are not archived, in document order
    QList<ProjectResult> results;    // their results that are not archived, newest first
    QList<OfficeProject> stale;     // open records not updated for more than seven days

    // The tasks running or waiting for an approval, and the first of them in document order.
    qsizetype inProgress() const;
    std::optional<Job> firstInProgress() const;
    qsizetype toReview() const;
    // The records held on this computer (no remote office) or by the given remote office,
    // newest first.
    QList<OfficeProject> group(const std::optional<QUuid>& remoteOfficeID) const;
    // The name of a result's project; "Project" when it is not among the office's records.
    QString projectName(const ProjectResult& result) const;
};

Overview overview(const OfficeState& state, const QUuid& officeID, Date now);
// The same with the office's tasks read from its index, made from `state`.
Overview overview(const OfficeState& state, const OfficeTaskIndex& tasks, const QUuid& officeID, Date now);

} // namespace workroom

class WorkroomDashboard : public OfficePageView {
    Q_OBJECT

public:
    WorkroomDashboard(OfficePageContext& context, QWidget* parent = nullptr);
    ~WorkroomDashboard() override;
    void refresh() override;
    // Of a task's live fields the page shows only a decision's activity line: a live change
    // updates the lines of the decisions listed and leaves the rest as it is.
    bool refreshLive(const QSet<QUuid>& jobs) override;

    // The stale notice's sentence for that many records.
    static QString staleNotice(qsizetype count);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void openJob(const Job& job);
    void openPage(OfficePage::Kind kind);
    void updateDates();

    // The steps of a refresh, each building one part of the column from what it shows.
    QVBoxLayout* buildHeading();
    QHBoxLayout* buildTiles(const workroom::Overview& shown);
    QWidget* buildMetricTile(const QString& name, const QString& caption, qsizetype count, const QString& icon,
                             const std::function<void()>& action);
    QWidget* buildDecisions(const TaskList& listed);
    QVBoxLayout* buildProjectGroups(const workroom::Overview& shown, const QList<Office>& offices);
    QWidget* buildProjectGroup(const QString& caption, const QString& icon,
                               const QList<OfficeProject>& values);
    QWidget* buildStaleNotice(qsizetype count);
    void addResults(QVBoxLayout* column, const workroom::Overview& shown);

    OfficePageContext& context_;
    QVBoxLayout* content_;
    QWidget* column_ = nullptr;
    // The results' relative dates, kept current while the page shows.
    QList<std::pair<QLabel*, Date>> dates_;
    // The second line of each listed decision, by task.
    QHash<QUuid, QPointer<QLabel>> decisionDetails_;
    std::unique_ptr<BootTimer> tick_;
};

} // namespace lnh
