#pragma once

// A real extension centre over a temporary `Extensions` folder, with a catalogue and a runtime
// that the test scripts: no network, no MCP server, no keychain of the session.

#include "base/Async.h"
#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRuntime.h"
#include "platform/InMemoryKeychain.h"
#include "support/Files.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace lnh::test {

// A runtime whose checks and sign-ins answer what the test set, optionally only once released.
class ScriptedRuntime final : public ExtensionRuntime {
public:
    void stop(const QString& id) override { stopped.append(id); }

    QCoro::Task<ExtensionExpected<QList<ExtensionTool>>> test(ManagedExtension entry, QString folder,
                                                              CancellationToken cancel) override
    {
        tested.append(entry);
        folders.append(folder);
        if (holdChecks) {
            const Completion<> gate;
            gates.push_back(gate);
            co_await gate;
        }
        cancel.throwIfCancelled();
        co_return checkAnswer;
    }

    QCoro::Task<ExtensionExpected<QMap<QString, QString>>> signIn(ManagedExtension entry,
                                                                  platform::SignInPageShown shown) override
    {
        signedIn.append(entry);
        for (const platform::SignInPage& page : std::as_const(pages))
            shown(page);
        if (holdChecks) {
            const Completion<> gate;
            gates.push_back(gate);
            co_await gate;
        }
        co_return signInAnswer;
    }

    QCoro::Task<ExtensionExpected<QJsonObject>> call(ManagedExtension entry, QString tool, QJsonObject arguments,
                                                     QString folder, CancellationToken) override
    {
        calls.append(Sent{entry, tool, QString(), arguments, folder});
        ExtensionExpected<QJsonObject> answer = callAnswer; // returning the member itself would move it away
        co_return answer;
    }
    QCoro::Task<ExtensionExpected<QJsonObject>> request(ManagedExtension entry, QString path, QString method,
                                                        std::optional<QJsonObject> body, QString folder,
                                                        CancellationToken) override
    {
        calls.append(Sent{entry, path, method, body, folder});
        ExtensionExpected<QJsonObject> answer = callAnswer;
        co_return answer;
    }

    // Lets the oldest held check or sign-in go on.
    void releaseOne()
    {
        ASSERT_FALSE(gates.empty());
        gates.front().complete();
        gates.pop_front();
    }

    // One tool call (`target` the tool, `method` empty) or API request (`target` the path) that
    // reached the runtime.
    struct Sent {
        ManagedExtension entry;
        QString target;
        QString method;
        std::optional<QJsonObject> arguments;
        QString folder;
    };

    QStringList stopped;
    QList<Sent> calls;
    ExtensionExpected<QJsonObject> callAnswer = QJsonObject{{QStringLiteral("answered"), true}};
    QList<ManagedExtension> tested;
    QStringList folders;
    QList<ManagedExtension> signedIn;
    bool holdChecks = false;
    std::deque<Completion<>> gates;
    ExtensionExpected<QList<ExtensionTool>> checkAnswer = QList<ExtensionTool>{};
    ExtensionExpected<QMap<QString, QString>> signInAnswer = QMap<QString, QString>{};
    // What the sign-in tells of its page, in order, before it waits.
    QList<platform::SignInPage> pages;
};

// A catalogue that answers from the test: searches wait until the test answers them; skills are
// "installed" as a folder with the candidate's SKILL.md.
class ScriptedCatalog final : public ExtensionCatalogAccess {
public:
    using Found = ExtensionExpected<QList<ExtensionCandidate>>;

    QCoro::Task<Found> search(QString query, std::optional<ManagedExtensionKind> kind) override
    {
        queries.append(query);
        kinds.append(kind);
        const Completion<Found> answer;
        pendingSearches.push_back(answer);
        co_return co_await answer;
    }

    QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString source) override
    {
        inspected.append(source);
        if (!sources.contains(source))
            co_return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Unknown source.")));
        co_return sources.value(source);
    }

    QCoro::Task<ExtensionExpected<VerifiedSkill>> installSkill(ExtensionCandidate candidate, QString destination,
                                                               CancellationToken cancel) override
    {
        installs.append(destination);
        if (installGate)
            co_await *installGate;
        cancel.throwIfCancelled();
        if (installFailure)
            co_return std::unexpected(*installFailure);
        if (!QDir().mkpath(destination))
            co_return std::unexpected(ExtensionFailure::unavailable(QStringLiteral("No folder.")));
        QFile skill(destination + QStringLiteral("/SKILL.md"));
        if (!skill.open(QIODevice::WriteOnly))
            co_return std::unexpected(ExtensionFailure::unavailable(QStringLiteral("No file.")));
        skill.write("---\nname: " + candidate.name.toUtf8() + "\n---\nInstructions.\n");
        skill.close();
        VerifiedSkill verified{candidate, curated};
        verified.candidate.name = candidate.name + QStringLiteral(" (verified)");
        verified.candidate.version = verifiedVersion.value_or(candidate.version);
        co_return verified;
    }

    ExtensionExpected<QString> readSkill(const ManagedExtension& entry, const QString& relative, const QString&) override
    {
        QFile file(entry.directory.value_or(QString()) + u'/' + relative);
        if (!file.open(QIODevice::ReadOnly))
            return std::unexpected(ExtensionFailure::unavailable(QStringLiteral("The skill file cannot be read.")));
        return QString::fromUtf8(file.readAll());
    }

    const FirecrawlSetup& firecrawl() const override { return preset; }

    // Answers the oldest search that waits.
    void answerSearch(Found found)
    {
        ASSERT_FALSE(pendingSearches.empty());
        pendingSearches.front().complete(std::move(found));
        pendingSearches.pop_front();
    }

    QStringList queries;
    QList<std::optional<ManagedExtensionKind>> kinds;
    std::deque<Completion<Found>> pendingSearches;
    QMap<QString, ExtensionCandidate> sources; // inspected source → candidate
    QStringList inspected;
    QStringList installs;
    bool curated = false;
    std::optional<QString> verifiedVersion;
    std::optional<ExtensionFailure> installFailure;
    std::optional<Completion<>> installGate; // while set, installations wait for it
    FirecrawlSetup preset;
};

