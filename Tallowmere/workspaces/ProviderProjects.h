#pragma once

// Project folders that the Codex and Claude Code command-line tools remember, and the office's
// grants of them. Discovery reads the tools' own state files in the home folder and never writes
// them; it also holds the one rule set that decides whether a folder may be granted at all. The
// grants themselves live in the office record and are changed only by setProviderProjectAccess.

#include "base/Failure.h"
#include "model/Office.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

class QJsonObject;

namespace lnh {

class OfficeStore;

// One discovered location: `path` as the tool recorded it (absolute, cleaned), `resolvedPath` the
// same folder with links resolved, which is its identity.
struct ProviderProjectCandidate {
    ProviderProjectSource source = ProviderProjectSource::codex;
    QString path;
    QString resolvedPath;
    QString name; // at most 180 characters
    QString detail; // which record of the tool named it
    bool operator==(const ProviderProjectCandidate&) const = default;
};

struct ProviderProjectScan {
    QList<ProviderProjectCandidate> candidates;
    QList<QString> notes; // for the owner, in the order they arose
    bool operator==(const ProviderProjectScan&) const = default;
};

// Why a folder may not be granted, as the sentence the owner sees.
struct ProviderProjectFailure : Failure {
    QString message;
    explicit ProviderProjectFailure(QString text) : message(std::move(text)) {}
    QString localizedDescription() const override { return message; }
    bool operator==(const ProviderProjectFailure& other) const { return message == other.message; }
};

// Reads the tools' project lists from one home folder. A plain value, made for each use; it holds
// no shared state, so scans and checks may run on any thread and at the same time.
struct ProviderProjectDiscovery {
    static constexpr qint64 standardMetadataBytes = 8 * 1024 * 1024;
    static constexpr qsizetype standardCandidates = 400;
    // How many root paths one Codex project and one worktree folder contribute at most.
    static constexpr qsizetype entriesPerProject = 30;

    QString home = QDir::homePath();
    qint64 maximumMetadataBytes = standardMetadataBytes;
    qsizetype maximumCandidates = standardCandidates;
    // The folders in which the app keeps the private homes of its provider accounts; no granted
    // folder may hold one or lie inside one.
    QList<QString> accountStorage;

    // The discovery every part of the app uses: the user's home folder, the standard limits, and the
    // account storage of the app's default data folder, of the state file the store runs on and of
    // every saved account's own home.
    static ProviderProjectDiscovery standard(const OfficeStore& store);

    // One tool's candidates, sorted by name, and the notes for the owner. Never fails: a missing
    // file contributes nothing, an unreadable one a note, a refused location only a count.
    ProviderProjectScan scan(ProviderProjectSource source) const;
    // The resolved form of a folder that may be granted, or the sentence of the first rule it breaks.
    std::expected<QString, ProviderProjectFailure> validatedPath(const QString& path) const;
    // A state file's top-level object; none, with a note while the notes are few, when the file
    // exists but cannot be used.
    std::optional<QJsonObject> metadata(const QString& file, QList<QString>& notes) const;
    // The visible subfolders of a folder, sorted by name; none when it cannot be listed.
    static QList<QString> directories(const QString& folder);
    // The folders an office's grants make usable: all of them for `review`, those granted for
    // editing for `edit`. A grant counts only while its folder still validates to the resolved path
    // recorded when it was made; otherwise it is left out silently and stays stored. Sorted, each
    // once.
    QList<QString> roots(const std::optional<QList<ProviderProjectSourceAccess>>& access, Access level) const;
};

namespace workspaces {

// The most folders one source may grant an office.
inline constexpr qsizetype providerProjectFoldersPerSource = 60;

// Replaces a local office's access to one source with `access`, after checking that the office has
// no open work, that the folders are at most 60 and distinct, and that every new or changed folder
// still validates to its recorded resolved path. A real change ends the provider conversations of
// the office's agents: their session ids and project sessions go, and an agent that had a session
// catches up with a recap. Saving what is stored already changes nothing. One write; on a refusal
// or failed save the document is as it was.
QCoro::Task<Expected<void>> setProviderProjectAccess(OfficeStore& store, ProviderProjectSourceAccess access,
                                                     QUuid officeID);

} // namespace workspaces
} // namespace lnh
