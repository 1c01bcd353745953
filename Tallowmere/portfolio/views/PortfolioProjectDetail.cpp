#include "portfolio/views/PortfolioProjectDetail.h"

#include "portfolio/Portfolio.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioDetailRules.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/PathLabel.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/kit/WrappingRow.h"
#include "viewblocks/panels/MarkdownText.h"

#include <QBoxLayout>
#include <QHash>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// Goals and next steps, a little softer than titles.
QColor lightText()
{
    return OfficeColors::withAlpha(Qt::white, 0.86);
}

using portfolioDetail::column;
using portfolioDetail::dropWidgets;

} // namespace

PortfolioProjectDetail::PortfolioProjectDetail(OfficeStore& store, PortfolioProjectDetailActions actions, QWidget* parent)
    : QWidget(parent), store_(&store), actions_(std::move(actions))
{
    setObjectName(u"projectDetail"_s);
    OfficeColors::setTextColour(this, Qt::white);
    page_ = PortfolioDetailPage::fill(this, 26);
    QWidget* page = page_->column();
    QVBoxLayout* blocks = page_->blocks();

    blocks->addWidget(buildHeader());

    facts_ = new QWidget(page);
    facts_->setObjectName(u"facts"_s);
    auto* factsRow = new QHBoxLayout(facts_);
    factsRow->setContentsMargins(0, 0, 0, 0);
    factsRow->setSpacing(24);
    factsRow->addStretch(1);
    blocks->addWidget(facts_);

    auto* officesContent = new QWidget;
    column(officesContent, 8);
    offices_ = new PortfolioSection(u"Connected offices"_s, std::nullopt, officesContent, page);
    offices_->setObjectName(u"connectedOffices"_s);
    blocks->addWidget(offices_);

    folder_ = new PortfolioSection(u"Project folder"_s, std::nullopt, buildFolder(), page);
    folder_->setObjectName(u"projectFolder"_s);
    blocks->addWidget(folder_);

    nextStepText_ = portfolioDetail::selectableText(u"nextStep"_s, OfficeFonts::system(13), lightText(), nullptr);
    nextStep_ = new PortfolioSection(u"Next step"_s, std::nullopt, nextStepText_, page);
    nextStep_->setObjectName(u"nextStepSection"_s);
    blocks->addWidget(nextStep_);

    results_ = listSection(u"results"_s, u"Results"_s, u"noResults"_s,
                           u"Reports and files published for this project will appear here."_s, noResults_);
    blocks->addWidget(results_);
    tasks_ = listSection(u"linkedTasks"_s, u"Linked tasks"_s, u"noTasks"_s,
                         u"Send an assignment to your director to start work on this project."_s, noTasks_);
    blocks->addWidget(tasks_);
    blocks->addStretch(1);

    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property != OfficeStore::Property::state || !shown_)
            return;
        // The host may have shown this change already. A streamed piece of a task's text touches
        // the rows of the shown tasks at most, and never the office's other tasks.
        const OfficeStore::Changes changes = store_->changesSince(shownRevision_);
        if (changes.none())
            return;
        if (!changes.membership) {
            refreshLiveTasks(changes.jobs);
            return;
        }
        // The host shows the stored project again after every change; so does the view meanwhile.
        if (const std::optional<OfficeProject> stored = portfolio::project(*store_, project_.id))
            project_ = *stored;
        refresh();
    });
}

PortfolioSection* PortfolioProjectDetail::listSection(const QString& name, const QString& title, const QString& emptyName,
                                                      const QString& emptyText, QLabel*& empty)
{
    auto* content = new QWidget;
    column(content, 6);
    empty = kit::textLabel(emptyName, emptyText, OfficeFonts::system(12), OfficeColors::muted(), content, true);
    content->layout()->addWidget(empty);
    auto* section = new PortfolioSection(title, 0, content, page_->column());
    section->setObjectName(name);
    return section;
}

