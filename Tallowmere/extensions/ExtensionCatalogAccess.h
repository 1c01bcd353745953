#pragma once

// What the extension centre asks of the catalogue: searching it, inspecting a source, installing a
// verified skill into a folder, reading an installed skill's file and the hosted research preset
// it offers. The application hands in the catalogue over the network; tests hand in their own.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"
#include "extensions/FirecrawlSetup.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace lnh {

// A skill whose every file was verified against its source commit.
struct VerifiedSkill {
    ExtensionCandidate candidate; // freshly inspected: name, summary, source, version, repository
    // The commit belongs to the default branch of one of the catalogue's own collections, under
    // its listed folder: the skill may be used without the owner's approval.
    bool curated = false;
};

class ExtensionCatalogAccess {
public:
    virtual ~ExtensionCatalogAccess() = default;

    virtual QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString query,
                                                                             std::optional<ManagedExtensionKind> kind) = 0;
    virtual QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString source) = 0;
    // Downloads and verifies the skill into `destination`, which afterwards holds the whole
    // verified skill or, when this call made it, does not exist. Throws Cancelled when `cancel` is.
    virtual QCoro::Task<ExtensionExpected<VerifiedSkill>> installSkill(ExtensionCandidate candidate, QString destination,
                                                                       CancellationToken cancel) = 0;
    // The text of one file of an installed skill; `root` is the `Extensions` folder.
    virtual ExtensionExpected<QString> readSkill(const ManagedExtension& entry, const QString& relative,
                                                 const QString& root) = 0;
    virtual const FirecrawlSetup& firecrawl() const = 0;
};

class ExtensionCatalog;

namespace extensions {

// The catalogue over the network as the centre uses it.
std::shared_ptr<ExtensionCatalogAccess> catalogAccess(std::shared_ptr<const ExtensionCatalog> catalog);

} // namespace extensions

} // namespace lnh
