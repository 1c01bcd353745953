#include "portfolio/views/PortfolioWorkspaceModel.h"

#include "model/Json.h"
#include "portfolio/Portfolio.h"
#include "portfolio/ProjectAssignments.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString allStatuses = u"all"_s;
const QString noMatch = u"No matching items in this location."_s;

template <class Record>
void newestFirst(QList<Record>& records)
{
    std::ranges::stable_sort(records, [](const Record& a, const Record& b) { return a.updatedAt > b.updatedAt; });
}

// Office titles in the order of their code points, not the locale's: the groups of a list keep
// their places whatever the desktop's language.
bool codePointLess(const QString& a, const QString& b)
{
    return std::ranges::lexicographical_compare(a.toUcs4(), b.toUcs4());
}

} // namespace

PortfolioWorkspaceModel::PortfolioWorkspaceModel(OfficeStore& store, const QUuid& officeID, PortfolioWorkspaceMode mode,
                                                 std::optional<QUuid> viewedRemoteOfficeID,
                                                 std::function<void(const Job&)> openJob,
                                                 std::function<void(const QString&)> askDirector)
    : store_(store), officeID_(officeID), mode_(mode), viewedRemoteOfficeID_(std::move(viewedRemoteOfficeID)),
      openJob_(std::move(openJob)), askDirector_(std::move(askDirector))
{
}

void PortfolioWorkspaceModel::openJob(const Job& job) const
{
    if (openJob_)
        openJob_(job);
}

// ---- Events ---------------------------------------------------------------------------------------

void PortfolioWorkspaceModel::setOfficeID(const QUuid& officeID)
{
    if (officeID == officeID_)
        return;
    officeID_ = officeID;
    resetListView();
    state_.sourceScope = PortfolioSourceScope::local;
    state_.remoteOfficeFilter.reset();
}

void PortfolioWorkspaceModel::setMode(PortfolioWorkspaceMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    clearSelection();
    state_.query.clear();
    state_.statusFilter = allStatuses;
}

void PortfolioWorkspaceModel::setQuery(const QString& query)
{
    state_.query = query;
}

void PortfolioWorkspaceModel::setStatusFilter(const QString& status)
{
    state_.statusFilter = status;
}

void PortfolioWorkspaceModel::toggleArchived()
{
    state_.archived = !state_.archived;
    clearSelection();
}

void PortfolioWorkspaceModel::chooseSourceScope(PortfolioSourceScope scope)
{
    state_.sourceScope = scope;
    state_.remoteOfficeFilter.reset();
    resetListView();
}

void PortfolioWorkspaceModel::chooseRemoteOffice(const std::optional<QUuid>& officeID)
{
    state_.remoteOfficeFilter = officeID;
    resetListView();
}

void PortfolioWorkspaceModel::selectProject(const QUuid& projectID)
{
    state_.selectedProjectID = projectID;
    state_.selectedResultID.reset();
}

void PortfolioWorkspaceModel::selectResult(const ProjectResult& result)
{
    state_.selectedResultID = result.id;
    state_.selectedProjectID = result.projectID;
}

void PortfolioWorkspaceModel::showResult(const QUuid& resultID)
{
    state_.selectedResultID = resultID;
}

void PortfolioWorkspaceModel::backToProject()
{
    state_.selectedResultID.reset();
}

void PortfolioWorkspaceModel::setIssue(const std::optional<QString>& issue)
{
    state_.issue = issue;
}

void PortfolioWorkspaceModel::setSheet(const std::optional<PortfolioSheet>& sheet)
{
    state_.sheet = sheet;
}

void PortfolioWorkspaceModel::clearSelection()
{
    state_.selectedProjectID.reset();
    state_.selectedResultID.reset();
    state_.issue.reset();
}

void PortfolioWorkspaceModel::resetListView()
{
    clearSelection();
    state_.query.clear();
    state_.statusFilter = allStatuses;
    state_.archived = false;
}