QWidget* PortfolioProjectDetail::buildHeader()
{
    auto* header = new QWidget(page_->column());
    header->setObjectName(u"header"_s);
    header_ = column(header, 15);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    tag_ = new PortfolioStatusTag(PortfolioStatusLook::of(ProjectStatus::planned), header);
    top->addWidget(tag_, 0, Qt::AlignVCenter);
    priority_ = kit::textLabel(u"priority"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), header);
    top->addWidget(priority_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    options_ = portfolioDetail::optionsMenu(header);
    top->addWidget(options_, 0, Qt::AlignVCenter);
    header_->addLayout(top);

    name_ = portfolioDetail::titleLabel(u"projectName"_s, header);
    header_->addWidget(name_);

    goal_ = portfolioDetail::selectableText(u"goal"_s, OfficeFonts::system(14), lightText(), header);
    header_->addWidget(goal_);

    ask_ = new OfficePrimaryButton(u"Ask director"_s);
    ask_->setObjectName(u"askDirector"_s);
    ask_->setSymbol(u"bubble.left"_s);
    addResult_ = new OfficeQuietButton(u"Add result"_s, false);
    addResult_->setObjectName(u"addResult"_s);
    addResult_->setSymbol(u"doc.badge.plus"_s);
    edit_ = new OfficeQuietButton(u"Edit"_s, false);
    edit_->setObjectName(u"editProject"_s);
    WrappingRow* actions = portfolioDetail::buttonRow(u"projectActions"_s, {ask_, addResult_, edit_}, header);
    actionRow_ = actions;
    header_->addWidget(actions);

    connect(ask_, &QAbstractButton::clicked, this, [this] { open(PortfolioSheet::assignment(project_)); });
    connect(addResult_, &QAbstractButton::clicked, this, [this] { open(PortfolioSheet::result(project_.id)); });
    connect(edit_, &QAbstractButton::clicked, this, [this] { open(PortfolioSheet::project(project_)); });
    return header;
}

QWidget* PortfolioProjectDetail::buildFolder()
{
    auto* content = new QWidget;
    QVBoxLayout* lines = column(content, 8);
    auto* line = new QHBoxLayout;
    line->setSpacing(5);
    line->addWidget(kit::symbolLabel(u"folder"_s, OfficeColors::muted(), 11, content), 0, Qt::AlignVCenter);
    folderPath_ = new PathLabel(content);
    folderPath_->setObjectName(u"folderPath"_s);
    folderPath_->setFont(OfficeFonts::system(11));
    OfficeColors::setTextColour(folderPath_, OfficeColors::muted());
    line->addWidget(folderPath_, 1, Qt::AlignVCenter);
    line->addSpacing(10);
    reveal_ = new OfficeQuietButton(u"Reveal"_s, true, content);
    reveal_->setObjectName(u"revealFolder"_s);
    reveal_->setAutoDefault(false);
    line->addWidget(reveal_, 0, Qt::AlignVCenter);
    lines->addLayout(line);
    lines->addWidget(kit::textLabel(u"folderNote"_s,
                                        u"A reference for the team. File access follows the office\u2019s permissions."_s,
                                        OfficeFonts::system(10.5), OfficeColors::muted(), content, true));
    connect(reveal_, &QAbstractButton::clicked, this, &PortfolioProjectDetail::reveal);
    return content;
}

void PortfolioProjectDetail::setProject(const OfficeProject& project, const std::optional<Desk>& director)
{
    project_ = project;
    director_ = director;
    shown_ = true;
    refresh();
}

void PortfolioProjectDetail::refresh()
{
    if (!store_ || !shown_)
        return;
    shownRevision_ = store_->revision();
    const OfficeProject& project = project_;
    const PortfolioStatusLook look = portfolioDetail::projectTag(project);
    tag_->setLook(look.title, look.colour);
    priority_->setText(portfolioDetail::priorityText(project.priority));
    options_->setActions({
        OfficeMenuAction{u"Edit project"_s, u"pencil"_s, true, [this] { open(PortfolioSheet::project(project_)); }},
        OfficeMenuAction{project.archived ? u"Restore project"_s : u"Archive project"_s, u"archivebox"_s, true,
                         [this] { archiveOrRestore(); }},
    });
    name_->setText(project.name);

    // The origin label names its office once; another origin takes a new label.
    if (!source_ || sourceRemote_ != project.remoteOfficeID || sourceHome_ != project.officeID) {
        auto* label = new PortfolioSourceLabel(project.remoteOfficeID, *store_, project.officeID, false, header_->parentWidget());
        sourceRemote_ = project.remoteOfficeID;
        sourceHome_ = project.officeID;
        if (source_) {
            header_->replaceWidget(source_, label);
            source_->deleteLater();
        } else {
            header_->insertWidget(2, label, 0, Qt::AlignLeft);
        }
        source_ = label;
    }

    if (project.goal.isEmpty()) {
        goal_->setTextColour(OfficeColors::muted());
        portfolioDetail::showText(goal_, u"No goal added yet."_s, 5);
    } else {
        goal_->setTextColour(lightText());
        portfolioDetail::showText(goal_, project.goal, 5);
    }

    const portfolioDetail::ProjectActions open = portfolioDetail::projectActions(project, director_.has_value());
    ask_->setText(portfolioDetail::askTitle(director_));
    const QString archived = u"Restore the project to change it."_s;
    kit::setEnabledOr(ask_, open.ask                ? QString()
                            : project.archived      ? archived
                                                    : u"This office has no director to ask yet."_s);
    kit::setEnabledOr(addResult_, open.addResult ? QString() : archived);

    refreshFacts();
    refreshOffices();

    const std::optional<QString> folder = project.folderPath();
    folder_->setVisible(folder.has_value());
    if (folder)
        folderPath_->setPath(*folder);

    if (project.nextStep.isEmpty()) {
        nextStepText_->setTextColour(OfficeColors::muted());
        portfolioDetail::showText(nextStepText_, u"Agree the next step with your director."_s, 4);
    } else {
        nextStepText_->setTextColour(lightText());
        portfolioDetail::showText(nextStepText_, project.nextStep, 4);
    }

    refreshResults();
    refreshTasks();
}

