#include "director/PlanDecision.h"

#include "model/AgentNaming.h"
#include "model/JsonMembers.h"
#include "model/PortfolioFacts.h"
#include "model/Text.h"

#include <QHash>

namespace lnh {

const QString& PlanRefusal::message() const
{
    if (const StaffingFailure* staffing = std::get_if<StaffingFailure>(&reason))
        return staffing->message;
    return std::get<RunFailure>(reason).message();
}

namespace {

// "<step> was refused because <why>.", the step as written (it may start in lower case).
QString stepRefusedBecause(const QString& step, const QString& why)
{
    QString sentence = step + QStringLiteral(" was refused because ") + why;
    if (!sentence.endsWith(u'.') && !sentence.endsWith(u'!') && !sentence.endsWith(u'?'))
        sentence += u'.';
    return sentence;
}

} // namespace

QString PlanRefusal::ownerMessage() const
{
    if (step.isEmpty())
        return message();
    return QStringLiteral("The plan was not carried out: ") + stepRefusedBecause(step, why);
}

QString PlanRefusal::refusedStep() const
{
    if (step.isEmpty())
        return message();
    QString sentence = stepRefusedBecause(step, why);
    sentence[0] = sentence[0].toUpper();
    return sentence;
}

namespace {

using Refusal = std::unexpected<PlanRefusal>;

const QString planPrefix = QStringLiteral("The orchestrator could not execute the plan. ");

// ---- Refusal texts ---------------------------------------------------------------------------

const QString cannotDelegate = QStringLiteral("This agent cannot delegate work.");
const QString orientationChanges = QStringLiteral(
    "The opening orientation cannot hire, delegate or change the office. Ask your first question before starting "
    "work.");
const QString liaisonRights = QStringLiteral(
    "Office liaisons can only request work from their authorized remote offices and report results.");
const QString messageInvalid = QStringLiteral("The message is missing or too long.");
const QString tooManySteps = QStringLiteral("The plan contains too many steps.");
const QString managementTooLong = QStringLiteral("The question or agent management request is too long.");
const QString roundLimit = QStringLiteral("The round limit has been reached. Send a new message to continue.");
const QString hiringPaused = QStringLiteral("Hiring is paused in this office.");
const QString changeInvalid = QStringLiteral("The agent change is invalid or the agent has pending work.");
const QString renameInvalid = QStringLiteral("Choose a distinct personal name for this person.");
const QString modelChangeInvalid =
    QStringLiteral("An explicit agent model change needs a listed model on a signed-in subscription.");
const QString accountChangeInvalid = QStringLiteral(
    "An account change needs a signed-in destination, an explicit verified model and an ongoing role-based "
    "explanation.");
const QString hireNameInvalid = QStringLiteral(
    "New agents need personal names, such as Alex or Morgan. Put their job title in the role field.");
const QString hireInvalid = QStringLiteral("A hire is invalid or the name is already taken.");
const QString liaisonTargetUnknown =
    QStringLiteral("An office-liaison grant must name an existing connected remote office.");
const QString liaisonGrantsInvalid =
    QStringLiteral("Office liaisons need distinct office grants and read-only local access.");
const QString capabilityUnavailable = QStringLiteral(
    "A requested capability is unavailable, unapproved or belongs to another office. Complete its setup before "
    "hiring an agent who needs it.");
const QString liaisonOutside = QStringLiteral("The office liaison cannot delegate outside its authorized remote offices.");
const QString taskInvalid = QStringLiteral("A task has no valid recipient or content.");
const QString readOnlyOffice = QStringLiteral("Local work is limited to read-only agents.");
const QString remoteTooLong = QStringLiteral("The office assignment is too long.");
const QString unclassified = QStringLiteral(
    "Classify each assignment with workKind and explain why its recipient fits the role and current workload in "
    "staffingReason. Choose suitable existing staff or hire and name a suitable agent when enabled.");
const QString projectInvalid = QStringLiteral("Choose an active project in this local office for the assignment.");
const QString resultInvalid = QStringLiteral("Choose a current result from the assigned project for revisions.");

const QString openingQuestion = QStringLiteral("What would you like us to work on first?");

Refusal refused(RunFailure failure)
{
    return Refusal(PlanRefusal{std::move(failure)});
}
Refusal refused(StaffingFailure failure)
{
    return Refusal(PlanRefusal{std::move(failure)});
}
// Most refusals of an invalid plan share one opening sentence.
Refusal invalid(const QString& text)
{
    return refused(RunFailure::execution(planPrefix + text));
}
Refusal notNow(const QString& text)
{
    return refused(RunFailure::blocked(text));
}

// A refusal of one step of the plan: the routing desk's text, and for the owner the step (as
// "hiring Mara") and why it was refused.
Refusal stepRefused(Refusal refusal, QString step, QString why)
{
    refusal.error().step = std::move(step);
    refusal.error().why = std::move(why);
    return refusal;
}
Refusal invalid(const QString& text, const QString& step, const QString& why)
{
    return stepRefused(invalid(text), step, why);
}

// A sentence written elsewhere in the office, such as a refusal of the model, read on after
// "because": "This agent has no fixed model yet." becomes "this agent has no fixed model yet.".
// A first word with capitals inside it (a product's name) keeps its case.
QString continued(const QString& sentence)
{
    qsizetype wordEnd = 1;
    while (wordEnd < sentence.size() && sentence[wordEnd].isLetter())
        ++wordEnd;
    if (sentence.isEmpty() || !sentence[0].isUpper())
        return sentence;
    const QStringView rest = QStringView(sentence).mid(1, wordEnd - 1);
    if (std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isUpper(); }))
        return sentence;
    QString out = sentence;
    out[0] = out[0].toLower();
    return out;
}
// A refusal that another part of the office decided (the model's resolution), for one step.
Refusal passedOn(RunFailure failure, const QString& step)
{
    const QString why = continued(failure.message());
    return stepRefused(refused(std::move(failure)), step, why);
}

