#include "window/inspector/RunWorkView.h"

#include "model/Text.h"
#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/panels/InspectorParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int cardInset = 17;
constexpr qreal cardRadius = 11;
constexpr int sheetInset = 22;
// Disclosure titles are in the window's body size.
constexpr qreal groupTitlePoints = 13;

const QString completed = u"completed"_s;
const QString inProgress = u"inProgress"_s;

// "Kind · status" under a changed file, and a resource's kind at the end of its row.
QString kindWord(const QString& kind)
{
    return text::capitalized(kind);
}

QVBoxLayout* column(QWidget* widget, int inset, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(spacing);
    return layout;
}

// Puts `content` in place of what the part held; none leaves the part empty and hidden.
void replaceContent(QWidget* part, QWidget* content)
{
    QLayout* layout = part->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (content)
        layout->addWidget(content);
    part->setVisible(content != nullptr);
}

QWidget* card(const QString& name, QWidget* parent)
{
    auto* surface = new inspector::Card(cardRadius, parent);
    surface->setObjectName(name);
    column(surface, cardInset, 12);
    return surface;
}

QWidget* stepRow(const RunPlan::Step& step, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(u"planStep"_s);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new inspector::SymbolView(inspector::stepSymbol(step.status), inspector::stepColour(step.status), 13, row),
                      0, Qt::AlignTop);
    QLabel* title = inspector::selectableLabel(u"stepTitle"_s, OfficeFonts::system(12), QColor(), row);
    title->setText(step.title);
    layout->addWidget(title, 1, Qt::AlignTop);
    const QString trailing = inspector::stepLabel(step.status);
    if (!trailing.isEmpty()) {
        QLabel* label = inspector::plainLabel(u"stepLabel"_s, OfficeFonts::system(10), OfficeColors::mint(), row);
        label->setText(trailing);
        layout->addWidget(label, 0, Qt::AlignTop);
    }
    return row;
}

