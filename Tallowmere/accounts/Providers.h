#pragma once

// The store's accounts as providers of agent work: which tool runs an account, whether it is
// signed in and usable, its model catalogue and rate-limit usage, and the fixed model of an agent.
//
// Badges, identities, catalogues and usage live in memory only; only the executable overrides
// and the agents' models are saved with the document.

#include "engines/AgentEngine.h"
#include "model/AccountRecords.h"
#include "model/Date.h"
#include "model/EngineTypes.h"
#include "model/ModelCatalogue.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>

#include <chrono>

namespace lnh {

struct Desk;
class OfficeStore;

// How long a stored catalogue counts as fresh.
inline constexpr double catalogueFreshSeconds = 300;

namespace accounts {

// The descriptor with the owner's own name for the subscription as its label, when one is set.
EngineInfo subscriptionInfo(const OfficeStore& store, EngineInfo info);
// Every engine's descriptor, with the owner's own name for a subscription as its label.
QList<EngineInfo> providers(const OfficeStore& store);
// The account's descriptor under the owner's name; nothing when no engine serves the account.
std::optional<EngineInfo> providerInfo(const OfficeStore& store, const QString& accountID);
// The account a hire starts on, of `accounts`: `preferred` (the director's) when it is signed in,
// else the first signed-in one; with none signed in the first whose tool is not missing, else the
// first. Empty without accounts.
QString hiringAccount(const OfficeStore& store, const QList<EngineInfo>& accounts, const QString& preferred);

// The account's name as the owner sees it, for texts about its work: its subscription name when
// the owner gave one, else the label of its tool.
QString accountLabel(const OfficeStore& store, const EngineInfo& info);
// The same for an account id; the id itself when no engine has it.
QString accountLabel(const OfficeStore& store, const QString& accountID);

// The primary account of every family whose agents run through a command-line tool (API-key
// accounts run none), in store order; a family's other accounts share its tool.
QList<EngineInfo> toolProviders(const OfficeStore& store);
// The tool that runs the account's engine: the owner's override for the account, else for its
// family, else the tool found by name. API-key accounts run no tool and answer "/usr/bin/true".
std::optional<QString> executableFor(const OfficeStore& store, const QString& accountID);
// Records (or, without a path, removes) the owner's tool for an account and checks it again.
void setExecutable(OfficeStore& store, const std::optional<QString>& path, const QString& accountID);
// The version line of each primary command-line tool, asked one after another; a tool still
// running after `limit` is stopped and counts as failed. Only `limit` differs in tests.
QCoro::Task<QMap<QString, QString>> checkToolVersions(QPointer<OfficeStore> store,
                                                      std::chrono::milliseconds limit = AgentEngine::loginStatusLimit);
// Checks every account again, except those whose interactive sign-in owns the badge.
void refreshProviders(OfficeStore& store);
// Starts a sign-in check of the account unless one runs; returns at once. With `refreshModels`
// a signed-in account's catalogue is read again.
void checkLogin(OfficeStore& store, const QString& accountID, bool refreshModels, Date now);

// Reads the stale catalogues of all signed-in accounts at once, applies them in account order,
// then gives unconfigured agents their model.
QCoro::Task<> refreshModelCatalogs(QPointer<OfficeStore> store);
// Gives every idle, unconfigured agent of a signed-in account its initial model, and saves.
void freezeUnconfiguredAgentModels(OfficeStore& store);
// The model a desk starts with: the director's recommendation, or the account's default for
// new agents, or the catalogue's default.
Expected<AgentModelConfiguration> initialModelConfiguration(const OfficeStore& store, const Desk& desk);
// The managing director's model: the one asked for, or the recommendation for the account.
Expected<AgentModelConfiguration> directorConfiguration(const OfficeStore& store, const QString& provider,
                                                        const QString& model, const std::optional<QString>& effort);
// The model to lead with on a signed-in account, from its verified catalogue.
std::optional<DirectorModelRecommendation> directorModelRecommendation(const OfficeStore& store, const QString& accountID);
// The text that names a desk's model.
QString agentModelLabel(const OfficeStore& store, const Desk& desk);
// What stands for an agent's model of the account while none is named: the tool's default, or a
// call to choose one.
QString unnamedModelLabel(const OfficeStore& store, const QString& accountID);
// Whether the account's engine cannot list models and none are known, so that its agents may keep
// an empty model, which runs the tool's own default.
bool usesToolDefaultModel(const OfficeStore& store, const QString& accountID);
// What an agent of the account runs on when nobody names a model and no default is known.
AgentModelConfiguration::Unnamed unnamedModel(const OfficeStore& store, const QString& accountID);

// Starts usage reads of the Codex subscriptions; without `force` only every 30 seconds per account.
void refreshUsage(OfficeStore& store, bool force, Date now);
// Usage that a running job reported for its account; newer than any sign-in check in flight.
void recordStreamedUsage(OfficeStore& store, const AccountUsage& usage, const QString& accountID);

} // namespace accounts

} // namespace lnh
