#include "window/inspector/JobRunSteps.h"

#include "director/PlanWords.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/InspectorText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace inspector {

QList<RunStep> shownSteps(const OfficeState& state, const Job& job)
{
    QList<RunStep> steps = job.runSteps.value_or(QList<RunStep>{});
    if (steps.isEmpty())
        return steps;
    // The tool through which a director hands in its plan holds the plan's raw text, which is
    // no step the owner reads; what the plan did takes its place.
    const auto answer = std::ranges::find(steps, u"StructuredOutput"_s, &RunStep::title);
    const QStringList sentences = director::planSentences(state, job);
    if (sentences.isEmpty()) {
        if (answer != steps.end())
            steps.erase(answer);
        return steps;
    }
    const Date date = answer != steps.end() ? answer->date : job.completedAt.value_or(steps.last().date);
    // The task's own id: the step stays the same row while the plan's effects do.
    const RunStep plan{job.id, date, u"Plan"_s, sentences.join(u'\n'), false};
    if (answer != steps.end())
        *answer = plan;
    else
        steps.append(plan);
    return steps;
}

} // namespace inspector

JobRunStepRow::JobRunStepRow(const RunStep& step, QWidget* parent) : QWidget(parent), step_(step)
{
    setObjectName(u"runStep"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(11);

    marker_ = new QLabel(this);
    marker_->setObjectName(u"runStepMarker"_s);
    marker_->setFixedSize(15, 16);
    marker_->setAlignment(Qt::AlignCenter);
    row->addWidget(marker_, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(5);
    QLabel* title = inspector::selectableLabel(u"runStepTitle"_s, OfficeFonts::sized(font(), 12, QFont::Medium),
                                               QColor(), this);
    title->setTextInteractionFlags(Qt::NoTextInteraction);
    title->setCursor(Qt::ArrowCursor);
    title->setText(step.title);
    text->addWidget(title);
    detail_ = inspector::selectableLabel(u"runStepDetail"_s, OfficeFonts::sized(font(), 11), OfficeColors::muted(), this);
    detail_->setText(step.detail);
    detail_->setVisible(!step.detail.isEmpty());
    text->addWidget(detail_);
    row->addLayout(text, 1);

    time_ = inspector::plainLabel(u"runStepTime"_s, inspector::monospaced(10), OfficeColors::muted(), this);
    time_->setText(kit::timeOfDay(locale(), step.date));
    row->addWidget(time_, 0, Qt::AlignTop);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &JobRunStepRow::applyColours);
    applyColours();
}

QString JobRunStepRow::markerSymbol() const
{
    return step_.failed ? QStringLiteral("exclamationmark.circle") : QStringLiteral("circle.fill");
}

QColor JobRunStepRow::markerColour() const
{
    return step_.failed ? OfficeColors::orange() : OfficeColors::muted();
}

void JobRunStepRow::applyColours()
{
    marker_->setPixmap(OfficeIcons::pixmap(markerSymbol(), markerColour(), step_.failed ? 13 : 5, devicePixelRatioF()));
    OfficeColors::setTextColour(detail_, OfficeColors::muted());
    OfficeColors::setTextColour(time_, OfficeColors::muted());
}

JobRunStepsView::JobRunStepsView(OfficeStore& store, const Job& job, QWidget* parent) : QWidget(parent), store_(&store)
{
    setObjectName(u"runSteps"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    refresh(job);
}

void JobRunStepsView::refresh(const Job& job)
{
    const QList<RunStep> steps = inspector::shownSteps(store_->state(), job);
    if (steps == steps_)
        return;
    steps_ = steps;
    // Recorded steps never change, so a longer list keeps the rows it has and adds the new ones;
    // only the plan's step, last, changes with its effects.
    qsizetype kept = 0;
    while (kept < rows_.size() && kept < steps.size() && rows_[kept]->step() == steps[kept])
        ++kept;
    while (rows_.size() > kept)
        delete rows_.takeLast();
    for (qsizetype index = kept; index < steps.size(); ++index) {
        auto* row = new JobRunStepRow(steps[index], this);
        column_->addWidget(row);
        rows_.append(row);
    }
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobRunSteps.cpp"