void PortfolioWorkspaceModel::planWithDirector()
{
    QString text = u"Current workspace: "_s + scopeName()
                   + u". Keep Local, OpenClaw and Tessik projects explicitly separate using remoteOfficeID. "_s;
    switch (effectiveSourceScope()) {
    case PortfolioSourceScope::local:
        text += u"Only organize local work on this computer; use the user-selected Local folders for project discovery. "_s;
        break;
    case PortfolioSourceScope::openClaw:
        text += u"Coordinate with the selected OpenClaw office lead through ordinary office routing and its existing "
                "connection; do not inspect its projects as local folders. "_s;
        break;
    case PortfolioSourceScope::tessik:
        text += u"Use lnh_tessik to check the selected Tessik connection and coordinate approved work. Tessik manages "
                "its own agents, permissions and project files; do not inspect its projects as local folders. "_s;
        break;
    }
    if (mode_ == PortfolioWorkspaceMode::projects)
        text += u"Help me set up my project portfolio in the app\u2019s Projects workspace. First review existing entries "
                "with lnh_projects, then help me define goals, priorities, responsibilities and connected offices. Use "
                "the native project tools to save the agreed setup. Do not invent project details or change file "
                "permissions. Here is the work I want to organize:\n\n"_s;
    else
        text += u"Help me organize project deliverables in the app\u2019s Results workspace. Review existing projects and "
                "results with the native tools, then help me define which reports, files and review decisions belong "
                "to each project. Publish actual available results with their source and keep new work in review. "
                "Here is what I want to organize:\n\n"_s;
    if (askDirector_)
        askDirector_(text);
}

void PortfolioWorkspaceModel::create()
{
    if (mode_ == PortfolioWorkspaceMode::projects) {
        makeProject();
        return;
    }
    std::optional<OfficeProject> target = selectedProject();
    if (!target || target->archived) {
        target.reset();
        for (const OfficeProject& project : projects()) {
            if (!project.archived) {
                target = project;
                break;
            }
        }
    }
    if (target)
        state_.sheet = PortfolioSheet::result(target->id);
}

void PortfolioWorkspaceModel::makeProject()
{
    state_.sheet = PortfolioSheet::project(newProject());
}

OfficeProject PortfolioWorkspaceModel::newProject() const
{
    OfficeProject project;
    project.id = newID();
    project.officeID = officeID_;
    project.status = ProjectStatus::planned;
    project.priority = ProjectPriority::normal;
    project.archived = false;
    project.revision = 0;
    project.createdAt = Date::now();
    project.updatedAt = project.createdAt;
    if (effectiveSourceScope() != PortfolioSourceScope::local) {
        if (viewedRemoteOfficeID_)
            project.remoteOfficeID = viewedRemoteOfficeID_;
        else if (state_.remoteOfficeFilter)
            project.remoteOfficeID = state_.remoteOfficeFilter;
        else if (const QList<Office> offices = remoteOffices(); !offices.isEmpty())
            project.remoteOfficeID = offices.first().id;
    }
    return project;
}

// ---- Completions ----------------------------------------------------------------------------------

void PortfolioWorkspaceModel::projectSaved(const OfficeProject& project)
{
    state_.sourceScope = portfolioSource::source(project.remoteOfficeID, offices());
    state_.remoteOfficeFilter = project.remoteOfficeID;
    state_.selectedProjectID = project.id;
    state_.selectedResultID.reset();
    state_.archived = project.archived;
    state_.sheet.reset();
}

void PortfolioWorkspaceModel::resultSaved(const ProjectResult& result)
{
    state_.selectedProjectID = result.projectID;
    state_.selectedResultID = result.id;
    state_.archived = false;
    state_.sheet.reset();
}

