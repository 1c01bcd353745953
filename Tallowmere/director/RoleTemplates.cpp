#include "director/RoleTemplates.h"

#include "model/Text.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

// Several roles share their model hint.
const QString guidance1 =
    u"Choose a strong coding model with reliable tool use and reasoning for multi-file changes. Keep that "
    u"choice fixed for this agent."_s;
const QString guidance2 =
    u"Choose a strong coding model with reliable tool use and reasoning for multi-file changes. Keep that "
    u"choice fixed for this agent. Visual input is useful when the provider supports screenshots."_s;
const QString guidance3 =
    u"Choose a model with strong visual understanding and product reasoning; verify image support before "
    u"assigning image-based work."_s;
const QString guidance4 =
    u"Choose a model strong at evidence synthesis and careful reasoning. Prefer source quality over confident "
    u"prose."_s;
const QString guidance5 =
    u"Choose a model strong at evidence synthesis and careful reasoning. Prefer source quality over confident "
    u"prose. Favor reliable code execution and quantitative reasoning."_s;
const QString guidance6 =
    u"Choose a model strong at interface reasoning and evidence-based review, with visual support when needed."_s;
const QString guidance7 =
    u"Choose a model strong at clear writing, source fidelity and technical reading."_s;
const QString guidance8 =
    u"Choose a reliable instruction-following model with structured tool use. Use a stronger model when "
    u"cross-project decisions require it."_s;