void PortfolioProjectDetail::refreshFacts()
{
    const QString owner = portfolioDetail::ownerName(*store_, project_);
    const QString due = portfolioDetail::dueDateText(project_);
    if (owner == ownerText_ && due == dueText_ && facts_->layout()->count() > 1)
        return;
    ownerText_ = owner;
    dueText_ = due;
    auto* row = static_cast<QHBoxLayout*>(facts_->layout());
    while (row->count() > 1) {
        QWidget* fact = row->takeAt(0)->widget();
        fact->hide();
        fact->deleteLater();
    }
    row->insertWidget(0, new PortfolioFact(u"Responsible"_s, owner, u"person"_s, facts_), 0, Qt::AlignTop);
    row->insertWidget(1, new PortfolioFact(u"Due date"_s, due, u"calendar"_s, facts_), 0, Qt::AlignTop);
}

void PortfolioProjectDetail::refreshOffices()
{
    QStringList names;
    for (const QUuid& id : project_.linkedOfficeIDs)
        names.append(portfolioDetail::officeName(*store_, id));
    offices_->setVisible(!names.isEmpty());
    if (names == officeNames_ && offices_->content()->layout()->count() > 0)
        return;
    officeNames_ = names;
    QLayout* lines = offices_->content()->layout();
    while (QLayoutItem* item = lines->takeAt(0)) {
        if (QWidget* line = item->widget()) {
            line->hide();
            line->deleteLater();
        }
        delete item;
    }
    QWidget* content = offices_->content();
    for (const QString& name : names) {
        auto* line = new QWidget(content);
        line->setObjectName(u"connectedOffice"_s);
        auto* parts = new QHBoxLayout(line);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(6);
        const QColor colour = OfficeColors::withAlpha(Qt::white, 0.82);
        parts->addWidget(kit::symbolLabel(u"building.2"_s, colour, 12, line), 0, Qt::AlignVCenter);
        parts->addWidget(kit::textLabel(u"officeName"_s, name, OfficeFonts::system(12), colour, line), 1);
        lines->addWidget(line);
    }
    lines->addWidget(kit::textLabel(u"officesNote"_s, u"The director coordinates through each office\u2019s lead."_s,
                                    OfficeFonts::system(11), OfficeColors::muted(), content, true));
}

