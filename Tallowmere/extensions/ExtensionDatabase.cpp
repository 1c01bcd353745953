// The extension database: loading `extensions.json`, the one write road every change takes, and
// the centre's observable state.

#include "extensions/OfficeExtensionCenter.h"

#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace lnh {

namespace {

constexpr qsizetype eventLimit = 800;

const QString unreadable = QStringLiteral("Could not read saved extensions. Existing files were preserved.");

QString databasePath(const QString& root)
{
    return root + QStringLiteral("/extensions.json");
}

ExtensionFailure systemFailure(int error)
{
    return ExtensionFailure::unavailable(QStringLiteral("Could not save the extension database (") + qt_error_string(error)
                                         + QStringLiteral(")."));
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
            return std::unexpected(systemFailure(made.error()));
    }
    return {};
}

OfficeExtensionCenter::OfficeExtensionCenter(QString root, std::shared_ptr<ExtensionCatalogAccess> catalog,
                                             std::shared_ptr<ExtensionRuntime> runtime)
    : root_(std::move(root)),
      catalog_(std::move(catalog)),
      runtime_(std::move(runtime)),
      searchGeneration_(newID())
{
    load();
}

void OfficeExtensionCenter::load()
{
    const QString path = databasePath(root_);
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        readable_ = false;
        issue_ = unreadable;
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        readable_ = false;
        issue_ = unreadable;
        return;
    }
    auto decoded = decodeDocument<ExtensionState>(bytes);
    if (!decoded) {
        readable_ = false;
        issue_ = unreadable;
        return;
    }
    state_ = std::move(*decoded);
    if (state_.version != ExtensionState::currentVersion) {
        // The entries are shown, but this run never writes over a database of another version.
        readable_ = false;
        issue_ = unreadable;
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

ExtensionExpected<void> OfficeExtensionCenter::write(const ExtensionState& state) const
{
    if (ExtensionExpected<void> made = makeFolders(root_); !made)
        return made;
    const QByteArray bytes = encodeDocument(state);
    // The new file is 0600 from its first byte, before it takes the old one's place.
    const auto temporary =
        platform::writeTemporaryFile(root_ + QStringLiteral("/.extensions-"), QStringLiteral(".json"), bytes, 0600);
    if (!temporary)
        return std::unexpected(systemFailure(temporary.error()));
    if (auto replaced = platform::replaceWith(*temporary, databasePath(root_)); !replaced)
        return std::unexpected(systemFailure(replaced.error()));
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