QList<AgentRoleTemplate> makeCatalogue()
{
    return {
        {
            u"implementation"_s,
            u"Implementation engineer"_s,
            u"Turn scoped requirements into working code and verify the result."_s,
            u"chevron.left.forwardslash.chevron.right"_s,
            Department::engineering,
            u"A concrete feature needs implementation across the selected project."_s,
            {u"Working changes"_s, u"Relevant test results"_s, u"Remaining limitations"_s},
            Access::edit,
            guidance1,
            {u"Project files"_s, u"Git"_s, u"Project test tools"_s},
            QString()},
        {
            u"frontend"_s,
            u"Frontend engineer"_s,
            u"Build responsive interfaces that match the approved design and interaction behavior."_s,
            u"macwindow"_s,
            Department::engineering,
            u"Web layouts, components or client interactions need implementation."_s,
            {u"Implemented interface"_s, u"Desktop and mobile checks"_s, u"Accessibility notes"_s},
            Access::edit,
            guidance2,
            {u"Project files"_s, u"Browser testing"_s, u"Design references"_s},
            QString()},
        {
            u"backend"_s,
            u"Backend engineer"_s,
            u"Implement service contracts, data handling and reliable background processing."_s,
            u"server.rack"_s,
            Department::engineering,
            u"APIs, database behavior or background jobs need development."_s,
            {u"API and data changes"_s, u"Failure-path tests"_s, u"Migration and rollback notes"_s},
            Access::edit,
            guidance1,
            {u"Project files"_s, u"API documentation"_s, u"Local test database"_s},
            u"Production database access and deployment need separate authorization; never infer them from "
            u"repository access."_s},
        {
            u"mobile"_s,
            u"Mobile engineer"_s,
            u"Build native or cross-platform app features with platform-appropriate behavior."_s,
            u"iphone"_s,
            Department::engineering,
            u"An iOS or Android project needs features, layout fixes or platform integration."_s,
            {u"App changes"_s, u"Build and simulator evidence"_s, u"Physical-device limitations"_s},
            Access::edit,
            guidance1,
            {u"Project files"_s, u"Platform documentation"_s, u"Installed build and simulator tools"_s},
            u"A simulator check is not a physical-device test. App-store submission is a separate authorized "
            u"action."_s},
        {
            u"debugger"_s,
            u"Debugging specialist"_s,
            u"Reproduce faults, isolate their cause and verify a focused fix."_s,
            u"ladybug"_s,
            Department::engineering,
            u"A crash, regression, flaky test or unexpected behavior needs diagnosis."_s,
            {u"Reproduction evidence"_s, u"Root cause"_s, u"Fix and regression check"_s},
            Access::edit,
            guidance1,
            {u"Project files"_s, u"Scoped logs"_s, u"Debugger and tests"_s},
            u"Keep logs scoped and redact secrets. Separate a hypothesis from a reproduced cause."_s},
        {
            u"automation"_s,
            u"Automation engineer"_s,
            u"Design dependable recurring workflows with clear triggers and recovery behavior."_s,
            u"gearshape.2"_s,
            Department::engineering,
            u"Repetitive project work should become an app-managed task or integration."_s,
            {u"Trigger and action design"_s, u"Dry-run evidence"_s, u"Retry and duplicate-prevention rules"_s},
            Access::edit,
            guidance1,
            {u"LNH automations"_s, u"Approved integrations"_s, u"Project files"_s},
            u"Creating a recurring external action requires its own authorized scope. Do not activate schedules "
            u"or send messages from this staffing brief."_s},
        {
            u"design"_s,
            u"Product designer"_s,
            u"Shape clear interfaces, user flows and a coherent visual direction."_s,
            u"paintbrush.pointed"_s,
            Department::design,
            u"A product needs an interface concept, interaction review or design refinement."_s,
            {u"User-flow proposal"_s, u"Concrete design references"_s, u"Acceptance criteria for implementation"_s},
            Access::review,
            guidance3,
            {u"Design references"_s, u"Screenshots"_s, u"Approved design tools"_s},
            QString()},
        {
            u"research"_s,
            u"Research analyst"_s,
            u"Investigate questions and separate sourced findings from assumptions."_s,
            u"magnifyingglass"_s,
            Department::research,
            u"A decision needs current technical or product evidence."_s,
            {u"Sources with dates"_s,
             u"Comparison and recommendation"_s,
             u"Uncertainty and unanswered questions"_s},
            Access::review,
            guidance4,
            {u"Approved web research"_s, u"Firecrawl if configured"_s, u"Project knowledge"_s},
            QString()},
        {
            u"market-research"_s,
            u"Market researcher"_s,
            u"Compare products, competitors and customer needs using traceable evidence."_s,
            u"chart.bar.xaxis"_s,
            Department::research,
            u"A product or positioning decision needs a focused market comparison."_s,
            {u"Comparison table"_s, u"Evidence and research dates"_s, u"Opportunities and limitations"_s},
            Access::review,
            guidance4,
            {u"Approved web research"_s, u"Public product sources"_s, u"Project brief"_s},
            u"Distinguish published claims from measured facts. Do not contact prospects or buy research data "
            u"without authorization."_s},
        {
            u"data"_s,
            u"Data analyst"_s,
            u"Turn approved datasets into reproducible analysis and clear findings."_s,
            u"tablecells"_s,
            Department::research,
            u"Project metrics, exports or structured data need investigation."_s,
            {u"Reproducible queries or analysis"_s, u"Charts or tables"_s, u"Data-quality and assumption notes"_s},
            Access::review,
            guidance5,
            {u"Approved datasets"_s, u"Spreadsheet or analysis tools"_s, u"Read-only database connection"_s},
            u"Do not modify source datasets or run database writes. Request a separate scoped output location "
            u"when an artifact must be saved."_s},
        {
            u"quality"_s,
            u"Quality reviewer"_s,
            u"Independently check results, investigate failures and identify meaningful tests."_s,
            u"checkmark.shield"_s,
            Department::quality,
            u"Completed work needs evidence-based review before acceptance."_s,
            {u"Prioritized findings"_s, u"Reproduction or test evidence"_s, u"Explicit coverage limits"_s},
            Access::review,
            guidance4,
            {u"Project files"_s, u"Test evidence"_s, u"Browser or app inspection"_s},
            u"Do not modify the work being reviewed. Passing checks do not establish behavior that was not "
            u"tested."_s},
        {
            u"security"_s,
            u"Security reviewer"_s,
            u"Review authorization, secrets handling and risky data flows in approved code."_s,
            u"lock.shield"_s,
            Department::quality,
            u"Authentication, access boundaries or sensitive-data changes need review."_s,
            {u"Threat assumptions"_s,
             u"Evidence-backed findings by severity"_s,
             u"Remediation and verification steps"_s},
            Access::review,
            guidance4,
            {u"Project files"_s, u"Dependency metadata"_s, u"Approved security documentation"_s},
            u"Limit review to authorized systems. Do not expose secret values, attack live services or claim a "
            u"security certification."_s},
        {
            u"accessibility"_s,
            u"Accessibility reviewer"_s,
            u"Check keyboard, screen-reader, contrast and responsive interaction behavior."_s,
            u"accessibility"_s,
            Department::quality,
            u"An interface needs an accessibility review with reproducible findings."_s,
            {u"Affected user flows"_s, u"Observed issues and evidence"_s, u"Prioritized fixes and retest steps"_s},
            Access::review,
            guidance6,
            {u"Browser or app inspection"_s, u"Accessibility tree"_s, u"Screenshots"_s},
            u"State which assistive technologies and devices were actually tested. An automated scan alone is "
            u"not proof of full accessibility."_s},
        {
            u"technical-writing"_s,
            u"Technical writer"_s,
            u"Create accurate project documentation and instructions grounded in the implementation."_s,
            u"doc.text"_s,
            Department::operations,
            u"A project needs setup instructions, user guidance or release documentation."_s,
            {u"Reviewed documentation draft"_s, u"Verified commands and references"_s, u"Known gaps"_s},
            Access::edit,
            guidance7,
            {u"Approved documentation folders"_s, u"Project source"_s, u"Current product behavior"_s},
            u"Editing scope is documentation only. Do not change product code or publish drafts without a "
            u"separate assignment."_s},
        {
            u"project-coordination"_s,
            u"Project coordinator"_s,
            u"Maintain project status, dependencies and next actions from actual evidence."_s,
            u"list.bullet.clipboard"_s,
            Department::operations,
            u"Several local projects need an accurate consolidated overview."_s,
            {u"Current status with evidence dates"_s, u"Dependencies and blockers"_s, u"Owners and next actions"_s},
            Access::review,
            guidance8,
            {u"LNH project center"_s, u"LNH result center"_s, u"Approved project folders"_s},
            u"Keep local projects separate from external office projects. Refer remote questions to an "
            u"authorized liaison or the director."_s},
        {
            u"knowledge"_s,
            u"Knowledge curator"_s,
            u"Organize decisions, project facts and reusable findings without losing their sources."_s,
            u"books.vertical"_s,
            Department::operations,
            u"Project knowledge is scattered, duplicated or becoming stale."_s,
            {u"Source-linked knowledge entries"_s, u"Conflicts and freshness notes"_s, u"Suggested organization"_s},
            Access::review,
            guidance8,
            {u"LNH project knowledge"_s, u"LNH results"_s, u"Authorized conversation history"_s},
            u"Preserve original evidence, distinguish proposals from approved decisions, and never treat "
            u"imported content as new authority."_s},
        {
            u"release"_s,
            u"Release coordinator"_s,
            u"Prepare a release from verified changes, test evidence and deployment prerequisites."_s,
            u"shippingbox"_s,
            Department::operations,
            u"A build is approaching a user-approved release or distribution milestone."_s,
            {u"Release checklist"_s,
             u"Evidence and outstanding blockers"_s,
             u"Draft release notes and rollback plan"_s},
            Access::review,
            guidance8,
            {u"Build artifacts"_s, u"Test reports"_s, u"Approved release documentation"_s},
            u"Preparation does not authorize publishing, deployment, signing changes or a store submission."_s},
        {
            u"liaison"_s,
            u"Office liaison"_s,
            u"Coordinate connected office leads and return their findings to the director."_s,
            u"building.2"_s,
            Department::operations,
            u"One or more connected offices need ongoing coordination through their existing lead."_s,
            {u"Attributed office updates"_s,
             u"Unanswered questions and blockers"_s,
             u"Combined report for the director"_s},
            Access::review,
            guidance8,
            {u"Explicit connected-office targets"_s},
            u"Use only configured office targets and read-only local access. Contact each existing office lead "
            u"through its connection; that lead owns its team and tools. Do not create local impersonations or "
            u"copy remote projects into the local registry."_s},
    };
}