QWidget* changeRow(const RunFileChange& change, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(u"fileChange"_s);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new inspector::SymbolView(inspector::changeSymbol(change.status), QColor(), 12, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* path = inspector::selectableLabel(u"changePath"_s, inspector::monospaced(11), QColor(), row);
    path->setText(change.path);
    texts->addWidget(path);
    QLabel* kind = inspector::plainLabel(u"changeKind"_s, OfficeFonts::system(10), OfficeColors::muted(), row);
    kind->setText(kindWord(change.kind) + u" · "_s + change.status);
    texts->addWidget(kind);
    layout->addLayout(texts, 1);
    return row;
}

QWidget* resourceRow(const RunResourceReference& reference, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(u"resource"_s);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    const QFont font = OfficeFonts::system(11);
    layout->addWidget(new inspector::SymbolView(inspector::resourceSymbol(reference.kind), QColor(), 11, row), 0,
                      Qt::AlignVCenter);
    QLabel* title = inspector::selectableLabel(u"resourceTitle"_s, font, QColor(), row);
    title->setText(reference.title);
    layout->addWidget(title, 1, Qt::AlignVCenter);
    QLabel* kind = inspector::plainLabel(u"resourceKind"_s, font, OfficeColors::muted(), row);
    kind->setText(kindWord(reference.kind));
    layout->addWidget(kind, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

QString inspector::combinedChangeText(const std::optional<QList<RunFileChange>>& changes)
{
    QStringList pieces;
    for (const RunFileChange& change : changes.value_or(QList<RunFileChange>{}))
        pieces.append(change.path + u'\n' + change.diff);
    return pieces.join(u"\n\n"_s);
}

QString inspector::turnDiffText(const Job& job)
{
    return job.turnDiff ? *job.turnDiff : combinedChangeText(job.fileChanges);
}

QString inspector::snapshotText(const RunWorkSnapshot& snapshot)
{
    return snapshot.diff ? *snapshot.diff : combinedChangeText(snapshot.changes);
}

QString inspector::stepSymbol(const QString& status)
{
    if (status == completed)
        return QStringLiteral("checkmark.circle.fill");
    if (status == inProgress)
        return QStringLiteral("arrow.trianglehead.2.clockwise");
    return QStringLiteral("circle");
}

QColor inspector::stepColour(const QString& status)
{
    if (status == completed)
        return OfficeColors::green();
    if (status == inProgress)
        return OfficeColors::mint();
    return OfficeColors::muted();
}

QString inspector::stepLabel(const QString& status)
{
    return status == inProgress ? RunWorkView::tr("In progress") : QString();
}

QString inspector::resourceSymbol(const QString& kind)
{
    return kind == u"project"_s ? QStringLiteral("folder") : QStringLiteral("doc");
}

QString inspector::changeSymbol(const QString& status)
{
    return status == completed ? QStringLiteral("checkmark.circle") : QStringLiteral("doc");
}

bool inspector::showsHistory(const Job& job)
{
    return job.workHistory && !job.workHistory->isEmpty();
}

bool inspector::showsResources(const Job& job)
{
    return job.resourceReferences && !job.resourceReferences->isEmpty();
}

bool inspector::showsPlan(const Job& job)
{
    return job.livePlan && !job.livePlan->steps.isEmpty();
}

bool inspector::showsChanges(const Job& job)
{
    return (job.turnDiff && !job.turnDiff->isEmpty()) || (job.fileChanges && !job.fileChanges->isEmpty());
}

RunWorkView::RunWorkView(const Job& job, QWidget* parent) : QWidget(parent), job_(job)
{
    setObjectName(u"runWork"_s);
    column_ = column(this, 0, 18);
    for (QWidget** part : {&history_, &resources_, &plan_, &changes_}) {
        *part = new QWidget(this);
        column(*part, 0, 0);
        (*part)->hide();
        column_->addWidget(*part);
    }
    history_->setObjectName(u"historyPart"_s);
    resources_->setObjectName(u"resourcesPart"_s);
    plan_->setObjectName(u"planPart"_s);
    changes_->setObjectName(u"changesPart"_s);
    showHistory();
    showResources();
    showPlan();
    showChanges();
    showParts();
}

RunWorkView::~RunWorkView() = default;

void RunWorkView::refresh(const Job& job)
{
    job_ = job;
    if (job_.workHistory != shownHistory_)
        showHistory();
    if (job_.resourceReferences != shownResources_)
        showResources();
    if (job_.livePlan != shownPlan_)
        showPlan();
    // The diff text is built from these two alone; other news of the task leaves an open sheet be.
    const bool changesMoved = job_.fileChanges != shownFileChanges_ || job_.turnDiff != shownTurnDiff_;
    if (changesMoved)
        showChanges();
    showParts();
    if (diffSheet_ && changesMoved)
        showDiffText();
}

void RunWorkView::showParts()
{
    // Nothing to show takes no room in the inspector.
    setVisible(inspector::showsHistory(job_) || inspector::showsResources(job_) || inspector::showsPlan(job_)
               || inspector::showsChanges(job_));
}

void RunWorkView::showHistory()
{
    shownHistory_ = job_.workHistory;
    if (!inspector::showsHistory(job_)) {
        replaceContent(history_, nullptr);
        return;
    }
    auto* group = new Disclosure(tr("Earlier execution phases · %1").arg(job_.workHistory->size()),
                                 OfficeFonts::system(groupTitlePoints), DisclosureToggle::Title::plain,
                                 history_);
    group->setObjectName(u"history"_s);
    for (const RunWorkSnapshot& snapshot : *job_.workHistory)
        group->content()->addWidget(snapshotGroup(snapshot, group));
    group->setExpanded(historyOpen_);
    connect(group, &Disclosure::expandedChanged, this, [this](bool open) { historyOpen_ = open; });
    replaceContent(history_, group);
}

QWidget* RunWorkView::snapshotGroup(const RunWorkSnapshot& snapshot, QWidget* parent)
{
    auto* group = new Disclosure(tr("Phase %1").arg(snapshot.id), OfficeFonts::system(groupTitlePoints),
                                 DisclosureToggle::Title::plain, parent);
    group->setObjectName(u"phase"_s);
    group->setContentsMargins(0, 5, 0, 5);
    group->content()->setSpacing(4);
    if (snapshot.plan) {
        for (const RunPlan::Step& step : snapshot.plan->steps) {
            QLabel* line = inspector::selectableLabel(u"phaseStep"_s, OfficeFonts::system(11), QColor(), group);
            line->setText(step.title + u" · "_s + step.status);
            group->content()->addWidget(line);
        }
    }
    QLabel* text = inspector::selectableLabel(u"phaseText"_s, inspector::monospaced(11), QColor(), group);
    text->setText(inspector::snapshotText(snapshot));
    group->content()->addWidget(text);
    group->setExpanded(openPhases_.contains(snapshot.id));
    connect(group, &Disclosure::expandedChanged, this, [this, id = snapshot.id](bool open) {
        if (open)
            openPhases_.insert(id);
        else
            openPhases_.remove(id);
    });
    return group;
}

void RunWorkView::showResources()
{
    shownResources_ = job_.resourceReferences;
    if (!inspector::showsResources(job_)) {
        replaceContent(resources_, nullptr);
        return;
    }
    auto* group = new Disclosure(tr("Linked resources · %1").arg(job_.resourceReferences->size()),
                                 OfficeFonts::system(groupTitlePoints), DisclosureToggle::Title::plain,
                                 resources_);
    group->setObjectName(u"resources"_s);
    for (const RunResourceReference& reference : *job_.resourceReferences)
        group->content()->addWidget(resourceRow(reference, group));
    QLabel* note = inspector::wrappingLabel(u"resourcesNote"_s, OfficeFonts::system(10), OfficeColors::muted(), group);
    note->setText(tr("References belong to this task. They do not add permissions or inject the full resource into "
                     "every prompt."));
    group->content()->addWidget(note);
    group->setExpanded(resourcesOpen_);
    connect(group, &Disclosure::expandedChanged, this, [this](bool open) { resourcesOpen_ = open; });
    replaceContent(resources_, group);
}

void RunWorkView::showPlan()
{
    shownPlan_ = job_.livePlan;
    if (!inspector::showsPlan(job_)) {
        replaceContent(plan_, nullptr);
        return;
    }
    QWidget* plan = card(u"workPlan"_s, plan_);
    QLayout* layout = plan->layout();
    layout->addWidget(inspector::heading(u"workPlanHeading"_s, QStringLiteral("checklist"), tr("Work plan"), plan));
    if (job_.livePlan->explanation && !job_.livePlan->explanation->isEmpty()) {
        QLabel* explanation =
            inspector::selectableLabel(u"planExplanation"_s, OfficeFonts::system(12), OfficeColors::muted(), plan);
        explanation->setText(*job_.livePlan->explanation);
        layout->addWidget(explanation);
    }
    for (const RunPlan::Step& step : job_.livePlan->steps)
        layout->addWidget(stepRow(step, plan));
    QLabel* note = inspector::wrappingLabel(u"planNote"_s, OfficeFonts::system(10), OfficeColors::muted(), plan);
    note->setText(tr("Plan progress is reported by the agent. Review changes and test evidence separately."));
    layout->addWidget(note);
    replaceContent(plan_, plan);
}

void RunWorkView::showChanges()
{
    shownFileChanges_ = job_.fileChanges;
    shownTurnDiff_ = job_.turnDiff;
    if (!inspector::showsChanges(job_)) {
        replaceContent(changes_, nullptr);
        return;
    }
    QWidget* changes = card(u"fileChanges"_s, changes_);
    QLayout* layout = changes->layout();
    layout->addWidget(
        inspector::heading(u"fileChangesHeading"_s, QStringLiteral("doc.badge.gearshape"), tr("File changes"), changes));
    for (const RunFileChange& change : job_.fileChanges.value_or(QList<RunFileChange>{}))
        layout->addWidget(changeRow(change, changes));
    auto* review = new OfficeQuietButton(tr("Review diff"), true, changes);
    review->setObjectName(u"reviewDiff"_s);
    review->setSymbol(QStringLiteral("doc.text.magnifyingglass"));
    connect(review, &QAbstractButton::clicked, this, &RunWorkView::openDiff);
    static_cast<QVBoxLayout*>(layout)->addWidget(review, 0, Qt::AlignLeft);
    replaceContent(changes_, changes);
}

void RunWorkView::openDiff()
{
    if (diffSheet_)
        return;
    auto* sheet = new QDialog(this);
    sheet->setObjectName(u"diffSheet"_s);
    sheet->setWindowTitle(tr("Changes in this task"));
    sheet->setWindowModality(Qt::WindowModal);
    inspector::paintSheet(sheet, this);

    QVBoxLayout* layout = column(sheet, 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(sheetInset, sheetInset, sheetInset, sheetInset);
    QLabel* title = inspector::plainLabel(u"diffTitle"_s, OfficeFonts::system(15, QFont::Bold), QColor(), sheet);
    title->setText(tr("Changes in this task"));
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new OfficeQuietButton(tr("Done"), true, sheet);
    done->setObjectName(u"diffDone"_s);
    done->setAutoDefault(false);
    connect(done, &QAbstractButton::clicked, sheet, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);

    layout->addWidget(new Divider(sheet));

    diffText_ = new QPlainTextEdit(sheet);
    diffText_->setObjectName(u"diffText"_s);
    diffText_->setReadOnly(true);
    diffText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    diffText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    diffText_->setFrameShape(QFrame::NoFrame);
    diffText_->setFont(inspector::monospaced(12));
    diffText_->document()->setDocumentMargin(sheetInset);
    diffText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    diffText_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(diffText_, 1);

    sheet->setMinimumSize(700, 450);
    sheet->resize(900, 650);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (diffSheet_ == sheet) {
            diffSheet_ = nullptr;
            diffText_ = nullptr;
        }
        sheet->deleteLater();
    });
    diffSheet_ = sheet;
    shownDiff_.reset();
    showDiffText();
    sheet->open();
}

void RunWorkView::closeDiff()
{
    if (diffSheet_)
        diffSheet_->reject();
}

void RunWorkView::showDiffText()
{
    QString text = inspector::turnDiffText(job_);
    if (shownDiff_ == text)
        return;
    // A whole diff is shown as it came: one text, neither split nor coloured.
    diffText_->setPlainText(text);
    shownDiff_ = std::move(text);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_RunWorkView.cpp"