// A text the plan wrote, quoted for the owner; a long one is shortened.
QString quoted(QStringView written)
{
    const QString text = text::trimmed(written);
    constexpr qsizetype longest = 80;
    if (text::exceedsCharacters(text, longest))
        return u'“' + text::prefixCharacters(text, longest - 1) + QStringLiteral("…”");
    return u'“' + text + u'”';
}

// ---- Plan vocabulary ---------------------------------------------------------------------------

const QString pauseAction = QStringLiteral("pause");
const QString resumeAction = QStringLiteral("resume");
const QString archiveAction = QStringLiteral("archive");
const QString renameAction = QStringLiteral("rename");
const QString setModelAction = QStringLiteral("set_model");
const QString setAccountAction = QStringLiteral("set_account");

// Actions that would pull the rug from under work the colleague still has.
bool needsIdleColleague(const QString& action)
{
    return action == archiveAction || action == setModelAction || action == setAccountAction;
}

// Names of people compare trimmed and folded for case and diacritics.
QString nameKey(QStringView name)
{
    return text::folded(text::trimmed(name));
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces); // lower case
}

// A UUID written in its standard 36-character form.
std::optional<QUuid> parseUUID(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}


QString accountLabel(const PlanGrounds& grounds, const QString& account)
{
    return grounds.accountLabels.value(account, account);
}

// The pieces of a feed line between " · ": a piece that is empty (no model known yet, no role
// given) leaves no empty place between two separators.
QString dotted(const QStringList& pieces)
{
    QStringList shown;
    for (const QString& piece : pieces)
        if (!piece.trimmed().isEmpty())
            shown.append(piece);
    return shown.join(QStringLiteral(" · "));
}

// The installed extension `extensionID` exists, belongs to the office and is approved, switched on
// and checked, so that a new colleague may be granted it.
bool capabilityUsable(const PlanGrounds& grounds, const QString& extensionID, const QUuid& officeID)
{
    for (const ManagedExtension& extension : grounds.extensions) {
        if (extension.id == extensionID)
            return extension.officeID == officeID && extension.isUsable();
    }
    return false;
}

// A connected remote office is led on an OpenClaw gateway.
bool isConnectedRemote(const Office& office)
{
    return office.driver != Office::localDriver && office.openClaw.has_value();
}

// What the plan does to one existing colleague.
struct Change {
    QString action;
    QString newName;                                     // rename
    std::optional<AgentModelConfiguration> configuration; // set_model, set_account
    QString destination;                                  // set_account
};

// Whether a desk may receive work, given what the same plan does to it.
bool isAvailable(const Desk& desk, const Change* change)
{
    if (desk.paused != true && desk.archived != true)
        return !change || (change->action != pauseAction && change->action != archiveAction);
    return change && change->action == resumeAction;
}