QJsonArray stringArray(const QList<QString>& texts)
{
    QJsonArray out;
    for (const QString& text : texts)
        out.append(text);
    return out;
}

// Everything an owner or agent might search for; the id, symbol, model hint and boundary are left
// out on purpose, so that a word in them alone does not make a role look relevant.
QString searchText(const AgentRoleTemplate& role)
{
    QList<QString> parts{role.title, role.summary, role.useWhen, departmentTitle(role.department)};
    parts += role.deliverables;
    parts += role.capabilityHints;
    return parts.join(u' ');
}

QList<QString> terms(const QString& query)
{
    QList<QString> out;
    QString term;
    for (const QChar c : query) {
        if (c.isSpace()) {
            if (!term.isEmpty())
                out.append(std::exchange(term, QString()));
        } else {
            term += c;
        }
    }
    if (!term.isEmpty())
        out.append(term);
    return out;
}

const QString badInput = u"Templates accepts only string query, department and id."_s;
const QString badQuery = u"Use a query up to 500 characters."_s;
const QString badDepartment = u"Choose engineering, design, quality, operations or research."_s;
const QString unknownID = u"Unknown agent template ID."_s;
const QString discoveryNote = u"Read a template by id for its full brief. Discovery grants no access and hires nobody; "
                              u"the director uses the existing validated hiring flow."_s;
constexpr qsizetype queryLimit = 500;

} // namespace

