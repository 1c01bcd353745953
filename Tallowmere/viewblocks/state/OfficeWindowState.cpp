#include "viewblocks/state/OfficeWindowState.h"

#include "cloud/CloudOfficeCenter.h"
#include "engines/FailureText.h"
#include "model/JsonStream.h"
#include "model/OfficeStyle.h"
#include "model/Text.h"
#include "runtime/Attachments.h"
#include "runtime/Enqueue.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/TaskPriorityLabel.h"

#include <QCoro/QCoroTask>

#include <QRegularExpression>

namespace lnh {

QString OfficeModal::id() const
{
    switch (kind) {
    case Kind::job:
        return QStringLiteral("job-") + json::uuidText(job->id);
    case Kind::handoff:
        return QStringLiteral("handoff-") + json::uuidText(job->id);
    case Kind::newOffice:
        return QStringLiteral("office");
    case Kind::newDesk:
        return QStringLiteral("desk");
    case Kind::furnish:
        return QStringLiteral("furnish");
    case Kind::newJob:
        break;
    }
    return QStringLiteral("newJob");
}

std::optional<Office> OfficeWindowState::office() const
{
    const OfficeState& state = store_->state();
    if (selectedOffice)
        if (const Office* chosen = state.office(*selectedOffice))
            return *chosen;
    if (state.offices.isEmpty())
        return std::nullopt;
    return state.offices.first();
}

QList<Desk> OfficeWindowState::agents() const
{
    const std::optional<Office> shown = office();
    if (!shown)
        return {};
    QList<Desk> directors;
    QList<Desk> others;
    for (const Desk& desk : store_->state().desks) {
        if (desk.officeID != shown->id || desk.archived.value_or(false))
            continue;
        (desk.isCoordinator() ? directors : others).append(desk);
    }
    return directors + others;
}

const OfficeTaskIndex& OfficeWindowState::taskIndex() const
{
    const std::optional<Office> shown = office();
    const std::optional<QUuid> officeID = shown ? std::optional(shown->id) : std::nullopt;
    const QList<Job>& jobs = store_->state().jobs;
    if (indexRevision_ == store_->revision() && indexOffice_ == officeID)
        return index_;
    // A change of only the live fields of some tasks (streamed text, a run step) leaves every list,
    // count and status of the index as it is, and its tasks where they were in the document, as
    // long as the jobs were not moved to new storage meanwhile.
    const bool stillTrue = indexRevision_ && indexOffice_ == officeID && indexJobs_ == jobs.constData()
                           && !store_->changesSince(*indexRevision_).membership;
    if (!stillTrue) {
        index_ = OfficeTaskIndex(store_->state(), officeID);
        indexJobs_ = jobs.constData();
    }
    indexRevision_ = store_->revision();
    indexOffice_ = officeID;
    return index_;
}

std::optional<Desk> OfficeWindowState::coordinator() const
{
    for (const Desk& desk : agents())
        if (desk.isCoordinator())
            return desk;
    return std::nullopt;
}

std::optional<Desk> OfficeWindowState::selectedDesk() const
{
    const QList<Desk> shown = agents();
    const auto find = [&](const QUuid& id) -> std::optional<Desk> {
        for (const Desk& desk : shown)
            if (desk.id == id)
                return desk;
        return std::nullopt;
    };
    if (page.kind == OfficePage::Kind::agent)
        return find(page.agentID);
    if (recipient)
        if (std::optional<Desk> chosen = find(*recipient))
            return chosen;
    return coordinator();
}

QList<OfficeConversationItem> OfficeWindowState::conversationItems() const
{
    const std::optional<Office> shown = office();
    if (!shown || shown->driver != Office::localDriver)
        return {};
    return OfficeConversationItem::pending(*store_, shown->id, taskIndex(), dismissedConversations, Date::now());
}

std::optional<OfficeConversationItem> OfficeWindowState::conversationItem() const
{
    return conversationItem(conversationItems());
}

std::optional<OfficeConversationItem> OfficeWindowState::conversationItem(const QList<OfficeConversationItem>& items) const
{
    if (items.isEmpty())
        return std::nullopt;
    if (floorSelection)
        for (const OfficeConversationItem& item : items)
            if (item.agent.id == *floorSelection)
                return item;
    return items.first();
}

bool OfficeWindowState::canSendMessage() const
{
    if (text::isBlank(draft) || text::utf8Length(draft) > draftLimitBytes)
        return false;
    const std::optional<Desk> desk = selectedDesk();
    return desk && !desk->archived.value_or(false) && !store_->saveIssue();
}

QString OfficeWindowState::taskTitle(const QString& prompt)
{
    // Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separator.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\x{000A}\\x{000B}\\x{000C}\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = prompt.split(lineBreaks, Qt::SkipEmptyParts);
    return text::prefixCharacters(lines.isEmpty() ? prompt : lines.first(), titleCharacters);
}

std::optional<OfficeWindowState::SentMessage> OfficeWindowState::send()
{
    if (!canSendMessage())
        return std::nullopt;
    const std::optional<Desk> desk = selectedDesk();
    if (!desk)
        return std::nullopt;
    const QString prompt = text::trimmed(draft);
    if (prompt.isEmpty())
        return std::nullopt;
    const std::optional<runtime::QueuedTask> queued = runtime::queueTask(
        *store_, desk->id, taskTitle(prompt), prompt, std::nullopt, std::nullopt, attachments, composeProjectID,
        composePriority);
    if (!queued)
        return std::nullopt; // nothing typed is lost
    const SentMessage sent{*queued, desk->id, draft, attachments};

    draft.clear();
    attachments.clear();
    attachmentDrafts.insert(desk->id, {});
    attachmentIssue.reset();
    if (page.kind == OfficePage::Kind::floor)
        floorSelection = desk->id;
    else
        page = OfficePage::agent(desk->id);
    return sent;
}

void OfficeWindowState::returnUnsent(const SentMessage& message)
{
    const std::optional<Desk> desk = selectedDesk();
    if (desk && desk->id == message.deskID) {
        if (!draft.isEmpty() || !attachments.isEmpty())
            return;
        draft = message.draft;
        attachments = message.attachments;
        return;
    }
    if (!drafts.value(message.deskID).isEmpty() || !attachmentDrafts.value(message.deskID).isEmpty())
        return;
    drafts.insert(message.deskID, message.draft);
    attachmentDrafts.insert(message.deskID, message.attachments);
}

void OfficeWindowState::switchComposer(const std::optional<QUuid>& from, const std::optional<QUuid>& to)
{
    if (from) {
        drafts.insert(*from, draft);
        attachmentDrafts.insert(*from, attachments);
        if (composeProjectID)
            projectDrafts.insert(*from, *composeProjectID);
        else
            projectDrafts.remove(*from);
    }
    draft = to ? drafts.value(*to) : QString();
    attachments = to ? attachmentDrafts.value(*to) : QList<JobAttachment>{};
    composeProjectID = to && projectDrafts.contains(*to) ? std::optional(projectDrafts.value(*to)) : std::nullopt;
    attachmentIssue.reset();
}

void OfficeWindowState::chooseRecipient(const Desk& desk)
{
    if (page.kind == OfficePage::Kind::agent)
        page = OfficePage::agent(desk.id);
    else if (desk.isCoordinator())
        recipient.reset();
    else
        recipient = desk.id;
}

std::optional<QString> attachmentRefusal(qsizetype attached, qsizetype adding)
{
    if (attached + adding > JobAttachment::perTaskLimit)
        return QStringLiteral("Attach up to 12 files per task.");
    return std::nullopt;
}

QCoro::Task<Expected<QList<JobAttachment>>> importAttachments(const OfficeStore& store, QList<QUrl> urls)
{
    try {
        co_return co_await runtime::importJobAttachments(store, std::move(urls));
    } catch (const std::exception&) {
        co_return std::unexpected(RunFailure::execution(
            engines::failureText(std::current_exception(), QStringLiteral("The files could not be attached. Try again."))));
    }
}

std::optional<QString> OfficeWindowState::attachmentRefusal(qsizetype count) const
{
    return lnh::attachmentRefusal(attachments.size(), count);
}

std::optional<QUuid> OfficeWindowState::contentDesk() const
{
    if (composerDeskNoted_)
        return composerDesk_;
    const std::optional<Desk> desk = selectedDesk();
    return desk ? std::optional(desk->id) : std::nullopt;
}

void OfficeWindowState::attachFiles(const QList<QUrl>& urls, std::function<void()> done)
{
    if (urls.isEmpty() || attachingFor_)
        return;
    if (const std::optional<QString> refusal = attachmentRefusal(urls.size())) {
        attachmentIssue = refusal;
        return;
    }
    attachingFor_ = contentDesk();
    [](OfficeWindowState* state, std::weak_ptr<int> alive, QList<QUrl> files,
       std::function<void()> ended) -> QCoro::Task<void> {
        const Expected<QList<JobAttachment>> imported = co_await importAttachments(state->store(), files);
        if (alive.expired())
            co_return; // the window closed; the copies stay unused in the attachment folder
        state->attachImported(*std::exchange(state->attachingFor_, std::nullopt), imported);
        ended();
    }(this, alive_, urls, std::move(done));
}

void OfficeWindowState::attachImported(const std::optional<QUuid>& deskID, const Expected<QList<JobAttachment>>& imported)
{
    if (deskID != contentDesk()) {
        if (imported && deskID)
            attachmentDrafts[*deskID].append(*imported);
        return; // a failure is not shown on another recipient's draft
    }
    if (!imported) {
        attachmentIssue = imported.error().localizedDescription();
        return;
    }
    attachments.append(*imported);
    attachmentIssue.reset();
}

void OfficeWindowState::removeAttachment(const QUuid& id)
{
    attachments.removeIf([&](const JobAttachment& attachment) { return attachment.id == id; });
}

QList<OfficeSelectOption> composeProjectOptions(const OfficeState& state, const std::optional<QUuid>& officeID)
{
    QList<OfficeSelectOption> options{{QVariant(), QStringLiteral("Office workspace")}};
    if (!officeID || !state.projects)
        return options;
    for (const OfficeProject& project : *state.projects) {
        if (project.officeID == *officeID && !project.archived && !project.remoteOfficeID)
            options.append({QVariant::fromValue(project.id), project.name});
    }
    return options;
}

QList<OfficeSelectOption> OfficeWindowState::projectOptions() const
{
    const std::optional<Office> shown = office();
    return composeProjectOptions(store_->state(), shown ? std::optional(shown->id) : std::nullopt);
}

QList<OfficeSelectOption> OfficeWindowState::priorityOptions()
{
    QList<OfficeSelectOption> options;
    for (const TaskPriority priority : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent})
        options.append({QVariant::fromValue(int(priority)), workroom::priorityTitle(priority)});
    return options;
}