namespace {

QCoro::Task<std::optional<QString>> refusalOf(QCoro::Task<PortfolioExpected<Job>> queueing)
{
    const PortfolioExpected<Job> queued = co_await std::move(queueing);
    if (!queued)
        co_return queued.error().message();
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> PortfolioWorkspaceModel::submitAssignment(const OfficeProject& project,
                                                                             const QString& prompt)
{
    return refusalOf(portfolio::enqueueProjectAssignment(store_, project.id, project.name, prompt));
}

QCoro::Task<std::optional<QString>> PortfolioWorkspaceModel::submitRevision(const ProjectResult& result,
                                                                           const QString& instruction)
{
    return refusalOf(portfolio::requestResultRevision(store_, result.id, instruction, result.revision));
}

void PortfolioWorkspaceModel::briefSent()
{
    state_.sheet.reset();
}

// ---- Derived lists --------------------------------------------------------------------------------

const QList<Office>& PortfolioWorkspaceModel::offices() const
{
    return store_.state().offices;
}

QList<OfficeProject> PortfolioWorkspaceModel::allProjects() const
{
    QList<OfficeProject> mine;
    for (const OfficeProject& project : store_.state().projects.value_or(QList<OfficeProject>{})) {
        if (project.officeID == officeID_)
            mine.append(project);
    }
    newestFirst(mine);
    return mine;
}

QList<OfficeProject> PortfolioWorkspaceModel::projects() const
{
    QList<OfficeProject> shown = allProjects();
    if (viewedRemoteOfficeID_) {
        shown.removeIf([&](const OfficeProject& project) { return project.remoteOfficeID != viewedRemoteOfficeID_; });
        return shown;
    }
    shown.removeIf([&](const OfficeProject& project) {
        return !portfolioSource::includes(state_.sourceScope, project.remoteOfficeID, state_.remoteOfficeFilter, offices());
    });
    return shown;
}

PortfolioSourceScope PortfolioWorkspaceModel::effectiveSourceScope() const
{
    if (viewedRemoteOfficeID_)
        return portfolioSource::source(viewedRemoteOfficeID_, offices());
    return state_.sourceScope;
}

QList<Office> PortfolioWorkspaceModel::remoteOffices() const
{
    const PortfolioSourceScope scope = effectiveSourceScope();
    QList<Office> connected;
    for (const Office& office : offices()) {
        if (portfolioSource::canReference(office) && portfolioSource::source(office.id, offices()) == scope)
            connected.append(office);
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(connected,
                             [&](const Office& a, const Office& b) { return collator.compare(a.name, b.name) < 0; });
    return connected;
}

QString PortfolioWorkspaceModel::scopeName() const
{
    const PortfolioSourceScope scope = effectiveSourceScope();
    if (scope == PortfolioSourceScope::local)
        return PortfolioSourceLabel::localTitle(officeID_, store_);
    if (viewedRemoteOfficeID_)
        return PortfolioSourceLabel::title(*viewedRemoteOfficeID_, store_);
    if (state_.remoteOfficeFilter)
        return PortfolioSourceLabel::title(*state_.remoteOfficeFilter, store_);
    return scope == PortfolioSourceScope::tessik ? u"Tessik offices"_s : u"OpenClaw offices"_s;
}

QList<ProjectResult> PortfolioWorkspaceModel::results() const
{
    QSet<QUuid> projectIDs;
    for (const OfficeProject& project : projects())
        projectIDs.insert(project.id);
    QList<ProjectResult> theirs;
    for (const ProjectResult& result : store_.state().results.value_or(QList<ProjectResult>{})) {
        if (projectIDs.contains(result.projectID))
            theirs.append(result);
    }
    newestFirst(theirs);
    return theirs;
}

QList<OfficeProject> PortfolioWorkspaceModel::visibleProjects() const
{
    QList<OfficeProject> visible = projects();
    visible.removeIf([&](const OfficeProject& project) {
        return project.archived != state_.archived
               || (state_.statusFilter != allStatuses && state_.statusFilter != rawValue(project.status))
               || !matches({project.name, project.goal, project.nextStep});
    });
    return visible;
}

bool PortfolioWorkspaceModel::matches(const QStringList& fields) const
{
    if (state_.query.trimmed().isEmpty())
        return true;
    // Case is folded but accents are kept: "cafe" does not find "café". Both sides are composed
    // first, so that an accent written as a separate mark counts as well and a bare letter does
    // not find the accented one.
    const QString query = state_.query.normalized(QString::NormalizationForm_C);
    return std::ranges::any_of(fields, [&](const QString& field) {
        return field.normalized(QString::NormalizationForm_C).contains(query, Qt::CaseInsensitive);
    });
}

bool PortfolioWorkspaceModel::resultArchived(const ProjectResult& result) const
{
    if (result.archived)
        return true;
    const OfficeProject* project = store_.state().project(result.projectID);
    return project && project->archived;
}

QList<ProjectResult> PortfolioWorkspaceModel::visibleResults() const
{
    QList<ProjectResult> visible = results();
    visible.removeIf([&](const ProjectResult& result) {
        if (resultArchived(result) != state_.archived)
            return true;
        if (state_.statusFilter != allStatuses && state_.statusFilter != rawValue(result.status))
            return true;
        const ResultVersion* latest = result.latestVersion();
        const OfficeProject* project = store_.state().project(result.projectID);
        return !matches({result.title, latest ? latest->summary : QString(), project ? project->name : QString()});
    });
    return visible;
}

QList<ProjectResult> PortfolioWorkspaceModel::activeResults() const
{
    QList<ProjectResult> active = results();
    active.removeIf([&](const ProjectResult& result) { return resultArchived(result); });
    return active;
}

std::optional<Desk> PortfolioWorkspaceModel::director() const
{
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == officeID_ && desk.isCoordinator() && !desk.archived.value_or(false))
            return desk;
    }
    return std::nullopt;
}

std::optional<OfficeProject> PortfolioWorkspaceModel::selectedProject() const
{
    if (!state_.selectedProjectID)
        return std::nullopt;
    for (const OfficeProject& project : projects()) {
        if (project.id == *state_.selectedProjectID)
            return project;
    }
    return std::nullopt;
}

std::optional<ProjectResult> PortfolioWorkspaceModel::selectedResult() const
{
    if (!state_.selectedResultID)
        return std::nullopt;
    for (const ProjectResult& result : results()) {
        if (result.id == *state_.selectedResultID)
            return result;
    }
    return std::nullopt;
}

bool PortfolioWorkspaceModel::hasSelection() const
{
    if (selectedResult())
        return true;
    return mode_ == PortfolioWorkspaceMode::projects && selectedProject().has_value();
}

QList<OfficeSelectOption> PortfolioWorkspaceModel::filterOptions() const
{
    QList<OfficeSelectOption> options{{allStatuses, u"All statuses"_s}};
    if (mode_ == PortfolioWorkspaceMode::projects) {
        for (const ProjectStatus status : allCases<ProjectStatus>())
            options.append({QString(rawValue(status)), PortfolioStatusLook::of(status).title});
    } else {
        for (const ResultStatus status : allCases<ResultStatus>())
            options.append({QString(rawValue(status)), PortfolioStatusLook::of(status).title});
    }
    return options;
}

// ---- Texts of the page ----------------------------------------------------------------------------

QString PortfolioWorkspaceModel::title() const
{
    return mode_ == PortfolioWorkspaceMode::projects ? u"Projects"_s : u"Results"_s;
}

QString PortfolioWorkspaceModel::subtitle() const
{
    return mode_ == PortfolioWorkspaceMode::projects
               ? u"Local projects and connected offices, each in their own workspace."_s
               : u"Review outcomes with a clear source: your computer, OpenClaw or Tessik."_s;
}

QList<PortfolioHeaderCount> PortfolioWorkspaceModel::headerCounts() const
{
    qsizetype first = 0;
    qsizetype second = 0;
    if (mode_ == PortfolioWorkspaceMode::projects) {
        for (const OfficeProject& project : projects()) {
            if (project.archived)
                continue;
            first += project.status == ProjectStatus::active;
            second += project.status == ProjectStatus::blocked;
        }
        return {{u"circle.lefthalf.filled"_s, QString::number(first) + u" active"_s},
                {u"pause.circle"_s, QString::number(second) + u" blocked"_s}};
    }
    for (const ProjectResult& result : activeResults()) {
        first += result.status == ResultStatus::inReview;
        second += result.status == ResultStatus::approved;
    }
    return {{u"checklist"_s, QString::number(first) + u" to review"_s},
            {u"checkmark.circle"_s, QString::number(second) + u" approved"_s}};
}

QString PortfolioWorkspaceModel::createTitle() const
{
    return mode_ == PortfolioWorkspaceMode::projects ? u"New project"_s : u"Add result"_s;
}

bool PortfolioWorkspaceModel::canCreate() const
{
    return createRefusal().isEmpty();
}

QString PortfolioWorkspaceModel::createRefusal() const
{
    if (mode_ == PortfolioWorkspaceMode::results) {
        const QList<OfficeProject> all = projects();
        if (all.isEmpty())
            return u"Add a project under Projects first: each result belongs to a project."_s;
        if (std::ranges::none_of(all, [](const OfficeProject& project) { return !project.archived; }))
            return u"Every project is archived. Restore one, or add a project, to add a result."_s;
        return {};
    }
    const PortfolioSourceScope scope = effectiveSourceScope();
    if (scope == PortfolioSourceScope::local || !remoteOffices().isEmpty())
        return {};
    return u"No %1 office is connected yet."_s.arg(scopeWord(scope));
}

QString PortfolioWorkspaceModel::planRefusal() const
{
    return director() ? QString() : u"This office has no director to plan with yet."_s;
}

QString PortfolioWorkspaceModel::directorName(const QString& fallback) const
{
    const std::optional<Desk> desk = director();
    return desk ? desk->name : fallback;
}

QString PortfolioWorkspaceModel::planTitle() const
{
    return u"Plan with "_s + directorName(u"director"_s);
}

QString PortfolioWorkspaceModel::scopeWord(PortfolioSourceScope scope)
{
    switch (scope) {
    case PortfolioSourceScope::local: return u"Local"_s;
    case PortfolioSourceScope::openClaw: return u"OpenClaw"_s;
    case PortfolioSourceScope::tessik: return u"Tessik"_s;
    }
    return u"Local"_s;
}

QString PortfolioWorkspaceModel::priorityName(ProjectPriority priority)
{
    QString name = QString(rawValue(priority));
    name[0] = name[0].toUpper();
    return name;
}

QList<OfficeSelectOption> PortfolioWorkspaceModel::scopeOptions() const
{
    return {{int(PortfolioSourceScope::local), PortfolioSourceLabel::localTitle(officeID_, store_)},
            {int(PortfolioSourceScope::openClaw), u"OpenClaw"_s},
            {int(PortfolioSourceScope::tessik), u"Tessik"_s}};
}

QString PortfolioWorkspaceModel::officeSelectTitle() const
{
    return scopeWord(effectiveSourceScope()) + u" office"_s;
}

QList<OfficeSelectOption> PortfolioWorkspaceModel::officeOptions() const
{
    QList<OfficeSelectOption> options{{QVariant(), u"All "_s + scopeWord(effectiveSourceScope()) + u" offices"_s}};
    for (const Office& office : remoteOffices())
        options.append({QVariant::fromValue(office.id), PortfolioSourceLabel::title(office.id, store_)});
    return options;
}

std::optional<QUuid> PortfolioWorkspaceModel::shownRemoteOffice() const
{
    return viewedRemoteOfficeID_ ? viewedRemoteOfficeID_ : state_.remoteOfficeFilter;
}

QString PortfolioWorkspaceModel::sourceHint() const
{
    return u"Projects stay with their office. "_s + directorName(u"Your director"_s)
           + u" coordinates through its lead."_s;
}

QString PortfolioWorkspaceModel::searchPlaceholder() const
{
    return mode_ == PortfolioWorkspaceMode::projects ? u"Search projects"_s : u"Search results"_s;
}

QString PortfolioWorkspaceModel::scopeLabel() const
{
    return (state_.archived ? u"Archived \u00B7 "_s : QString()) + scopeName();
}

qsizetype PortfolioWorkspaceModel::listedCount() const
{
    return mode_ == PortfolioWorkspaceMode::projects ? visibleProjects().size() : visibleResults().size();
}

bool PortfolioWorkspaceModel::showsRemoteGroups() const
{
    return effectiveSourceScope() != PortfolioSourceScope::local && !viewedRemoteOfficeID_ && !state_.remoteOfficeFilter;
}

std::optional<QUuid> PortfolioWorkspaceModel::remoteOfficeOf(const ProjectResult& result) const
{
    const OfficeProject* project = store_.state().project(result.projectID);
    return project ? project->remoteOfficeID : std::nullopt;
}

QList<PortfolioRemoteGroup> PortfolioWorkspaceModel::remoteGroups() const
{
    const bool projectsMode = mode_ == PortfolioWorkspaceMode::projects;
    const QList<OfficeProject> listedProjects = projectsMode ? visibleProjects() : QList<OfficeProject>{};
    const QList<ProjectResult> listedResults = projectsMode ? QList<ProjectResult>{} : visibleResults();

    QList<PortfolioRemoteGroup> groups;
    const auto groupOf = [&](const std::optional<QUuid>& officeID) -> PortfolioRemoteGroup* {
        if (!officeID)
            return nullptr;
        for (PortfolioRemoteGroup& group : groups) {
            if (group.officeID == *officeID)
                return &group;
        }
        groups.append({*officeID, PortfolioSourceLabel::title(*officeID, store_), {}, {}});
        return &groups.last();
    };
    for (const OfficeProject& project : listedProjects) {
        if (PortfolioRemoteGroup* group = groupOf(project.remoteOfficeID))
            group->projects.append(project);
    }
    for (const ProjectResult& result : listedResults) {
        if (PortfolioRemoteGroup* group = groupOf(remoteOfficeOf(result)))
            group->results.append(result);
    }
    // Offices with equal titles keep the order in which the list first names them.
    std::ranges::stable_sort(groups, codePointLess, &PortfolioRemoteGroup::title);
    return groups;
}

QString PortfolioWorkspaceModel::emptyListMessage() const
{
    if (!state_.query.isEmpty() || state_.statusFilter != allStatuses)
        return noMatch;
    if (state_.archived)
        return u"No archived items in "_s + scopeName() + u"."_s;
    return u"No "_s + (mode_ == PortfolioWorkspaceMode::projects ? u"projects"_s : u"results"_s) + u" in "_s
           + scopeName() + u" yet."_s;
}

PortfolioEmptyStateText PortfolioWorkspaceModel::emptyState() const
{
    const bool local = effectiveSourceScope() == PortfolioSourceScope::local;
    const QString name = directorName(u"your director"_s);
    const QString action = u"Plan with "_s + name;
    if (mode_ == PortfolioWorkspaceMode::results)
        return {u"doc.text.magnifyingglass"_s,
                local ? u"Outcomes from your computer"_s : u"Results from "_s + scopeName(),
                u"Review reports and files from "_s + scopeName()
                    + u". Each version keeps its source, supporting files and review history."_s,
                action};
    return {u"square.stack.3d.up"_s, local ? u"Your local projects"_s : u"Projects from "_s + scopeName(),
            local ? u"Choose Local folders for existing work, then ask "_s + name
                        + u" to organize it. Local projects and their results stay separate from OpenClaw and Tessik "
                          "offices."_s
                  : u"Ask "_s + name
                        + u" to collect project information through the office leads. Local, OpenClaw and Tessik "
                          "projects stay separate."_s,
            action};
}

QString PortfolioWorkspaceModel::backTitle() const
{
    return mode_ == PortfolioWorkspaceMode::projects ? u"All projects"_s : u"All results"_s;
}

// ---- Rows and sheets --------------------------------------------------------------------------------

QString PortfolioWorkspaceModel::projectName(const ProjectResult& result) const
{
    const OfficeProject* project = store_.state().project(result.projectID);
    return project ? project->name : u"Project unavailable"_s;
}

std::optional<QUuid> PortfolioWorkspaceModel::resultOrigin(const ProjectResult& result) const
{
    if (const ResultVersion* latest = result.latestVersion(); latest && latest->remoteOfficeID)
        return latest->remoteOfficeID;
    return remoteOfficeOf(result);
}

PortfolioBriefText PortfolioWorkspaceModel::assignmentBrief(const OfficeProject& project) const
{
    const std::optional<Desk> desk = director();
    return {desk ? u"Ask "_s + desk->name : u"Ask your director"_s, project.name, u"What should the team deliver?"_s,
            u"Send assignment"_s};
}

PortfolioBriefText PortfolioWorkspaceModel::revisionBrief(const ProjectResult& result) const
{
    return {u"Request changes"_s, result.title, u"What needs to change?"_s, u"Send to "_s + directorName(u"director"_s)};
}

QList<OfficeProject> PortfolioWorkspaceModel::resultEditorProjects() const
{
    QList<OfficeProject> current = projects();
    current.removeIf([](const OfficeProject& project) { return project.archived; });
    return current;
}

} // namespace lnh
