#include "extensions/views/ExtensionAddSheets.h"

#include "extensions/ExtensionCenterFixture.h"
#include "extensions/views/ExtensionControls.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Facts = QList<std::pair<QString, QString>>;

// The scripted catalogue, whose inspections wait while the test holds them.
class HeldInspections final : public ExtensionCatalogAccess {
public:
    explicit HeldInspections(std::shared_ptr<test::ScriptedCatalog> scripted) : scripted_(std::move(scripted)) {}

    QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString query,
                                                                     std::optional<ManagedExtensionKind> kind) override
    {
        return scripted_->search(std::move(query), kind);
    }
    QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString source) override
    {
        if (gate) {
            const Completion<> held = *gate;
            co_await held;
        }
        co_return co_await scripted_->inspectSource(std::move(source));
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

    std::optional<Completion<>> gate;

private:
    std::shared_ptr<test::ScriptedCatalog> scripted_;
};

class ExtensionAddSheetsTest : public test::ExtensionCenterTest {
protected:
    ExtensionAddSheetsTest()
    {
        theOffice.id = office;
        theOffice.name = u"Harbour Studio"_s;
    }

    // The centre over the held catalogue.
    ExtensionCenter& openHeld()
    {
        center.reset();
        center = extensions::makeExtensionCenter(root, held, runtime);
        return *center;
    }

    std::unique_ptr<ExtensionSourceSheet> sourceSheet(ExtensionCenter& centre)
    {
        return std::make_unique<ExtensionSourceSheet>(
            centre, theOffice, [this](const ExtensionCandidate& candidate) { inspected.append(candidate); },
            [this] { ++cancels; });
    }
    std::unique_ptr<ExtensionCandidateSheet> candidateSheet(ExtensionCenter& centre, const ExtensionCandidate& candidate)
    {
        return std::make_unique<ExtensionCandidateSheet>(
            centre, theOffice, candidate, [this](const QString& id) { added.append(id); }, [this] { ++cancels; });
    }

    Office theOffice;
    std::shared_ptr<HeldInspections> held = std::make_shared<HeldInspections>(catalog);
    QList<ExtensionCandidate> inspected;
    QStringList added;
    int cancels = 0;
};

// ---- Source sheet -------------------------------------------------------------------------------

TEST_F(ExtensionAddSheetsTest, ABlankAddressCannotBeInspectedAndSurroundingSpaceIsDropped)
{
    ExtensionCenter& centre = open();
    const auto sheet = sourceSheet(centre);
    for (const QString& blank : {u""_s, u"   "_s, u" \n\t "_s}) {
        sheet->sourceField()->setText(blank);
        EXPECT_FALSE(sheet->inspectButton()->isEnabled()) << blank.toStdString();
        sheet->inspect();
        EXPECT_FALSE(sheet->busy());
    }
    EXPECT_TRUE(catalog->inspected.isEmpty());

    const QString address = u"https://github.com/owner/skills/tree/main/pdf"_s;
    catalog->sources.insert(address, test::skillCandidate());
    sheet->sourceField()->setText(u"  "_s + address + u"\n"_s);
    ASSERT_TRUE(sheet->inspectButton()->isEnabled());
    sheet->inspectButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !inspected.isEmpty(); }));
    EXPECT_EQ(catalog->inspected, QStringList{address});
}

TEST_F(ExtensionAddSheetsTest, AFailedInspectionShowsTheCentresTextAndTheNextAttemptClearsIt)
{
    ExtensionCenter& centre = openHeld();
    const auto sheet = sourceSheet(centre);
    const QString address = u"https://example.com/not-a-skill"_s;
    sheet->sourceField()->setText(address);

    held->gate = Completion<>();
    sheet->inspect();
    EXPECT_TRUE(sheet->busy());
    EXPECT_EQ(sheet->inspectButton()->text(), u"Inspecting\u2026"_s);
    EXPECT_FALSE(sheet->inspectButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled()) << "Cancel stays available while the centre works";
    held->gate->complete();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->busy(); }));

    EXPECT_EQ(sheet->issue(), u"Unknown source."_s);
    EXPECT_FALSE(sheet->issueMessage()->isHidden());
    EXPECT_TRUE(sheet->issueMessage()->isError());
    EXPECT_EQ(sheet->issueMessage()->message(), u"Unknown source."_s);
    EXPECT_EQ(sheet->sourceField()->text(), address) << "the address stays for correcting";
    EXPECT_EQ(sheet->inspectButton()->text(), u"Inspect source"_s);
    EXPECT_TRUE(sheet->inspectButton()->isEnabled());
    EXPECT_TRUE(inspected.isEmpty());

    held->gate = Completion<>();
    sheet->inspect();
    EXPECT_EQ(sheet->issue(), std::nullopt) << "a new attempt starts without the old failure";
    EXPECT_TRUE(sheet->issueMessage()->isHidden());
    held->gate->complete();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->issue(), u"Unknown source."_s);
}

