#include "extensions/ExtensionCenterFixture.h"
#include "extensions/views/ExtensionAddSheets.h"
#include "extensions/views/ExtensionRemovalSheet.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The scripted catalogue, whose inspections of unknown addresses fail as the real one does for an
// address that names a file rather than a skill folder.
class SheetGalleryCatalog final : public ExtensionCatalogAccess {
public:
    explicit SheetGalleryCatalog(std::shared_ptr<test::ScriptedCatalog> scripted) : scripted_(std::move(scripted)) {}

    QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString query,
                                                                     std::optional<ManagedExtensionKind> kind) override
    {
        return scripted_->search(std::move(query), kind);
    }
    QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString) override
    {
        co_return std::unexpected(
            ExtensionFailure::invalid(u"Choose the folder containing SKILL.md, with an explicit branch or commit."_s));
    }
    QCoro::Task<ExtensionExpected<VerifiedSkill>> installSkill(ExtensionCandidate candidate, QString destination,
                                                               CancellationToken cancel) override
    {
        return scripted_->installSkill(std::move(candidate), std::move(destination), std::move(cancel));
    }
    ExtensionExpected<QString> readSkill(const ManagedExtension& entry, const QString& relative,
                                         const QString& root) override
    {
        return scripted_->readSkill(entry, relative, root);
    }
    const FirecrawlSetup& firecrawl() const override { return scripted_->firecrawl(); }

private:
    std::shared_ptr<test::ScriptedCatalog> scripted_;
};

// The adding sheets of the gallery's office "Studio" over a centre whose catalogue the screen
// scripts, and the removal sheet as the detail opens it.
class ExtensionAddSheetsScreens : public test::ExtensionCenterTest {
protected:
    ExtensionAddSheetsScreens()
    {
        store = screens::galleryOffice(dir.path());
        studio = *store->state().office(QUuid(u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s));
        center = extensions::makeExtensionCenter(root, std::make_shared<SheetGalleryCatalog>(catalog), runtime);
    }

    // The sheet in a window of its own size, as the screen's sheet window shows it.
    template <class Sheet>
    void show(Sheet& sheet)
    {
        sheet.adjustSize();
        sheet.show();
        screens::settle();
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    Office studio;
};

ExtensionCandidate weatherServer()
{
    ExtensionCandidate candidate;
    candidate.id = u"mcp:io.github.harbour/weather"_s;
    candidate.kind = ManagedExtensionKind::mcp;
    candidate.name = u"Harbour Weather"_s;
    candidate.summary = u"Marine forecasts, tide tables and storm warnings for the ports of the northern coast, "
                        u"refreshed every hour from the national weather service."_s;
    candidate.source = u"https://registry.modelcontextprotocol.io/v0.1/servers/io.github.harbour%2Fweather/"
                       u"versions/1.4.2"_s;
    candidate.version = u"1.4.2"_s;
    candidate.publisher = u"io.github.harbour"_s;
    candidate.mcp = MCPConfiguration{};
    candidate.mcp->transport = MCPTransport::stdio;
    candidate.mcp->command = u"npx"_s;
    candidate.mcp->arguments = {u"-y"_s, u"@harbour/weather-mcp@1.4.2"_s, u"--region"_s, u"{REGION}"_s};
    candidate.requiredInputs = {u"WEATHER_API_KEY"_s, u"REGION"_s};
    candidate.supportsAutomaticSetup = false;
    candidate.setupNote = u"This package requires arguments. Configure them before testing."_s;
    return candidate;
}

TEST_F(ExtensionAddSheetsScreens, SourceSheet)
{
    ExtensionSourceSheet empty(*center, studio, [](const ExtensionCandidate&) {}, [] {});
    show(empty);
    screens::save(empty, u"extension-source-sheet"_s);

    // An address of no accepted kind: the centre's text, the address kept for correcting.
    ExtensionSourceSheet failed(*center, studio, [](const ExtensionCandidate&) {}, [] {});
    failed.sourceField()->setText(u"https://github.com/harbour/skills/blob/main/tides/SKILL.md"_s);
    failed.inspect();
    ASSERT_TRUE(test::waitUntil([&] { return !failed.busy(); }));
    show(failed);
    screens::save(failed, u"extension-source-sheet-failed"_s);
}

TEST_F(ExtensionAddSheetsScreens, CandidateSheet)
{
    ExtensionCandidateSheet server(*center, studio, weatherServer(), [](const QString&) {}, [] {});
    show(server);
    screens::save(server, u"extension-candidate-sheet"_s);

    ExtensionCandidate skill = test::skillCandidate();
    skill.name = u"Tide tables"_s;
    skill.summary = u"Reads tide tables from PDF files and answers when the harbour is navigable."_s;
    skill.publisher = u"harbour"_s;
    catalog->installFailure = ExtensionFailure::unavailable(u"SKILL.md must contain UTF-8 instructions."_s);
    ExtensionCandidateSheet failed(*center, studio, skill, [](const QString&) {}, [] {});
    failed.install();
    ASSERT_TRUE(test::waitUntil([&] { return !failed.busy(); }));
    show(failed);
    screens::save(failed, u"extension-candidate-sheet-failed"_s);
}

TEST_F(ExtensionAddSheetsScreens, RemovalSheet)
{
    const auto removed = []() -> ExtensionExpected<void> { return {}; };
    ExtensionRemovalSheet ungranted(u"Tide tables"_s, u"book.closed"_s, studio.name, 0, removed);
    ungranted.show();
    screens::save(ungranted, u"extension-removal-sheet"_s);

    ExtensionRemovalSheet granted(u"Harbour Weather"_s, u"puzzlepiece.extension"_s, studio.name, 7, removed);
    granted.show();
    screens::save(granted, u"extension-removal-sheet-grants"_s);

    ExtensionRemovalSheet failed(
        u"Port authority vessel schedules and berth reservations API"_s, u"link"_s, studio.name, 1,
        []() -> ExtensionExpected<void> {
            return std::unexpected(ExtensionFailure::invalid(u"Wait for the current extension operation to finish."_s));
        });
    failed.show();
    failed.confirm();
    screens::save(failed, u"extension-removal-sheet-failed"_s);
}

} // namespace
} // namespace lnh