QString OfficeWindowState::companyName() const
{
    const std::optional<OfficePreferences>& preferences = store_->state().preferences;
    if (preferences && preferences->companyName)
        return *preferences->companyName;
    return QStringLiteral("Your company");
}

OfficeFurnishing OfficeWindowState::furnishing() const
{
    return furnishing(office().value_or(Office{}), companyName());
}

OfficeFurnishing OfficeWindowState::furnishing(const Office& office, const QString& companyName)
{
    if (office.furnishing)
        return office.furnishing->normalized();
    return OfficeFurnishing::defaultFor(officeStyle::resolved(office.officeStyle, office.name, companyName));
}

bool OfficeWindowState::isLocalOffice() const
{
    const std::optional<Office> shown = office();
    return shown && shown->driver == Office::localDriver;
}

void OfficeWindowState::showPage(const OfficePage& destination)
{
    selectedCloudOfficeID.reset();
    page = destination;
}

void OfficeWindowState::showOffice(const QUuid& officeID, bool connect)
{
    selectedCloudOfficeID.reset();
    connectionOffice = connect ? std::optional<QUuid>(officeID) : std::nullopt;
    selectedOffice = officeID;
    recipient.reset();
    floorSelection.reset();
    page = OfficePage{};
}

void OfficeWindowState::showCloudOffice(const QString& cloudOfficeID)
{
    selectedCloudOfficeID = cloudOfficeID;
    floorSelection.reset();
}

