#include "window/inspector/JobDetails.h"

#include "model/PortfolioFacts.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TaskPriorityLabel.h"
#include "viewblocks/panels/InspectorText.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The texts of the free functions below are the view's.
QString tr(const char* text)
{
    return JobDetailsView::tr(text);
}

QString workKindTitle(StaffingWorkKind kind)
{
    switch (kind) {
    case StaffingWorkKind::operations: return tr("Operations");
    case StaffingWorkKind::research: return tr("Research");
    case StaffingWorkKind::engineering: return tr("Engineering");
    case StaffingWorkKind::design: return tr("Design");
    case StaffingWorkKind::quality: return tr("Quality review");
    case StaffingWorkKind::general: return tr("General");
    }
    return {};
}

// The day in the locale's long style without its weekday ("14 May 2025"), the month's name cut
// short when `shortMonth`, then the locale's short time of day.
QString dayAndTime(const QLocale& locale, Date date, bool shortMonth)
{
    static const QRegularExpression weekday(u"\\s*d{4}[,.]?\\s*"_s);
    static const QRegularExpression month(u"M{4}"_s);
    QString format = locale.dateFormat(QLocale::LongFormat).remove(weekday);
    if (shortMonth)
        format.replace(month, u"MMM"_s);
    const QDateTime local = date.toDateTime().toLocalTime();
    return tr("%1, %2").arg(locale.toString(local.date(), format.trimmed()),
                            locale.toString(local.time(), QLocale::ShortFormat));
}

} // namespace

QString inspector::detailSummary(const std::optional<Desk>& desk, const Job& job)
{
    QStringList parts;
    if (desk)
        parts.append(desk->isCoordinator() ? tr("Managing Director") : departmentTitle(desk->homeDepartment()));
    if (job.workKind)
        parts.append(workKindTitle(*job.workKind));
    return parts.join(u" · "_s);
}

QList<inspector::DetailRow> inspector::detailRows(const OfficeStore& store, const Job& job, const QLocale& locale)
{
    QList<DetailRow> rows;
    const auto add = [&rows](const QString& title, const QString& text, const QString& name = u"jobDetail"_s) {
        rows.append(DetailRow{title, text, name});
    };

    if (job.projectID)
        if (const OfficeProject* project = store.state().project(*job.projectID))
            add(tr("Project"), project->name);
    add(tr("Queue priority"), workroom::priorityTitle(job.priority.value_or(TaskPriority::normal)));
    if (job.questionAnsweredAt) {
        // A reply task answered the question; without one it was dismissed.
        add(job.questionReplyID ? tr("Question answered") : tr("Question dismissed"),
            dayAndTime(locale, *job.questionAnsweredAt, true));
        if (job.questionReplyID)
            if (const Job* reply = store.job(*job.questionReplyID))
                add(tr("Answer"), reply->prompt);
    }
    if (job.steeringNotes && !job.steeringNotes->isEmpty())
        add(tr("Corrections"), job.steeringNotes->join(u"\n\n"_s));
    if (job.modelSelection)
        add(tr("Fixed agent model"), job.modelSelection->label() + u"\n"_s + job.modelSelection->reason);
    if (const QString reason = text::trimmed(job.staffingReason.value_or(QString())); !reason.isEmpty())
        add(tr("Assignment rationale"), reason, u"jobAssignmentRationale"_s);
    if (job.parentID)
        if (const Job* parent = store.job(*job.parentID))
            add(tr("Previous task"), parent->title);
    if (job.status == JobStatus::queued && job.reviewDeskID)
        if (const Desk* reviewer = store.desk(*job.reviewDeskID))
            add(tr("Next review"), reviewer->name);
    if (!job.activity.isEmpty())
        add(tr("Latest activity"), job.activity);
    if (job.targetOfficeID)
        add(tr("Remote office"), tr("This office uses its own tools and permissions. Stopping reception does not "
                                    "cancel work on the remote gateway."));
    add(tr("Created"), dayAndTime(locale, job.created, false));
    return rows;
}

JobDetailsView::JobDetailsView(OfficeStore& store, const Job& job, QWidget* parent) : QWidget(parent), store_(store)
{
    setObjectName(u"jobDetails"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        for (QLabel* text : findChildren<QLabel*>(u"detailText"_s))
            OfficeColors::setTextColour(text, OfficeColors::muted());
    });
    refresh(job);
}

void JobDetailsView::refresh(const Job& job)
{
    const QList<inspector::DetailRow> rows = inspector::detailRows(store_, job, locale());
    if (rows == rows_)
        return;
    rows_ = rows;
    // The rows are kept and take their new texts, so that a new activity line lays out only that
    // line; rows are added or dropped at the end as the number of facts changes.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const inspector::DetailRow& row = rows[i];
        if (i == shown_.size()) {
            Fact fact;
            fact.row = new QWidget(this);
            auto* lines = new QVBoxLayout(fact.row);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(6);
            fact.title = inspector::plainLabel(u"detailTitle"_s, OfficeFonts::sized(font(), 11.5, QFont::DemiBold),
                                               QColor(), fact.row);
            lines->addWidget(fact.title);
            fact.text = inspector::selectableLabel(u"detailText"_s, OfficeFonts::sized(font(), 12),
                                                   OfficeColors::muted(), fact.row);
            lines->addWidget(fact.text);
            column_->addWidget(fact.row);
            shown_.append(fact);
        }
        const Fact& fact = shown_[i];
        fact.row->setObjectName(row.name);
        fact.title->setText(row.title);
        fact.text->setText(row.text);
    }
    while (shown_.size() > rows.size())
        delete shown_.takeLast().row;
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobDetails.cpp"