// A change of a colleague as the owner knows it: "pausing Dana", "renaming Dana to Robin".
QString changeStep(const RoutingDecision::Management& entry, const QString& name)
{
    if (entry.action == pauseAction)
        return QStringLiteral("pausing ") + name;
    if (entry.action == resumeAction)
        return QStringLiteral("resuming ") + name;
    if (entry.action == archiveAction)
        return QStringLiteral("archiving ") + name;
    if (entry.action == renameAction) {
        const QString newName = text::trimmed(entry.name.value_or(QString()));
        if (newName.isEmpty())
            return QStringLiteral("renaming ") + name;
        return QStringLiteral("renaming ") + name + QStringLiteral(" to ") + quoted(newName);
    }
    if (entry.action == setModelAction)
        return QStringLiteral("changing the model of ") + name;
    if (entry.action == setAccountAction)
        return QStringLiteral("moving ") + name + QStringLiteral(" to another account");
    return QStringLiteral("changing ") + name;
}

QString nameTaken(const QString& name)
{
    return QStringLiteral("the name ") + name + QStringLiteral(" is already taken in this office");
}

// ---- Assignment dispatch -----------------------------------------------------------------------

struct Dispatch {
    const PlanGrounds& grounds;
    const Job& routingJob;
    const Desk& routingDesk;
    const Office& office;
    const QHash<QString, Desk>& recipients; // by lower-case reference
    const QMap<QUuid, Change>& changes;     // by colleague id
    QHash<QString, QUuid> keys;             // lower-case assignment key -> job id
};

// Why an assignment has no recipient that may take it.
QString missingRecipient(const Desk* addressed, const Change* change, const Office* office, const QUuid& ownOffice)
{
    if (addressed) {
        if (change && change->action == pauseAction)
            return QStringLiteral("the same plan pauses ") + addressed->name;
        if (change && change->action == archiveAction)
            return QStringLiteral("the same plan archives ") + addressed->name;
        if (addressed->archived == true)
            return addressed->name + QStringLiteral(" is archived");
        return addressed->name + QStringLiteral(" is paused");
    }
    if (office && office->id == ownOffice)
        return QStringLiteral("it is addressed to this office itself rather than to one of its colleagues");
    if (office)
        return office->name + QStringLiteral(" is not a connected remote office");
    return QStringLiteral("it names no colleague, new hire or connected office as its recipient");
}