CloudOfficeCenter* OfficeWindowState::cloudCenter() const
{
    return dynamic_cast<CloudOfficeCenter*>(store_->controller<CloudOffice>());
}

std::optional<CloudOfficeSummary> OfficeWindowState::cloudOffice() const
{
    if (!selectedCloudOfficeID)
        return std::nullopt;
    const CloudOfficeCenter* center = cloudCenter();
    const std::optional<CloudTeamSnapshot> snapshot = center ? center->snapshot() : std::nullopt;
    if (!snapshot)
        return std::nullopt;
    for (const CloudOfficeSummary& office : snapshot->offices) {
        if (office.id == *selectedCloudOfficeID)
            return office;
    }
    return std::nullopt;
}

void OfficeWindowState::openSettings(SettingsSection section)
{
    selectedCloudOfficeID.reset();
    settingsSection = section;
    page = OfficePage{OfficePage::Kind::settings};
}

void OfficeWindowState::showMacPermissions(const QUuid& deskID)
{
    const Desk* desk = store_->desk(deskID);
    if (!desk || desk->archived.value_or(false))
        return;
    const Office* office = store_->state().office(desk->officeID);
    if (!office || office->driver != Office::localDriver)
        return;
    selectedCloudOfficeID.reset();
    selectedOffice = desk->officeID;
    macPermissionAgentID = deskID;
    settingsSection = SettingsSection::macAccess;
    page = OfficePage{OfficePage::Kind::settings};
}

