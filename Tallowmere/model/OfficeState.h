#pragma once

#include "base/FunctionRef.h"
#include "model/AccountRecords.h"
#include "model/Desk.h"
#include "model/Office.h"
#include "model/PortfolioRecords.h"

namespace lnh {

// The tasks are only listed here. A change to the task record then rebuilds only the code that
// reads tasks, not every user of the document; code that does includes model/Job.h itself.
struct Job;

LNH_ENUM(OfficeActivityKind, hire, assignment, result, attention, management)

// One entry of the activity feed.
struct OfficeActivity {
    using Kind = OfficeActivityKind;
    // The title of what a computer action of an agent leaves, in its task's steps and in the
    // activity feed, which folds those of one task into one row.
    static inline const QString computerActionTitle = QStringLiteral("Computer action");
    QUuid id = newID();
    QUuid officeID;
    Kind kind = Kind::attention;
    QString title;
    QString detail;
    std::optional<QUuid> jobID;
    Date date = Date::now();
    std::optional<bool> read; // absent and false both mean unread
    bool operator==(const OfficeActivity&) const = default;
};
LNH_RECORD(OfficeActivity, id, officeID, kind, title, detail, jobID, date, read)

// The whole office document, `office.json`.
struct OfficeState {
    static constexpr qint64 currentVersion = 2;

    qint64 version = currentVersion;
    QList<Office> offices;
    QList<Desk> desks;
    QList<Job> jobs;
    QMap<QString, QString> executableOverrides; // account id (or family id) -> tool path
    std::optional<QList<OfficeActivity>> activity;
    std::optional<QList<AccountProfile>> accounts;
    std::optional<QMap<QString, QString>> subscriptionNames;
    std::optional<OfficePreferences> preferences;
    std::optional<bool> onboardingRequired;
    std::optional<qint64> setupVersion;
    std::optional<QUuid> completedSetupID;
    std::optional<CompanySetupDraft> setupDraft;
    std::optional<qint64> codexPrimaryIsolationVersion;
    std::optional<QList<OfficeAutomation>> automations;
    std::optional<QList<OfficeProject>> projects;
    std::optional<QList<ProjectResult>> results;
    std::optional<QList<ProjectSession>> projectSessions;
    std::optional<QList<KnowledgeRecord>> knowledge;
    std::optional<QList<OfficeEventRule>> eventRules;
    std::optional<QList<OfficeEventReceipt>> eventReceipts;
    std::optional<QList<UsageLedgerEntry>> usageHistory;
    std::optional<QList<ConversationHandoff>> conversationHandoffs;

    // Out of line, where a task is a whole type.
    OfficeState();
    OfficeState(const OfficeState&);
    OfficeState(OfficeState&&) noexcept;
    OfficeState& operator=(const OfficeState&);
    OfficeState& operator=(OfficeState&&) noexcept;
    ~OfficeState();
    bool operator==(const OfficeState&) const;

    // A fresh company: one local office named after this computer and its managing director.
    static OfficeState initial();
    static OfficeState initial(const QString& computerName);
    // The managing director that every local office gets.
    static Desk coordinator(const QUuid& officeID);

    // One-time upgrades of a loaded document.
    void migrate();
    // Jobs that coordinate other offices' work and were cut off; read before recoverInterruptedJobs().
    QList<QUuid> interruptedLiaisonRoots() const;
    // Marks the work that a quit or crash interrupted as stopped and pauses its offices; never
    // queues or sends anything again.
    void recoverInterruptedJobs();
    // Every desk that `which` picks starts its next run in a new provider session, with a recap of
    // its recent work, and loses its stored project sessions.
    void restartSessionsWithRecap(FunctionRef<bool(const Desk&)> which);

    Office* office(const QUuid& id);
    const Office* office(const QUuid& id) const;
    Desk* desk(const QUuid& id);
    const Desk* desk(const QUuid& id) const;
    Job* job(const QUuid& id);
    const Job* job(const QUuid& id) const;
    // The first project / result with this id; null when there is none or no list.
    const OfficeProject* project(const QUuid& id) const;
    const ProjectResult* result(const QUuid& id) const;
};
LNH_RECORD(OfficeState, version, offices, desks, jobs, executableOverrides, activity, accounts, subscriptionNames,
           preferences, onboardingRequired, setupVersion, completedSetupID, setupDraft, codexPrimaryIsolationVersion,
           automations, projects, results, projectSessions, knowledge, eventRules, eventReceipts, usageHistory,
           conversationHandoffs)

// Reading and writing the whole document is the codec's largest instantiation, and many files do
// it: it is compiled once, in OfficeState.cpp.
extern template QByteArray encodeJson(const OfficeState&);
extern template QByteArray encodeDocument(const OfficeState&);
extern template std::expected<OfficeState, json::DecodeError> decodeJson(QByteArrayView);
extern template std::expected<OfficeState, json::DecodeError> decodeDocument(QByteArrayView, DocumentNotes*);

// decodeDocument of the office, with the tasks of a large document read in parts, each on a thread
// of its own: at most min(idealThreadCount, 4) parts, and one for a small document. The office,
// the notes and the errors are decodeDocument's.
std::expected<OfficeState, json::DecodeError> decodeOfficeDocument(QByteArrayView bytes, DocumentNotes* notes = nullptr);
// The same with a part beginning at each of `starts`, counted from the start of the text, where a
// task of the document's list may begin. A start where none does costs time, not correctness.
std::expected<OfficeState, json::DecodeError> decodeOfficeDocument(QByteArrayView bytes, DocumentNotes* notes,
                                                                   QList<qsizetype> starts);

} // namespace lnh