void PortfolioProjectDetail::refreshResults()
{
    const QList<ProjectResult> results = portfolioDetail::projectResults(*store_, project_.id);
    QStringList shown;
    for (const ProjectResult& result : results) {
        const ResultVersion* latest = result.latestVersion();
        shown.append(result.id.toString() + u'\n' + result.title + u'\n' + (latest ? latest->summary : QString()) + u'\n'
                     + QString::fromLatin1(rawValue(result.status)));
    }
    results_->setCount(int(results.size()));
    noResults_->setVisible(results.isEmpty());
    if (shown == resultsShown_)
        return;
    resultsShown_ = shown;
    dropWidgets(resultRows_);
    QWidget* content = results_->content();
    for (const ProjectResult& result : results) {
        auto* row = new PortfolioRowButton(content);
        row->setObjectName(u"resultRow"_s);
        row->setAccessibleName(result.title);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(12);
        line->addWidget(kit::symbolLabel(u"doc.text"_s, OfficeColors::mint(), 14, row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(portfolioDetail::rowText(u"resultTitle"_s, result.title, OfficeFonts::system(13, QFont::Medium),
                                                  Qt::white, row));
        if (const ResultVersion* latest = result.latestVersion())
            texts->addWidget(portfolioDetail::rowText(u"resultSummary"_s, latest->summary, OfficeFonts::system(11),
                                                      OfficeColors::muted(), row));
        line->addLayout(texts, 1);
        line->addSpacing(8);
        line->addWidget(new PortfolioStatusTag(PortfolioStatusLook::of(result.status), row), 0, Qt::AlignVCenter);
        row->finishLabel();
        connect(row, &QAbstractButton::clicked, this, [this, id = result.id] {
            if (actions_.selectResult)
                actions_.selectResult(id);
        });
        content->layout()->addWidget(row);
        resultRows_.append(row);
    }
}

void PortfolioProjectDetail::refreshTasks()
{
    ++taskSearches_;
    const QList<const Job*> linked = portfolioDetail::linkedTasks(*store_, project_.id);
    tasks_->setCount(int(linked.size()));
    noTasks_->setVisible(linked.isEmpty());
    QList<Job> tasks;
    for (const Job* job : linked.first(std::min(linked.size(), portfolioDetail::shownTasks)))
        tasks.append(*job);
    showTasks(std::move(tasks));
}

void PortfolioProjectDetail::refreshLiveTasks(const QSet<QUuid>& jobs)
{
    shownRevision_ = store_->revision();
    // Tasks past the shown ones are only counted, and a change of live fields keeps the count.
    QList<Job> tasks = shownTasks_;
    bool changed = false;
    for (Job& task : tasks) {
        if (!jobs.contains(task.id))
            continue;
        if (const Job* stored = store_->job(task.id)) {
            task = *stored;
            changed = true;
        }
    }
    if (changed)
        showTasks(std::move(tasks));
}

void PortfolioProjectDetail::showTasks(QList<Job> tasks)
{
    QStringList shown;
    for (const Job& job : tasks)
        shown.append(job.id.toString() + u'\n' + job.title + u'\n' + portfolioDetail::taskLine(*store_, job) + u'\n'
                     + QString::fromLatin1(rawValue(job.status)));
    shownTasks_ = std::move(tasks);
    if (shown == tasksShown_)
        return;
    // A row that shows the same stays as it is, in its new place; only a task that looks otherwise
    // takes a new row.
    QHash<QString, PortfolioRowButton*> kept;
    for (qsizetype index = 0; index < taskRows_.size(); ++index)
        kept.insert(tasksShown_.at(index), taskRows_.at(index));
    tasksShown_ = shown;
    QWidget* content = tasks_->content();
    QLayout* lines = content->layout();
    QList<PortfolioRowButton*> rows;
    for (qsizetype index = 0; index < shownTasks_.size(); ++index) {
        PortfolioRowButton* row = kept.take(shown.at(index));
        if (row) {
            lines->removeWidget(row);
            rows.append(row);
            continue;
        }
        const Job& job = shownTasks_.at(index);
        const QColor colour = job.status == JobStatus::done ? OfficeColors::green() : OfficeColors::muted();
        row = portfolioDetail::taskRow(*store_, job, colour, QMargins(8, 10, 8, 10), u"chevron.right"_s, content);
        connect(row, &QAbstractButton::clicked, this, [this, id = job.id] {
            // The task as it stands now, which may have moved on since the row was drawn.
            const Job* current = store_ ? store_->job(id) : nullptr;
            if (current && actions_.openJob)
                actions_.openJob(*current);
        });
        rows.append(row);
    }
    QList<PortfolioRowButton*> dropped = kept.values();
    dropWidgets(dropped);
    for (PortfolioRowButton* row : rows)
        lines->addWidget(row);
    taskRows_ = std::move(rows);
}

void PortfolioProjectDetail::open(PortfolioSheet sheet)
{
    if (actions_.openSheet)
        actions_.openSheet(std::move(sheet));
}

void PortfolioProjectDetail::archiveOrRestore()
{
    if (!store_)
        return;
    whenFinished(this, portfolioDetail::toggleProjectArchive(*store_, project_),
                 [](PortfolioProjectDetail& detail, const std::optional<QString>& issue) {
                     if (detail.actions_.setIssue)
                         detail.actions_.setIssue(issue);
                 });
}

void PortfolioProjectDetail::reveal()
{
    const std::optional<QString> folder = project_.folderPath();
    if (folder && store_ && store_->hooks.revealFolder)
        store_->hooks.revealFolder(*folder);
}

QString PortfolioProjectDetail::priorityText() const
{
    return priority_->text();
}

QString PortfolioProjectDetail::name() const
{
    return name_->text();
}

QString PortfolioProjectDetail::goalText() const
{
    return goal_->toPlainText();
}

QStringList PortfolioProjectDetail::connectedOfficeNames() const
{
    return officeNames_;
}

QString PortfolioProjectDetail::folderText() const
{
    return folderPath_->path();
}

QString PortfolioProjectDetail::nextStepText() const
{
    return nextStepText_->toPlainText();
}

bool PortfolioProjectDetail::actionsStacked() const
{
    return static_cast<WrappingRow*>(actionRow_)->stacked();
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_PortfolioProjectDetail.cpp"