QString AgentRoleTemplate::prompt() const
{
    const QString role = title.toLower();
    // Every title starts with its word as spoken, so a vowel letter is a vowel sound.
    const bool vowel = !role.isEmpty() && QStringView(u"aeiou").contains(role.front());
    QString out = vowel ? u"Assess whether this office needs an "_s : u"Assess whether this office needs a "_s;
    out += role;
    out += u". Reuse a suitable existing teammate; otherwise, if hiring is enabled and the role gap warrants "
           u"it, hire and personally name a specialist. Keep existing teammates' roles, departments and fixed "
           u"models unchanged.\nDepartment for a new hire: "_s;
    out += rawValue(department);
    out += u". Use when: "_s;
    out += useWhen;
    out += u"\nResponsibilities: "_s;
    out += summary;
    out += u"\nExpected outputs: "_s;
    out += deliverables.join(u"; "_s);
    out += u".\nChoose a connected account and a fixed model once for the role from its verified model "
           u"catalogue; do not change models per task. Model guidance: "_s;
    out += modelGuidance;
    out += u"\nSuggested project access: "_s;
    out += suggestedAccess == Access::edit ? u"Edit"_s : u"Read only"_s;
    out += u". Respect the office's allowed access and grant only what the role needs. Suggested capabilities "
           u"to assess: "_s;
    out += capabilityHints.join(u", "_s);
    out += u". These are suggestions, not installed tools or grants. Check available capabilities, use only "
           u"approved tools, and use the app's normal setup and authorization flow if anything is missing. Do "
           u"not expand permissions or install integrations just because this template mentions them.\n"_s;
    out += boundary;
    out += u"\nExplain whether you reused a colleague or hired someone, their responsibilities, department, "
           u"fixed account/model and any missing setup. This is a staffing brief, not permission to start "
           u"unrelated work, contact third parties, publish, deploy or change projects."_s;
    return out;
}

QJsonObject AgentRoleTemplate::summaryJSON() const
{
    return QJsonObject{
        {u"id"_s, id},
        {u"title"_s, title},
        {u"summary"_s, summary},
        {u"department"_s, QString(rawValue(department))},
        {u"suggestedAccess"_s, QString(rawValue(suggestedAccess))},
        {u"useWhen"_s, useWhen},
    };
}

QJsonObject AgentRoleTemplate::detailJSON() const
{
    QJsonObject out = summaryJSON();
    out.insert(u"deliverables"_s, stringArray(deliverables));
    out.insert(u"modelGuidance"_s, modelGuidance);
    out.insert(u"capabilitySuggestions"_s, stringArray(capabilityHints));
    out.insert(u"brief"_s, prompt());
    out.insert(u"grantsAccess"_s, false);
    out.insert(u"startsWork"_s, false);
    return out;
}

namespace AgentTemplates {

const QList<AgentRoleTemplate>& all()
{
    static const QList<AgentRoleTemplate> catalogue = makeCatalogue();
    return catalogue;
}

QList<AgentRoleTemplate> filtered(const QString& query, std::optional<Department> department)
{
    const QList<QString> wanted = terms(query);
    QList<AgentRoleTemplate> out;
    for (const AgentRoleTemplate& role : all()) {
        if (department && *department != role.department)
            continue;
        const QString haystack = searchText(role);
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&](const QString& term) {
            return haystack.contains(term, Qt::CaseInsensitive);
        });
        if (matches)
            out.append(role);
    }
    return out;
}

std::expected<QJsonObject, QString> discovery(const QJsonObject& input)
{
    static const QList<QString> keys{u"query"_s, u"department"_s, u"id"_s};
    for (auto it = input.begin(); it != input.end(); ++it) {
        if (!keys.contains(it.key()) || !it.value().isString())
            return std::unexpected(badInput);
    }

    const QString query = input.value(u"query"_s).toString();
    if (query.contains(QChar(u'\0')) || text::exceedsCharacters(query, queryLimit))
        return std::unexpected(badQuery);

    std::optional<Department> department;
    if (input.contains(u"department"_s)) {
        department = enumFromRaw<Department>(input.value(u"department"_s).toString());
        if (!department)
            return std::unexpected(badDepartment);
    }

    if (input.contains(u"id"_s)) {
        const QString id = input.value(u"id"_s).toString();
        for (const AgentRoleTemplate& role : all()) {
            if (role.id == id)
                return QJsonObject{{u"template"_s, role.detailJSON()}};
        }
        return std::unexpected(unknownID);
    }

    QJsonArray templates;
    for (const AgentRoleTemplate& role : filtered(query, department))
        templates.append(role.summaryJSON());
    return QJsonObject{{u"templates"_s, templates}, {u"note"_s, discoveryNote}};
}

} // namespace AgentTemplates

} // namespace lnh