TEST_F(ExtensionAddSheetsTest, TheInspectedCandidateIsHandedOnEvenWhenTheSheetClosedMeanwhile)
{
    ExtensionCenter& centre = openHeld();
    const QString address = u"https://github.com/owner/skills/tree/main/pdf"_s;
    catalog->sources.insert(address, test::skillCandidate());

    auto sheet = sourceSheet(centre);
    sheet->sourceField()->setText(address);
    sheet->inspect();
    ASSERT_TRUE(test::waitUntil([&] { return !inspected.isEmpty(); }));
    EXPECT_EQ(inspected, QList<ExtensionCandidate>{centre.state().candidates.last()});
    EXPECT_EQ(inspected.first().id, test::skillCandidate().id);
    EXPECT_FALSE(sheet->busy());
    EXPECT_EQ(sheet->issue(), std::nullopt);

    inspected.clear();
    held->gate = Completion<>();
    sheet->inspect();
    sheet->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    sheet.reset();
    held->gate->complete();
    ASSERT_TRUE(test::waitUntil([&] { return !inspected.isEmpty(); }));
    EXPECT_EQ(inspected.first().id, test::skillCandidate().id);
}

// ---- Candidate sheet ----------------------------------------------------------------------------

TEST_F(ExtensionAddSheetsTest, TheCandidateShowsOnlyTheFactsItHas)
{
    ExtensionCandidate bare;
    bare.id = u"skill:owner/bare"_s;
    bare.name = u"Bare"_s;
    bare.source = u"https://github.com/owner/bare/tree/main/skill"_s;

    ExtensionCandidate local = test::serverCandidate();
    local.publisher = u"Weather Co"_s;
    local.mcp->transport = MCPTransport::stdio;
    local.mcp->command = u"npx"_s;
    local.mcp->arguments = {u"-y"_s, u"@weather/server"_s};

    ExtensionCandidate remote = test::serverCandidate();
    remote.version.clear();
    remote.requiredInputs = {u"API_KEY"_s};

    const QList<std::pair<ExtensionCandidate, Facts>> cases = {
        {bare, {{u"Source"_s, bare.source}}},
        {local,
         {{u"Source"_s, local.source},
          {u"Publisher"_s, u"Weather Co"_s},
          {u"Version"_s, u"1.2.0"_s},
          {u"Command"_s, u"npx -y @weather/server"_s},
          {u"Setup inputs"_s, u"API_KEY, REGION"_s}}},
        {remote,
         {{u"Source"_s, remote.source},
          {u"Server"_s, u"https://weather.example.com/mcp"_s},
          {u"Setup inputs"_s, u"API_KEY"_s}}},
    };
    ExtensionCenter& centre = open();
    for (const auto& [candidate, facts] : cases) {
        const auto sheet = candidateSheet(centre, candidate);
        EXPECT_EQ(sheet->facts(), facts) << candidate.name.toStdString();
        EXPECT_EQ(sheet->findChild<ExtensionMessage*>(u"candidateSetupNote"_s), nullptr);
        EXPECT_TRUE(sheet->issueMessage()->isHidden());
    }
}

TEST_F(ExtensionAddSheetsTest, ASetupNoteIsShownAsInformationAndTheButtonSaysSetUp)
{
    ExtensionCandidate candidate = test::serverCandidate();
    candidate.supportsAutomaticSetup = false;
    candidate.setupNote = u"Configure the endpoint variables before testing."_s;
    const auto sheet = candidateSheet(open(), candidate);

    const auto* note = sheet->findChild<ExtensionMessage*>(u"candidateSetupNote"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->message(), candidate.setupNote);
    EXPECT_FALSE(note->isError());
    EXPECT_EQ(sheet->installButton()->text(), u"Set up"_s);

    // "Set up" installs just as "Install" would.
    sheet->install();
    ASSERT_TRUE(test::waitUntil([&] { return !added.isEmpty(); }));
    const ManagedExtension entry = this->entry(added.first());
    EXPECT_EQ(entry.officeID, office);
    EXPECT_EQ(entry.kind, ManagedExtensionKind::mcp);
    EXPECT_EQ(entry.requestedBy, u"You"_s);
}