std::expected<Job, PlanRefusal> dispatch(const RoutingDecision::Assignment& assignment, Dispatch& context)
{
    const QString key = assignment.key.toLower();
    const QString after = assignment.after.toLower();
    const QString target = assignment.target.toLower();
    const bool fromLiaison = context.routingDesk.isOfficeLiaison();

    const auto recipient = context.recipients.constFind(target);
    const Office* targetOffice = nullptr;
    const Office* addressedOffice = nullptr; // connected or not
    for (const Office& candidate : context.grounds.state.offices) {
        if (QStringLiteral("office:") + idText(candidate.id) != target)
            continue;
        addressedOffice = &candidate;
        if (candidate.id != context.routingJob.officeID && isConnectedRemote(candidate))
            targetOffice = &candidate;
        break;
    }

    // The assignment as the owner knows it: its title and whom it was for.
    QString step = text::isBlank(assignment.title) ? QStringLiteral("an untitled assignment")
                                                   : QString(QStringLiteral("the assignment ") + quoted(assignment.title));
    if (recipient != context.recipients.constEnd())
        step += QStringLiteral(" for ") + recipient->name;
    else if (addressedOffice)
        step += QStringLiteral(" for ") + addressedOffice->name;

    if (fromLiaison
        && (!targetOffice || !context.routingDesk.officeTargets->contains(targetOffice->id)))
        return invalid(liaisonOutside, step,
                       QStringLiteral("an office liaison can hand work only to the remote offices it serves"));

    const Desk* desk = nullptr;
    const Change* change = nullptr;
    if (recipient != context.recipients.constEnd()) {
        const auto found = context.changes.constFind(recipient->id);
        change = found == context.changes.constEnd() ? nullptr : &*found;
        if (isAvailable(*recipient, change))
            desk = &*recipient;
    }
    if (!desk && !targetOffice)
        return invalid(taskInvalid, step,
                       missingRecipient(recipient != context.recipients.constEnd() ? &*recipient : nullptr, change,
                                        addressedOffice, context.routingJob.officeID));
    const bool local = desk != nullptr;

    if (key.isEmpty())
        return invalid(taskInvalid, step, QStringLiteral("the plan gives it no reference name"));
    if (context.keys.contains(key))
        return invalid(taskInvalid, step, QStringLiteral("an earlier assignment of the plan uses the same reference name"));
    if (!after.isEmpty() && !context.keys.contains(after))
        return invalid(taskInvalid, step,
                       QStringLiteral("it waits for an assignment that does not come before it in the plan"));

    if (text::isBlank(assignment.title))
        return invalid(taskInvalid, step, QStringLiteral("it has no title"));
    if (text::exceedsCharacters(assignment.title, 180))
        return invalid(taskInvalid, step, QStringLiteral("its title is longer than 180 characters"));
    if (text::isBlank(assignment.prompt))
        return invalid(taskInvalid, step, QStringLiteral("it has no instructions"));
    if (text::utf8Length(assignment.prompt) > 42'000)
        return invalid(taskInvalid, step, QStringLiteral("its instructions are too long"));

    if (local && context.office.workerAccess == Access::review && desk->access != Access::review)
        return invalid(readOnlyOffice, step,
                       QStringLiteral("this office gives local work only to read-only agents, and ") + desk->name
                           + QStringLiteral(" may edit"));
    if (!local && text::utf8Length(assignment.prompt) > 24'000)
        return invalid(remoteTooLong, step, QStringLiteral("its instructions are too long to send to another office"));

    if (!assignment.workKind)
        return stepRefused(refused(StaffingFailure(unclassified)), step,
                           QStringLiteral("the plan does not say what kind of work it is"));
    if (std::optional<StaffingFailure> failure =
            StaffingPolicy::validate(assignment.workKind, assignment.staffingReason, desk)) {
        const QString why = failure->because;
        return stepRefused(refused(std::move(*failure)), step, why);
    }

    Job job;
    job.deskID = local ? desk->id : context.routingJob.deskID;
    job.officeID = context.routingJob.officeID;
    job.title = assignment.title;
    job.prompt = assignment.prompt;
    job.parentID = context.routingJob.id;
    job.created = context.grounds.now;
    job.status = JobStatus::queued;
    job.attempts = 0;
    job.routed = true;
    if (!after.isEmpty())
        job.dependencyID = context.keys.value(after);
    job.workKind = assignment.workKind;
    if (assignment.staffingReason)
        job.staffingReason = text::trimmed(*assignment.staffingReason);
    job.projectID = context.routingJob.projectID;
    job.resultID = context.routingJob.resultID;

    if (assignment.projectID) {
        const OfficeProject* facts = context.grounds.state.project(*assignment.projectID);
        if (!facts)
            return invalid(projectInvalid, step, QStringLiteral("its project no longer exists"));
        if (facts->officeID != context.routingJob.officeID)
            return invalid(projectInvalid, step, QStringLiteral("its project belongs to another office"));
        if (facts->archived)
            return invalid(projectInvalid, step, QStringLiteral("its project is archived"));
        if (fromLiaison && context.routingJob.projectID != assignment.projectID)
            return invalid(projectInvalid, step,
                           QStringLiteral("an office liaison may only name the project of its own task"));
        job.projectID = assignment.projectID;
        // A result of the routing job's project is not a result of another project.
        if (job.projectID != context.routingJob.projectID)
            job.resultID.reset();
    }

    if (assignment.resultID)
        job.resultID = assignment.resultID;
    if (job.resultID) {
        const ProjectResult* facts = context.grounds.state.result(*job.resultID);
        if (!facts)
            return invalid(resultInvalid, step, QStringLiteral("the result it revises no longer exists"));
        if (facts->archived)
            return invalid(resultInvalid, step, QStringLiteral("the result it revises is archived"));
        if (!job.projectID)
            return invalid(resultInvalid, step, QStringLiteral("it revises a result but belongs to no project"));
        if (facts->projectID != job.projectID)
            return invalid(resultInvalid, step, QStringLiteral("the result it revises belongs to another project"));
        if (fromLiaison && context.routingJob.resultID != job.resultID)
            return invalid(resultInvalid, step,
                           QStringLiteral("an office liaison may only revise the result of its own task"));
    }

    if (fromLiaison) {
        const Job* stored = context.grounds.state.job(context.routingJob.id);
        job.liaisonRootID = stored && stored->liaisonRootID ? *stored->liaisonRootID : context.routingJob.id;
    } else if (local && desk->isOfficeLiaison()) {
        job.liaisonRootID = job.id; // the first delegation to a liaison starts its chain
    }

    if (!local) {
        job.targetOfficeID = targetOffice->id;
        job.targetOfficeName = targetOffice->name;
        OpenClawConnection connection = *targetOffice->openClaw;
        connection.conversationID = job.id;
        job.targetConnection = connection;
    }

    context.keys.insert(key, job.id);
    return job;
}

// ---- The decision, section by section ----------------------------------------------------------

// One plan decided in five sections, each reading what the earlier ones settled: the plan as a
// whole, the changes of existing colleagues, the hires, the assignments, and, once every check has
// passed, what carrying the plan out changes.
struct PlanDecider {
    const PlanGrounds& grounds;
    const RoutingDecision& plan;
    const Job& routingJob;
    const Office office;
    const OfficeState& state = grounds.state;

    Desk routingDesk;
    QString message;                  // the plan's message, trimmed
    QList<Desk> officeDesks;          // the office's colleagues, the coordinator left out
    QSet<QString> officeNames;        // the name keys taken, the plan's new names included
    QMap<QUuid, Change> changes;      // by colleague id
    QList<QUuid> changeOrder;
    QHash<QString, Desk> recipients;  // by lower-case reference
    QList<Desk> hired;
    QList<std::pair<QString, Desk>> capabilityGrants;
    QList<Job> newJobs;

    std::expected<std::optional<PlanEffects>, PlanRefusal> decide();
    std::expected<void, PlanRefusal> checkWholePlan();
    std::expected<void, PlanRefusal> decideChanges();
    std::expected<void, PlanRefusal> decideHires();
    std::expected<void, PlanRefusal> decideAssignments();
    PlanEffects describeEffects();
};

std::expected<std::optional<PlanEffects>, PlanRefusal> PlanDecider::decide()
{
    if (auto passed = checkWholePlan(); !passed)
        return Refusal(std::move(passed.error()));
    if (auto passed = decideChanges(); !passed)
        return Refusal(std::move(passed.error()));
    if (auto passed = decideHires(); !passed)
        return Refusal(std::move(passed.error()));
    if (auto passed = decideAssignments(); !passed)
        return Refusal(std::move(passed.error()));
    return describeEffects();
}

std::expected<void, PlanRefusal> PlanDecider::checkWholePlan()
{
    const Desk* storedRouter = state.desk(routingJob.deskID);
    if (!storedRouter || !storedRouter->canRoute())
        return invalid(cannotDelegate);
    routingDesk = *storedRouter;
    const bool fromLiaison = routingDesk.isOfficeLiaison();

    const bool changesOffice = !plan.hires.isEmpty() || !plan.assignments.isEmpty() || !plan.management.isEmpty();
    if (routingJob.setupOrientation == true && (changesOffice || !plan.memory.isEmpty()))
        return notNow(orientationChanges);

    if (fromLiaison
        && (!plan.hires.isEmpty() || !plan.management.isEmpty() || !plan.memory.isEmpty()
            || (!text::isBlank(plan.question) && !plan.assignments.isEmpty())))
        return invalid(liaisonRights);

    message = text::trimmed(plan.message);
    const qsizetype messageBytes = text::utf8Length(message);
    if (messageBytes < 1 || messageBytes > 30'000)
        return invalid(messageInvalid);

    if (plan.hires.size() > 8 || plan.assignments.size() > 8)
        return invalid(tooManySteps);

    if (plan.management.size() > 16 || text::exceedsCharacters(plan.question, 2'000))
        return invalid(managementTooLong);

    if (routingJob.reportRound.value_or(0) >= office.maxRounds() && changesOffice)
        return notNow(roundLimit);

    if (!plan.hires.isEmpty() && office.hiringEnabled == false)
        return notNow(hiringPaused);
    return {};
}

std::expected<void, PlanRefusal> PlanDecider::decideChanges()
{
    for (const Desk& desk : state.desks) {
        if (desk.officeID != routingJob.officeID)
            continue;
        officeNames.insert(nameKey(desk.name));
        if (!desk.isCoordinator())
            officeDesks.append(desk);
    }
    const auto hasPendingWork = [&](const QUuid& deskID) {
        return std::any_of(state.jobs.begin(), state.jobs.end(), [&](const Job& job) {
            return job.deskID == deskID
                && (job.status == JobStatus::queued || job.status == JobStatus::running
                    || job.status == JobStatus::approval);
        });
    };

    for (const RoutingDecision::Management& entry : plan.management) {
        const auto target = std::find_if(officeDesks.begin(), officeDesks.end(), [&](const Desk& desk) {
            return idText(desk.id).compare(entry.target, Qt::CaseInsensitive) == 0;
        });
        if (target == officeDesks.end())
            return invalid(changeInvalid, QStringLiteral("a change of a colleague"),
                           QStringLiteral("the plan does not name a colleague of this office"));
        const QString step = changeStep(entry, target->name);
        if (changes.contains(target->id))
            return invalid(changeInvalid, step, QStringLiteral("the plan changes ") + target->name
                                                    + QStringLiteral(" more than once"));
        if (!RoutingDecision::Management::actions().contains(entry.action))
            return invalid(changeInvalid, step, quoted(entry.action) + QStringLiteral(" is not a change the office can make"));
        if (entry.provider && entry.action != setAccountAction)
            return invalid(changeInvalid, step, QStringLiteral("only a move to another account may name an account"));
        if (needsIdleColleague(entry.action) && hasPendingWork(target->id))
            return invalid(changeInvalid, step, target->name + QStringLiteral(" still has work that is queued, running or "
                                                                              "waiting for approval"));

        Change change;
        change.action = entry.action;
        if (entry.action == renameAction) {
            change.newName = text::trimmed(entry.name.value_or(QString()));
            if (!AgentNaming::isPersonal(change.newName))
                return invalid(renameInvalid, step,
                               change.newName.isEmpty() ? QStringLiteral("the plan gives no new name")
                                                        : QString(quoted(change.newName) + QStringLiteral(" is not a personal name")));
            const QString key = nameKey(change.newName);
            if (key != nameKey(target->name)) {
                if (officeNames.contains(key))
                    return invalid(renameInvalid, step, nameTaken(change.newName));
                officeNames.insert(key);
            }
        } else if (entry.action == setModelAction) {
            if (!grounds.signedIn.contains(target->provider))
                return invalid(modelChangeInvalid, step,
                               QStringLiteral("the account of ") + target->name + QStringLiteral(" (")
                                   + accountLabel(grounds, target->provider) + QStringLiteral(") is not signed in"));
            if (text::isBlank(entry.model.value_or(QString())))
                return invalid(modelChangeInvalid, step, QStringLiteral("the plan names no model"));
            Expected<AgentModelConfiguration> configuration =
                AgentModelConfiguration::resolve(entry.model, entry.reasoningEffort, entry.modelReason, target->model,
                                                 grounds.modelCatalogs.value(target->provider));
            if (!configuration)
                return passedOn(configuration.error(), step);
            change.configuration = *configuration;
        } else if (entry.action == setAccountAction) {
            if (!entry.provider || text::isBlank(*entry.provider))
                return invalid(accountChangeInvalid, step, QStringLiteral("the plan names no account"));
            if (!grounds.accountLabels.contains(*entry.provider))
                return invalid(accountChangeInvalid, step,
                               QStringLiteral("this office has no account ") + quoted(*entry.provider));
            if (!grounds.signedIn.contains(*entry.provider))
                return invalid(accountChangeInvalid, step,
                               accountLabel(grounds, *entry.provider) + QStringLiteral(" is not signed in"));
            if (text::isBlank(entry.model.value_or(QString())))
                return invalid(accountChangeInvalid, step, QStringLiteral("the plan names no model"));
            if (text::isBlank(entry.modelReason.value_or(QString())))
                return invalid(accountChangeInvalid, step, QStringLiteral("the plan gives no reason for the move"));
            Expected<AgentModelConfiguration> configuration =
                AgentModelConfiguration::resolve(entry.model, entry.reasoningEffort, entry.modelReason, QString(),
                                                 grounds.modelCatalogs.value(*entry.provider));
            if (!configuration)
                return passedOn(configuration.error(), step);
            change.configuration = *configuration;
            change.destination = *entry.provider;
        }
        changes.insert(target->id, change);
        changeOrder.append(target->id);
    }
    return {};
}

std::expected<void, PlanRefusal> PlanDecider::decideHires()
{
    for (const Desk& desk : officeDesks)
        recipients.insert(idText(desk.id), desk);

    const OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
    QSet<QString> hireReferences;
    for (const RoutingDecision::Hire& hire : plan.hires) {
        const QString name = text::trimmed(hire.name);
        const QString hiring = QStringLiteral("hiring ") + name;
        if (!AgentNaming::isPersonal(name))
            return invalid(hireNameInvalid,
                           name.isEmpty() ? QStringLiteral("a hire without a name") : QString(QStringLiteral("hiring ") + quoted(name)),
                           QStringLiteral("a new colleague needs a personal name, such as Alex or Morgan"));

        const QString reference = (QStringLiteral("hire:") + hire.key).toLower();
        const QString key = nameKey(name);
        if (hire.key.isEmpty())
            return invalid(hireInvalid, hiring, QStringLiteral("the plan gives ") + name + QStringLiteral(" no reference name"));
        if (hireReferences.contains(reference))
            return invalid(hireInvalid, hiring, QStringLiteral("an earlier hire of the plan uses the same reference name"));
        if (office.workerAccess == Access::review && hire.access != Access::review)
            return invalid(hireInvalid, hiring, QStringLiteral("this office takes only read-only agents, and ") + name
                                                    + QStringLiteral(" would be allowed to edit"));
        if (officeNames.contains(key))
            return invalid(hireInvalid, hiring, nameTaken(name));
        if (!grounds.accountLabels.contains(hire.provider))
            return invalid(hireInvalid, hiring, QStringLiteral("this office has no account ") + quoted(hire.provider));
        if (hire.role.isEmpty())
            return invalid(hireInvalid, hiring, QStringLiteral("the plan gives ") + name + QStringLiteral(" no role"));
        if (text::utf8Length(hire.role) > 6'000)
            return invalid(hireInvalid, hiring, QStringLiteral("the role of ") + name + QStringLiteral(" is too long"));
        officeNames.insert(key);
        hireReferences.insert(reference);

        QList<QUuid> targets;
        for (const QString& written : hire.officeTargets.value_or(QStringList{})) {
            QStringView rest = written;
            if (rest.startsWith(QLatin1StringView("office:"), Qt::CaseInsensitive))
                rest = rest.mid(7);
            const std::optional<QUuid> id = parseUUID(rest);
            const Office* remote = id ? state.office(*id) : nullptr;
            if (!remote || !isConnectedRemote(*remote))
                return invalid(liaisonTargetUnknown, hiring,
                               remote ? QString(remote->name + QStringLiteral(" is not a connected remote office"))
                                      : QString(QStringLiteral("one of the remote offices named for ") + name
                                                + QStringLiteral(" does not exist")));
            targets.append(*id);
        }
        if (targets.size() > 8)
            return invalid(liaisonGrantsInvalid, hiring, QStringLiteral("an office liaison may serve at most 8 remote offices"));
        if (QSet<QUuid>(targets.begin(), targets.end()).size() != targets.size())
            return invalid(liaisonGrantsInvalid, hiring, QStringLiteral("the plan names the same remote office twice"));
        if (!targets.isEmpty() && hire.access != Access::review)
            return invalid(liaisonGrantsInvalid, hiring, QStringLiteral("an office liaison must be read-only"));

        const QList<AvailableModel> catalogue =
            grounds.signedIn.contains(hire.provider) ? grounds.modelCatalogs.value(hire.provider) : QList<AvailableModel>{};
        Expected<AgentModelConfiguration> configuration =
            AgentModelConfiguration::resolve(hire.model, hire.reasoningEffort, hire.modelReason,
                                             preferences.defaultModels.value(hire.provider), catalogue,
                                             grounds.toolDefaultModels.contains(hire.provider)
                                                 ? AgentModelConfiguration::Unnamed::toolDefault
                                                 : AgentModelConfiguration::Unnamed::blocked);
        if (!configuration)
            return passedOn(configuration.error(), hiring);

        Desk desk;
        desk.officeID = routingJob.officeID;
        desk.name = name;
        desk.provider = hire.provider;
        desk.model = configuration->model;
        desk.role = hire.role;
        desk.access = hire.access;
        if (hire.temporary)
            desk.kind = DeskKind::temporary;
        desk.department = hire.department;
        if (!targets.isEmpty())
            desk.officeTargets = targets;
        desk.reasoningEffort = configuration->reasoningEffort;
        desk.modelReason = configuration->reason;
        recipients.insert(reference, desk);

        QStringList capabilities = hire.capabilities.value_or(QStringList{});
        capabilities.removeDuplicates();
        for (const QString& capability : capabilities) {
            if (desk.isOfficeLiaison())
                return invalid(capabilityUnavailable, hiring, QStringLiteral("an office liaison takes no capabilities"));
            if (!capabilityUsable(grounds, capability, routingJob.officeID))
                return invalid(capabilityUnavailable, hiring,
                               QStringLiteral("the capability ") + quoted(capability)
                                   + QStringLiteral(" is not set up and approved for this office"));
            capabilityGrants.append({capability, desk});
        }
        hired.append(desk);
    }
    return {};
}

std::expected<void, PlanRefusal> PlanDecider::decideAssignments()
{
    Dispatch context{grounds, routingJob, routingDesk, office, recipients, changes, {}};
    for (const RoutingDecision::Assignment& assignment : plan.assignments) {
        std::expected<Job, PlanRefusal> job = dispatch(assignment, context);
        if (!job)
            return Refusal(std::move(job.error()));
        newJobs.append(std::move(*job));
    }
    return {};
}

PlanEffects PlanDecider::describeEffects()
{
    const bool fromLiaison = routingDesk.isOfficeLiaison();

    PlanEffects effects;
    effects.officeID = routingJob.officeID;
    effects.routingJobID = routingJob.id;
    effects.message = message;
    effects.question = plan.question;
    if (routingJob.setupOrientation == true && text::isBlank(effects.question))
        effects.question = openingQuestion;
    if (!plan.memory.isEmpty())
        effects.memory = text::prefixCharacters(plan.memory, 6'000);

    // The colleagues' names once the plan is carried out: the feed names recipients by them.
    QHash<QUuid, QString> namesAfter;
    for (const Desk& desk : officeDesks)
        namesAfter.insert(desk.id, desk.name);

    QList<PlanFeedEntry>& feed = effects.feed;
    for (const QUuid& deskID : changeOrder) {
        const Desk& desk = *state.desk(deskID);
        const Change& change = changes[deskID];
        ColleagueChange effect{deskID};
        if (change.action == renameAction) {
            feed.append({OfficeActivity::Kind::management, desk.name + QStringLiteral(" → ") + change.newName,
                         QStringLiteral("Named by the managing director. Role and history preserved."), routingJob.id});
            effect.name = change.newName;
            namesAfter.insert(deskID, change.newName);
        } else if (change.action == setModelAction || change.action == setAccountAction) {
            const bool account = change.action == setAccountAction;
            const bool moves = account && change.destination != desk.provider;
            if (moves)
                effect.provider = change.destination;
            effect.configuration = change.configuration;

            QString detail = dotted({account ? accountLabel(grounds, change.destination) : QString(),
                                     change.configuration->model, change.configuration->reason})
                + QStringLiteral(" Saved conversation and permissions preserved.");
            if (moves)
                detail += QStringLiteral(" A fresh provider session will start for the next task.");
            feed.append({OfficeActivity::Kind::management,
                         desk.name + QStringLiteral(" · ")
                             + (account ? QStringLiteral("Account and model updated") : QStringLiteral("Model updated")),
                         detail, routingJob.id});
        } else {
            QString title;
            if (change.action == pauseAction) {
                effect.paused = true;
                effect.archived = false;
                title = QStringLiteral("Paused");
            } else if (change.action == resumeAction) {
                effect.paused = false;
                effect.archived = false;
                title = QStringLiteral("Resumed");
            } else {
                effect.paused = false;
                effect.archived = true;
                title = QStringLiteral("Archived");
            }
            feed.append({OfficeActivity::Kind::management, desk.name + QStringLiteral(" · ") + title,
                         QStringLiteral("Managed by the orchestrator."), routingJob.id});
        }
        effects.changes.append(effect);
    }

    for (const Desk& desk : hired) {
        namesAfter.insert(desk.id, desk.name);
        feed.append({OfficeActivity::Kind::hire, desk.name + QStringLiteral(" hired"),
                     dotted({accountLabel(grounds, desk.provider), desk.model, desk.role}) + u'\n'
                         + desk.modelReason.value_or(QString()),
                     routingJob.id});
    }
    for (const Job& job : newJobs) {
        QString recipient = QStringLiteral("Agent");
        if (job.targetOfficeName)
            recipient = *job.targetOfficeName;
        else if (const auto named = namesAfter.constFind(job.deskID); named != namesAfter.cend())
            recipient = *named;
        else if (const Desk* desk = state.desk(job.deskID))
            recipient = desk->name;
        feed.append({OfficeActivity::Kind::assignment, job.title, QStringLiteral("Assigned to ") + recipient, job.id});
    }
    if (routingJob.reportRound) {
        QString title;
        if (fromLiaison)
            title = newJobs.isEmpty() ? QStringLiteral("Office liaison report")
                                      : QStringLiteral("Office liaison is following up");
        else
            title = newJobs.isEmpty() ? QStringLiteral("Orchestrator report")
                                      : QStringLiteral("Orchestrator is assigning follow-up tasks");
        feed.append({OfficeActivity::Kind::result, title, message, routingJob.id});
    }
    if (!text::isBlank(effects.question)) {
        feed.append({OfficeActivity::Kind::attention,
                     fromLiaison ? QStringLiteral("Question from the office liaison")
                                 : QStringLiteral("Question from the orchestrator"),
                     effects.question, routingJob.id});
    }

    effects.hires = std::move(hired);
    effects.capabilityGrants = std::move(capabilityGrants);
    effects.grantedBy = routingDesk.name;
    effects.jobs = std::move(newJobs);
    return effects;
}

} // namespace

std::expected<std::optional<PlanEffects>, PlanRefusal> director::decidePlan(const PlanGrounds& grounds, const RoutingDecision& plan,
                                                                  const Job& routingJob)
{
    const Office* storedOffice = grounds.state.office(routingJob.officeID);
    if (!storedOffice)
        return std::nullopt; // the office is gone: nothing to apply and nobody to tell
    PlanDecider decider{grounds, plan, routingJob, *storedOffice};
    return decider.decide();
}

} // namespace lnh
