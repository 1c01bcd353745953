// The extension database: loading `extensions.json`, the one write road every change takes, and
// the centre's observable state.

#include "extensions/OfficeExtensionCenter.h"

#include "platform/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcExtensionDatabase, "lanternhall.extensions")

constexpr qsizetype eventLimit = 800;

// The database holds a few dozen entries with their tool lists, the newest 800 events and the
// candidates of one catalogue search (itself at most 4 MB): well under a megabyte in real use.
// Thirty-two times that is never reached by a real database, and a file past it is refused from
// its size alone rather than read into memory whole; the write road keeps to the same bound.
constexpr qint64 databaseLimit = 32 * 1024 * 1024;

const QString unreadable = QStringLiteral("Could not read saved extensions. Existing files were preserved.");

QString databasePath(const QString& root)
{
    return root + QStringLiteral("/extensions.json");
}

// The owner reads that the change was not saved; the reason, often the system's own words, goes
// to the log.
ExtensionFailure saveFailure(const QString& path, const QString& detail)
{
    qCWarning(lcExtensionDatabase).noquote()
        << QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(path), detail);
    return ExtensionFailure::unavailable(QStringLiteral("Could not save the extension database, so the change was not made."));
}

} // namespace

ExtensionExpected<void> OfficeExtensionCenter::makeFolders(const QString& root)
{
    QStringList missing;
    QString path = QDir::cleanPath(root);
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString& folder : missing) {
        if (auto made = platform::makePrivateFolder(folder, ExistingFolder::keep); !made)
            return std::unexpected(saveFailure(folder, qt_error_string(made.error())));
    }
    return {};
}

OfficeExtensionCenter::OfficeExtensionCenter(QString root, std::shared_ptr<ExtensionCatalogAccess> catalog,
                                             std::shared_ptr<ExtensionRuntime> runtime)
    : root_(std::move(root)),
      database_(databasePath(root_)),
      catalog_(std::move(catalog)),
      runtime_(std::move(runtime)),
      searchGeneration_(newID())
{
    load();
}

void OfficeExtensionCenter::load()
{
    const auto read = database_.read(databaseLimit);
    if (!read) {
        refuseLoad(read.error());
        return;
    }
    if (!*read)
        return;
    auto decoded = decodeDocument<ExtensionState>(**read);
    if (!decoded) {
        refuseLoad(QStringLiteral("it is not in the expected format (%1).").arg(decoded.error().text()));
        return;
    }
    state_ = std::move(*decoded);
    if (state_.version != ExtensionState::currentVersion) {
        // The entries are shown, but this run never writes over a database of another version.
        refuseLoad(QStringLiteral("it has format version %1, which this version of the app does not write.")
                       .arg(state_.version));
        return;
    }
    for (ManagedExtension& entry : state_.items) {
        if (entry.status == ExtensionStatus::installing) {
            entry.status = ExtensionStatus::failed;
            entry.testMessage = QStringLiteral("Installation was interrupted. Retry from the source.");
        }
    }
}

std::optional<ManagedExtension> OfficeExtensionCenter::item(const QString& id) const
{
    for (const ManagedExtension& entry : state_.items) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

void OfficeExtensionCenter::refuseLoad(const QString& detail)
{
    readable_ = false;
    issue_ = unreadable;
    qCWarning(lcExtensionDatabase).noquote()
        << QStringLiteral("%1 is left as it is, and no change to extensions is saved in this run: %2")
               .arg(QDir::toNativeSeparators(database_.path()), detail);
}

ExtensionExpected<void> OfficeExtensionCenter::write(const ExtensionState& state)
{
    const QByteArray bytes = encodeDocument(state);
    // What is written here must load at the next start.
    if (bytes.size() > databaseLimit)
        return std::unexpected(saveFailure(database_.path(), QStringLiteral("the database would hold %1 bytes, more than "
                                                                            "the %2 it may hold.")
                                                                 .arg(bytes.size())
                                                                 .arg(databaseLimit)));
    if (ExtensionExpected<void> made = makeFolders(root_); !made)
        return made;
    // A version another program wrote since this centre last read or wrote the file is kept
    // beside it (the store's state file logs where), never replaced unseen.
    if (const auto aside = database_.setAsideOutsideVersion(); !aside)
        return std::unexpected(saveFailure(database_.path(), aside.error()));
    // The new file is 0600 from its first byte, before it takes the old one's place.
    if (const auto written = database_.write(bytes); !written)
        return std::unexpected(saveFailure(database_.path(), written.error()));
    return {};
}

ExtensionExpected<void> OfficeExtensionCenter::mutate(const StateChange& body)
{
    if (!readable_)
        return std::unexpected(
            ExtensionFailure::unavailable(issue_.value_or(QStringLiteral("The extension database is unavailable."))));
    ExtensionState copy = state_;
    if (ExtensionExpected<void> changed = body(copy); !changed)
        return changed;
    if (copy.events.size() > eventLimit)
        copy.events.remove(0, copy.events.size() - eventLimit);
    if (ExtensionExpected<void> written = write(copy); !written)
        return written;
    state_ = std::move(copy);
    if (issue_)
        issue_.reset();
    Q_EMIT changed();
    return {};
}

ExtensionExpected<void> OfficeExtensionCenter::change(const QString& id, const QString& actor, const QString& action,
                                                      const EntryChange& body)
{
    return mutate([&](ExtensionState& state) -> ExtensionExpected<void> {
        const auto entry = std::find_if(state.items.begin(), state.items.end(),
                                        [&](const ManagedExtension& candidate) { return candidate.id == id; });
        if (entry == state.items.end())
            return std::unexpected(ExtensionFailure::invalid(QStringLiteral("This extension no longer exists.")));
        if (ExtensionExpected<void> changed = body(*entry); !changed)
            return changed;
        ExtensionEvent event;
        event.officeID = entry->officeID;
        event.extensionID = id;
        event.actor = actor;
        event.action = action;
        event.detail = entry->name;
        state.events.append(event);
        return {};
    });
}

void OfficeExtensionCenter::setIssue(std::optional<QString> issue)
{
    if (issue_ == issue)
        return;
    issue_ = std::move(issue);
    Q_EMIT changed();
}

void OfficeExtensionCenter::setSearching(bool searching)
{
    if (searching_ == searching)
        return;
    searching_ = searching;
    Q_EMIT changed();
}

OfficeExtensionCenter::BusyMark::BusyMark(OfficeExtensionCenter& center, QString key)
    : center_(&center), key_(std::move(key))
{
    center.busy_.insert(key_);
    Q_EMIT center.changed();
}

OfficeExtensionCenter::BusyMark::~BusyMark()
{
    if (center_ && center_->busy_.remove(key_))
        Q_EMIT center_->changed();
}

void OfficeExtensionCenter::shutdown()
{
    for (const ManagedExtension& entry : state_.items)
        runtime_->stop(entry.id);
}

std::unique_ptr<ExtensionCenter> extensions::makeExtensionCenter(const QString& root,
                                                                 std::shared_ptr<ExtensionCatalogAccess> catalog,
                                                                 std::shared_ptr<ExtensionRuntime> runtime)
{
    return std::make_unique<OfficeExtensionCenter>(root, std::move(catalog), std::move(runtime));
}

} // namespace lnh