TEST_F(ExtensionAddSheetsTest, InstallingAddsTheEntryToTheOfficeAndHandsOnItsID)
{
    ExtensionCenter& centre = open();
    const auto sheet = candidateSheet(centre, test::skillCandidate());
    EXPECT_EQ(sheet->installButton()->text(), u"Install"_s);

    catalog->installGate = Completion<>();
    sheet->installButton()->click();
    EXPECT_TRUE(sheet->busy());
    EXPECT_EQ(sheet->installButton()->text(), u"Adding\u2026"_s);
    EXPECT_FALSE(sheet->installButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    sheet->install();
    catalog->installGate->complete();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->busy(); }));

    ASSERT_EQ(added.size(), 1) << "one installation, one call";
    const ManagedExtension entry = this->entry(added.first());
    EXPECT_EQ(entry.officeID, office);
    EXPECT_EQ(entry.kind, ManagedExtensionKind::skill);
    EXPECT_EQ(catalog->installs.size(), 1);
    EXPECT_EQ(sheet->issue(), std::nullopt);
    EXPECT_EQ(sheet->installButton()->text(), u"Install"_s);
    EXPECT_TRUE(sheet->installButton()->isEnabled());
}

TEST_F(ExtensionAddSheetsTest, AFailedInstallationStaysInTheSheetAndCanBeRetried)
{
    ExtensionCenter& centre = open();
    const auto sheet = candidateSheet(centre, test::skillCandidate());
    catalog->installFailure = ExtensionFailure::unavailable(u"SKILL.md must contain UTF-8 instructions."_s);
    sheet->install();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->busy(); }));

    EXPECT_EQ(sheet->issue(), u"SKILL.md must contain UTF-8 instructions."_s);
    EXPECT_FALSE(sheet->issueMessage()->isHidden());
    EXPECT_TRUE(sheet->issueMessage()->isError());
    EXPECT_TRUE(sheet->installButton()->isEnabled());
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(centre.state().items.isEmpty());

    catalog->installFailure.reset();
    sheet->install();
    ASSERT_TRUE(test::waitUntil([&] { return !added.isEmpty(); }));
    EXPECT_EQ(sheet->issue(), std::nullopt);
    EXPECT_TRUE(sheet->issueMessage()->isHidden());
}

TEST_F(ExtensionAddSheetsTest, AnInstallationOfTheSameCandidateElsewhereHoldsTheButton)
{
    ExtensionCenter& centre = open();
    const auto sheet = candidateSheet(centre, test::skillCandidate());
    catalog->installGate = Completion<>();
    QCoro::Task<ExtensionExpected<QString>> elsewhere = centre.install(test::skillCandidate(), office, u"You"_s);
    ASSERT_TRUE(centre.busy().contains(test::skillCandidate().id));

    EXPECT_FALSE(sheet->busy());
    EXPECT_EQ(sheet->installButton()->text(), u"Install"_s);
    EXPECT_FALSE(sheet->installButton()->isEnabled());
    sheet->install();
    EXPECT_FALSE(sheet->busy());

    catalog->installGate->complete();
    ASSERT_TRUE(test::waitUntil([&] { return !centre.busy().contains(test::skillCandidate().id); }));
    EXPECT_TRUE(sheet->installButton()->isEnabled());
    EXPECT_EQ(catalog->installs.size(), 1);
}

TEST_F(ExtensionAddSheetsTest, ASheetClosedDuringTheInstallationStillAdds)
{
    ExtensionCenter& centre = open();
    auto sheet = candidateSheet(centre, test::skillCandidate());
    catalog->installGate = Completion<>();
    sheet->install();
    sheet->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    sheet.reset();

    catalog->installGate->complete();
    ASSERT_TRUE(test::waitUntil([&] { return !added.isEmpty(); }));
    const ManagedExtension entry = this->entry(added.first());
    EXPECT_EQ(entry.officeID, office);
    EXPECT_EQ(entry.name, u"PDF (verified)"_s);
    EXPECT_FALSE(centre.busy().contains(test::skillCandidate().id));
}

} // namespace
} // namespace lnh