// A keychain whose saves wait until the test lets them finish.
class GatedKeychain final : public Keychain {
public:
    Completion<> gate;
    QHash<QString, QString> saved; // account → secret

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString, QString account, QString secret, KeychainAccess) override
    {
        co_await gate;
        saved.insert(account, secret);
        co_return {};
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString, QString account) override
    {
        co_return saved.contains(account) ? std::optional<QString>(saved.value(account)) : std::nullopt;
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString, QString account) override
    {
        saved.remove(account);
        co_return {};
    }
};

class ExtensionCenterTest : public ::testing::Test {
protected:
    ExtensionCenterTest()
    {
        Keychain::setShared(keychain);
        root = folder.path() + QStringLiteral("/state/Extensions");
    }
    ~ExtensionCenterTest() override { Keychain::setShared(nullptr); }

    // The centre as the application makes it, over whatever `root` holds now.
    ExtensionCenter& open()
    {
        center.reset();
        center = extensions::makeExtensionCenter(root, catalog, runtime);
        return *center;
    }

    // Writes a database file with these entries (and events), then opens the centre over it.
    ExtensionCenter& openWith(const QList<ManagedExtension>& items, const QList<ExtensionEvent>& events = {})
    {
        ExtensionState state;
        state.items = items;
        state.events = events;
        writeFile(encodeDocument(state));
        return open();
    }

    void writeFile(const QByteArray& bytes) { test::writeFile(databasePath(), bytes); }
    QByteArray fileBytes() const
    {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString databasePath() const { return root + QStringLiteral("/extensions.json"); }

    // The database as the file holds it now.
    ExtensionState stored() const
    {
        const auto decoded = decodeDocument<ExtensionState>(fileBytes());
        return decoded ? *decoded : ExtensionState{};
    }

    ManagedExtension entry(const QString& id) const
    {
        const std::optional<ManagedExtension> found = center->item(id);
        return found ? *found : ManagedExtension{};
    }
    // The actions of the audit trail, oldest first.
    QStringList actions() const
    {
        QStringList list;
        for (const ExtensionEvent& event : center->state().events)
            list.append(event.action);
        return list;
    }

    QTemporaryDir folder;
    QString root;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::shared_ptr<ScriptedCatalog> catalog = std::make_shared<ScriptedCatalog>();
    std::shared_ptr<ScriptedRuntime> runtime = std::make_shared<ScriptedRuntime>();
    std::unique_ptr<ExtensionCenter> center;
    const QUuid office = QUuid::fromString(QStringLiteral("6F1D2C3B-4A59-4867-8E9F-0A1B2C3D4E5F"));
    const QUuid otherOffice = QUuid::fromString(QStringLiteral("0D6C5B4A-3928-4716-85F4-E3D2C1B0A9F8"));
};

// An entry of `office` of the given kind, approved, switched on and checked.
inline ManagedExtension readyEntry(const QUuid& office, ManagedExtensionKind kind, const QString& name)
{
    ManagedExtension entry;
    entry.officeID = office;
    entry.kind = kind;
    entry.name = name;
    entry.status = ExtensionStatus::ready;
    entry.approved = true;
    entry.enabled = true;
    if (kind == ManagedExtensionKind::rest)
        entry.connection.url = QStringLiteral("https://api.example.com/v1");
    if (kind == ManagedExtensionKind::mcp) {
        entry.mcp = MCPConfiguration{};
        entry.mcp->url = QStringLiteral("https://mcp.example.com/mcp");
        entry.connection.url = entry.mcp->url;
    }
    return entry;
}

// A skill of a listed collection, as the catalogue finds it.
inline ExtensionCandidate skillCandidate()
{
    ExtensionCandidate candidate;
    candidate.id = QStringLiteral("skill:owner/skills/pdf");
    candidate.kind = ManagedExtensionKind::skill;
    candidate.name = QStringLiteral("PDF");
    candidate.summary = QStringLiteral("Reads PDF files");
    candidate.source = QStringLiteral("https://github.com/owner/skills/tree/main/pdf");
    candidate.version = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    candidate.repository = QStringLiteral("owner/skills");
    candidate.skillPath = QStringLiteral("pdf");
    candidate.supportsAutomaticSetup = true;
    return candidate;
}

// An MCP server of the registry that needs two settings.
inline ExtensionCandidate serverCandidate()
{
    ExtensionCandidate candidate;
    candidate.id = QStringLiteral("mcp:registry/weather");
    candidate.kind = ManagedExtensionKind::mcp;
    candidate.name = QStringLiteral("Weather");
    candidate.summary = QStringLiteral("Forecasts");
    candidate.source = QStringLiteral("https://registry.example.com/servers/weather");
    candidate.version = QStringLiteral("1.2.0");
    candidate.mcp = MCPConfiguration{};
    candidate.mcp->url = QStringLiteral("https://weather.example.com/mcp");
    candidate.requiredInputs = {QStringLiteral("API_KEY"), QStringLiteral("REGION")};
    return candidate;
}

// An agent of an office.
inline Desk agent(const QUuid& office, const QString& name)
{
    Desk desk;
    desk.officeID = office;
    desk.name = name;
    return desk;
}

} // namespace lnh::test
