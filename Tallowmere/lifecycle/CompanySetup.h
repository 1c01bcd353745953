#pragma once

// The company setup: the guided first configuration of a local office and its managing director.
// The setup pages edit a draft that the store hands out and keeps for later; applying it checks
// everything first, then writes the owner's preferences, the office's working rules and the
// director in one step, queues the director's opening job and saves, or leaves the document
// exactly as it was.

#include "base/Async.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace lnh {

class OfficeStore;

namespace lifecycle {

// Whether the setup must be shown: the company has no name yet, or a reset asked for the setup
// again. Timed and event automations, team mail and held outside work wait while it is true.
bool needsWelcome(const OfficeStore& store);
// Whether a setup may be applied now: nothing runs and nothing waits in the queue.
bool canConfigureCompany(const OfficeStore& store);
// The office's managing director, archived and paused ones included; null when it has none.
const Desk* coordinator(const OfficeStore& store, const QUuid& officeID);
// The draft the setup pages start from: the saved one when it belongs to that local office (on
// the current page order), else one filled in from the office, its director and the preferences.
// Without an office id it describes the first local office. Never changes the document.
CompanySetupDraft companySetupDraft(const OfficeStore& store, const std::optional<QUuid>& officeID = std::nullopt);
// Keeps an unfinished setup for later, unchecked; a failed write shows through saveIssue and the
// result, once the write has ended.
Completion<bool> saveSetupDraft(OfficeStore& store, const CompanySetupDraft& draft);
// Whether the job is the instruction the office itself gives its director when the company's first
// setup opens it, rather than a first assignment the owner typed.
bool isOpeningInstruction(const Job& job);
// Applies a setup, saves and, once it is written, schedules. A refusal or a failed save leaves the
// document as it was; a backup written before reconfiguring an already configured company stays.
QCoro::Task<Expected<CompanySetupCompletion>> finishCompanySetup(OfficeStore& store, CompanySetupDraft draft);

} // namespace lifecycle

} // namespace lnh
