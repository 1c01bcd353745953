#include "model/Job.h"
#include "model/OfficeState.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {

namespace {

OfficeState fixtureDocument(const QString& name)
{
    auto state = decodeDocument<OfficeState>(test::readFixture(QStringLiteral("model/") + name));
    if (!state) {
        ADD_FAILURE() << state.error().text().toStdString();
        return {};
    }
    return *state;
}

const QString englishRole = QStringLiteral("Lead the office, hire suitable agents and delegate tasks.");
const QString germanRole = QStringLiteral("Führe das Office, stelle passende Agenten ein und verteile Aufträge.");

} // namespace

TEST(OfficeState, InitialDocumentAsksForSetup)
{
    const OfficeState state = OfficeState::initial(QString());
    ASSERT_EQ(state.offices.size(), 1);
    ASSERT_EQ(state.desks.size(), 1);
    const Office& office = state.offices.first();
    EXPECT_EQ(office.name, QStringLiteral("My computer"));
    EXPECT_EQ(office.driver, QStringLiteral("local"));
    EXPECT_FALSE(office.paused);
    const Desk& lead = state.desks.first();
    EXPECT_EQ(lead, (Desk{lead.id, office.id, QStringLiteral("Orchestrator"), QStringLiteral("codex"), QString(), englishRole,
                          Access::review, std::nullopt, DeskKind::coordinator}));
    EXPECT_TRUE(state.jobs.isEmpty());
    EXPECT_EQ(state.version, 2);

    const QJsonObject encoded = json::encodeRecord(state);
    EXPECT_EQ(encoded.keys(), (QStringList{"codexPrimaryIsolationVersion", "desks", "executableOverrides", "jobs",
                                           "offices", "onboardingRequired", "version"}));
    EXPECT_EQ(encoded.value("executableOverrides"), QJsonObject());
    EXPECT_EQ(encoded.value("onboardingRequired"), true);
    EXPECT_EQ(encoded.value("codexPrimaryIsolationVersion"), 1);

    EXPECT_EQ(OfficeState::initial(QStringLiteral("Robin’s Desktop")).offices.first().name, QStringLiteral("Robin’s Desktop"));
}

TEST(OfficeState, VersionOneDocumentMigratesToVersionTwo)
{
    OfficeState state = fixtureDocument(QStringLiteral("document-v1.json"));
    const qsizetype deskCount = state.desks.size();
    state.migrate();

    // Only the local office without a managing director gets one; the office that has one keeps a single lead.
    ASSERT_EQ(state.desks.size(), deskCount + 1);
    state.desks.last().id = QUuid();
    EXPECT_EQ(state, fixtureDocument(QStringLiteral("document-v1-migrated.json")));

    const OfficeState migrated = state;
    state.migrate();
    EXPECT_EQ(state, migrated);
}

TEST(OfficeState, EnglishDefaultsReplaceOnlyTheExactGermanTexts)
{
    struct Case {
        const char* displayName;
        const char* expectedName;
    };
    for (const auto& [given, expected] : {Case{"Du", "You"}, Case{"du", "du"}, Case{"Du ", "Du "}, Case{"Robin", "Robin"}}) {
        OfficeState state = OfficeState::initial(QString());
        state.preferences = OfficePreferences{};
        state.preferences->displayName = QString::fromUtf8(given);
        state.migrate();
        EXPECT_EQ(state.preferences->displayName, QString::fromUtf8(expected));
    }

    OfficeState state = OfficeState::initial(QString());
    state.preferences = OfficePreferences{};
    state.preferences->responseStyle =
        QStringLiteral("Antworte auf Deutsch, klar und knapp. Nenne bestätigte Ergebnisse und offene Punkte");
    state.migrate();
    EXPECT_TRUE(state.preferences->responseStyle.startsWith(QStringLiteral("Antworte"))); // one character short

    const std::pair<const char*, const char*> names[] = {
        {"Codex · Abo 2", "Codex · Subscription 2"},
        {"Codex · Abo +2", "Codex · Subscription +2"},
        {"Codex · Abo zwei", "Codex · Abo zwei"},
        {"Codex · Abo ", "Codex · Abo "},
        {"Codex · Abo2", "Codex · Abo2"},
        {"Codex · Abo 2 ", "Codex · Abo 2 "},
        {"Codex · Abo 99999999999999999999", "Codex · Abo 99999999999999999999"},
    };
    for (const auto& [given, expected] : names) {
        OfficeState document = OfficeState::initial(QString());
        document.accounts = QList<AccountProfile>{{QStringLiteral("codex-2"), QStringLiteral("codex"), QString::fromUtf8(given)},
                                                  {QStringLiteral("gemini"), QStringLiteral("gemini"), QString::fromUtf8(given)}};
        document.migrate();
        EXPECT_EQ(document.accounts->at(0).name, QString::fromUtf8(expected)) << given;
        EXPECT_EQ(document.accounts->at(1).name, QString::fromUtf8(given)) << given;
    }
}

TEST(OfficeState, EnglishDefaultsRunOncePerDocument)
{
    OfficeState state = OfficeState::initial(QString());
    EXPECT_FALSE(state.preferences); // a fresh document is not migrated
    state.migrate();
    ASSERT_TRUE(state.preferences);
    EXPECT_EQ(state.preferences->englishDefaultsMigrated, true);
    EXPECT_EQ(state.preferences->displayName, QStringLiteral("You"));

    // After the step has run, the owner's own German texts stay.
    state.desks.first().role = germanRole;
    state.preferences->displayName = QStringLiteral("Du");
    state.migrate();
    EXPECT_EQ(state.desks.first().role, germanRole);
    EXPECT_EQ(state.preferences->displayName, QStringLiteral("Du"));
}

TEST(OfficeState, RecoveryStopsInterruptedWorkAndNeverQueuesIt)
{
    OfficeState state = fixtureDocument(QStringLiteral("document-interrupted.json"));
    const auto id = [](int n) { return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0'))); };

    EXPECT_EQ(state.interruptedLiaisonRoots(), (QList<QUuid>{id(120), id(127)}));
    state.recoverInterruptedJobs();
    EXPECT_EQ(state, fixtureDocument(QStringLiteral("document-recovered.json")));
    EXPECT_TRUE(state.interruptedLiaisonRoots().isEmpty()); // the marks are gone once recovered

    for (const Job& job : state.jobs)
        EXPECT_FALSE(isActive(job.status));
    EXPECT_EQ(state.job(id(122))->status, JobStatus::queued); // its root was never waiting for other offices
    EXPECT_EQ(state.job(id(123))->status, JobStatus::queued);
    EXPECT_FALSE(state.office(state.job(id(123))->officeID)->paused);
}

// The store keeps the document as read beside the one it loads, to tell whether loading changed
// it; a recovery that found nothing to stop must not copy every task of a long history for that.
TEST(OfficeState, RecoveryWithNothingInterruptedCopiesNoTask)
{
    OfficeState state = fixtureDocument(QStringLiteral("document-recovered.json"));
    const OfficeState asRead = state;
    state.recoverInterruptedJobs();
    EXPECT_EQ(state.jobs.constData(), asRead.jobs.constData());
    EXPECT_EQ(state, asRead);
}

} // namespace lnh