void OfficeWindowState::followSelectedDesk()
{
    const std::optional<Desk> desk = selectedDesk();
    const std::optional<QUuid> current = desk ? std::optional(desk->id) : std::nullopt;
    if (composerDeskNoted_ && current != composerDesk_)
        selectedDeskChanged(composerDesk_, current);
    composerDeskNoted_ = true;
    composerDesk_ = current;
}

void OfficeWindowState::selectedDeskChanged(const std::optional<QUuid>& from, const std::optional<QUuid>& to)
{
    switchComposer(from, to);
    composerDeskNoted_ = true;
    composerDesk_ = to;
    if (page.kind == OfficePage::Kind::floor && floorSelection)
        floorSelection = to;
}

void OfficeWindowState::prepareDirectorDraft(const QString& text)
{
    const std::optional<Office> shown = office();
    if (!shown || shown->driver != Office::localDriver)
        return;
    if (const std::optional<Desk> director = coordinator())
        openDirectorDraft(*director, text, true);
}

std::optional<Office> OfficeWindowState::portfolioOffice() const
{
    if (const std::optional<Office> shown = office(); shown && shown->isLocal())
        return shown;
    for (const Office& candidate : store_->state().offices) {
        if (candidate.isLocal())
            return candidate;
    }
    return std::nullopt;
}

void OfficeWindowState::askPortfolioDirector(const QString& text)
{
    if (const std::optional<Office> shown = office(); shown && shown->isLocal()) {
        prepareDirectorDraft(text);
        return;
    }
    const std::optional<Office> local = portfolioOffice();
    if (!local)
        return;
    for (const Desk& desk : store_->state().desks) {
        if (desk.officeID == local->id && desk.isCoordinator() && !desk.archived.value_or(false)) {
            openDirectorDraft(desk, text, false);
            return;
        }
    }
}

void OfficeWindowState::openDirectorDraft(const Desk& director, const QString& text, bool blankIsEmpty)
{
    // The composer's content follows its desk (followSelectedDesk): the text goes to the
    // director's saved draft, or straight into the composer when it addresses the director.
    const std::optional<Desk> addressed = selectedDesk();
    const bool directorAddressed = addressed && addressed->id == director.id;
    const QString base = directorAddressed ? draft : drafts.value(director.id);
    const bool empty = blankIsEmpty ? text::isBlank(base) : base.isEmpty();
    const QString combined = empty ? text : base + QStringLiteral("\n\n") + text;
    drafts.insert(director.id, combined);
    if (directorAddressed)
        draft = combined;
    selectedOffice = director.officeID;
    recipient = director.id;
    floorSelection.reset();
    page = OfficePage::agent(director.id);
    composerFocused = true;
}

} // namespace lnh
