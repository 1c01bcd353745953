// The centre's outgoing team handoffs against a stand-in team server: preparing the saved record,
// posting it as team mail under its one receipt, reading the teammate's answer back and handing the
// answers of one director job to the store's real reply delivery, once; and the whole way between
// two computers of one team, the teammate's side answering through its own refresh loop.

#include "base/FunctionRef.h"
#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "fixtures/cloud/StandInConnection.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "model/Job.h"
#include "model/JsonMembers.h"
#include "platform/BootTimer.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "whatsapp/ExternalWorkflow.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::cloud_team_handoffs_test {
namespace {

using Server = test::StandInTeamServer;
using test::finish;

const QString approveFirst = u"Approve this teammate for outbound handoffs in Team & cloud. Supply a requestID up to 100 "
                             "bytes and a scoped prompt up to 16 KB."_s;
const QString reused = u"This requestID already refers to a different team handoff. Reuse the original request unchanged."_s;
const QString limit = u"This office has reached its pending team handoff limit."_s;
const QString notConfirmed = u"Delivery not confirmed; only this same receipt will be retried. "_s;
const QString mismatch = u"The team reply does not match this saved handoff."_s;
const QString revokedNote = u"This handoff was revoked before completion."_s;

// A company that is set up, signed in to a stand-in team as its owner Ada, whose local office may
// hand work to the teammates Ines and Omar (but not to the viewer Vera); its director runs a job.
class TeamHandoffTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        test::StoreTest::SetUp();
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        test::setUpCompany(*store);
        // Queued work stays queued: the consolidation job is looked at, not run.
        store->hooks.schedule = [] {};
        ASSERT_TRUE(test::saveStandInConnection(server, dir.path(), office, {}, [&](CloudOfficePreferences& p) {
            ines = server.addMember(u"Ines"_s, u"member"_s);
            omar = server.addMember(u"Omar"_s, u"admin"_s);
            server.addMember(u"Vera"_s, u"viewer"_s);
            p.allowedTeamRecipients = QMap<QString, QStringList>{{json::uuidText(office), {ines, omar}}};
            if (editConnection)
                editConnection(p);
        }));
        cloud::installCloudOfficeCenter(*store);
        center = cloud::cloudCenter(*store);
        ASSERT_NE(center, nullptr);
        ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
        origin = test::addJobTo(*store, director, office, JobStatus::running,
                                [](Job& job) { job.title = u"Compare the vendors"_s; });
    }
    void TearDown() override
    {
        server.release();
        Keychain::setShared(nullptr);
        test::StoreTest::TearDown();
    }

    Expected<TeamOfficeDispatch> prepare(const QString& reference, const QString& recipient,
                                         const QString& prompt = u"Check the Q3 figures."_s,
                                         std::optional<QUuid> job = std::nullopt,
                                         std::optional<QUuid> localOffice = std::nullopt)
    {
        return center->prepareTeamHandoff(localOffice.value_or(office), job.value_or(origin), reference, recipient,
                                          prompt);
    }
    // Prepares and submits, as the director's tool does; the saved record afterwards.
    TeamOfficeDispatch handOff(const QString& reference, const QString& recipient,
                               const QString& prompt = u"Check the Q3 figures."_s)
    {
        const Expected<TeamOfficeDispatch> prepared = prepare(reference, recipient, prompt);
        EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message().toStdString());
        if (!prepared)
            return {};
        submit(prepared->id);
        return *center->teamDispatch(prepared->id);
    }
    void submit(const QString& receipt) { EXPECT_TRUE(finish(center->submitTeamHandoff(receipt)).value); }
    void pass() { EXPECT_TRUE(finish(center->handoffs().reconcileTeamHandoffs()).value); }
    QList<TeamOfficeDispatch> saved() const
    {
        return center->preferences().outgoingTeam.value_or(QList<TeamOfficeDispatch>{});
    }
    TeamOfficeDispatch record(const QString& receipt) const { return center->teamDispatch(receipt).value_or(TeamOfficeDispatch{}); }
    // The teammate answers the mail on the server.
    void answer(const TeamOfficeDispatch& handoff, const QString& response, const QString& state = u"done"_s)
    {
        Server::Mail* mail = server.mailItem(handoff.mailID.value_or(QString()));
        ASSERT_NE(mail, nullptr) << handoff.id.toStdString();
        mail->state = state;
        mail->response = response;
    }
    QList<Job> reports() const
    {
        QList<Job> found;
        for (const Job& job : store->state().jobs)
            if (job.title.startsWith(u"Team replies · "_s))
                found.append(job);
        return found;
    }
    QList<QString> postedRequestIDs() const
    {
        QList<QString> ids;
        for (const Server::Received& request : server.receivedOn(u"v1/mail"_s))
            ids.append(Server::bodyOf(request)[u"requestID"_s].toString());
        return ids;
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    std::function<void(CloudOfficePreferences&)> editConnection;
    CloudOfficeCenter* center = nullptr;
    QString ines, omar;
    QUuid origin;
};

// ---- Preparing -------------------------------------------------------------------------------------------

TEST_F(TeamHandoffTest, TheSameRequestTwiceIsOneRecordAndADifferentOneIsRefused)
{
    const Expected<TeamOfficeDispatch> first = prepare(u"figures"_s, ines, u"  Check the Q3 figures.\n"_s);
    ASSERT_TRUE(first) << first.error().message().toStdString();
    EXPECT_EQ(first->id, json::uuidText(origin) + u":figures"_s);
    EXPECT_EQ(first->endpoint, server.address());
    EXPECT_EQ(first->memberID, server.members.first().id);
    EXPECT_EQ(first->localOfficeID, office);
    EXPECT_EQ(first->localJobID, origin);
    EXPECT_EQ(first->recipientID, ines);
    EXPECT_EQ(first->recipientName, u"Ines"_s);
    EXPECT_EQ(first->prompt, u"Check the Q3 figures."_s);
    EXPECT_EQ(first->state, u"submitting"_s);
    EXPECT_FALSE(first->mailID);
    EXPECT_FALSE(first->reportJobID);
    EXPECT_TRUE(first->response.isEmpty());
    EXPECT_TRUE(first->error.isEmpty());
    EXPECT_EQ(saved(), QList<TeamOfficeDispatch>{*first});
    // Saved in the file before anything is sent.
    const CloudDecoded<CloudOfficePreferences> file = CloudOfficePreferences::decode([&] {
        QFile f(center->file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->outgoingTeam, saved());
    EXPECT_TRUE(server.receivedOn(u"v1/mail"_s).isEmpty());

    const Expected<TeamOfficeDispatch> again = prepare(u"figures"_s, ines, u"\n\tCheck the Q3 figures.  "_s);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);

    // Another local office that may also hand off to Ines.
    const QUuid otherOffice = QUuid::createUuid();
    ASSERT_TRUE(center->grants().setTeamRecipientAllowed(true, otherOffice, ines));
    const struct {
        const char* what;
        QString recipient;
        QString prompt;
        QUuid localOffice;
        QString refusal;
    } refusals[] = {
        {"another prompt", ines, u"Check the Q4 figures."_s, office, reused},
        {"another approved recipient", omar, u"Check the Q3 figures."_s, office, reused},
        {"another approved office", ines, u"Check the Q3 figures."_s, otherOffice, reused},
        {"a recipient not approved", server.members.last().id, u"Check the Q3 figures."_s, office, approveFirst},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const Expected<TeamOfficeDispatch> refused =
            prepare(u"figures"_s, refusal.recipient, refusal.prompt, std::nullopt, refusal.localOffice);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), refusal.refusal);
    }
    EXPECT_EQ(saved().size(), 1);

    // Submitting it twice posts it once; preparing it once more returns the record as it is now.
    submit(first->id);
    submit(first->id);
    EXPECT_EQ(server.mail.size(), 1);
    EXPECT_EQ(postedRequestIDs(), QList<QString>{first->id});
    const Expected<TeamOfficeDispatch> sent = prepare(u"figures"_s, ines);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->state, u"pending"_s);
    EXPECT_EQ(sent->mailID, server.mail.first().id);
}

TEST_F(TeamHandoffTest, ReferenceAndPromptLimitsCountUtf8Bytes)
{
    const struct {
        const char* what;
        QString reference;
        QString prompt;
        bool accepted;
    } cases[] = {
        {"a reference of 100 bytes", QString(100, u'r'), u"Go."_s, true},
        {"a reference of 101 bytes", QString(101, u'r'), u"Go."_s, false},
        {"33 three-byte characters", QString(33, u'€'), u"Go."_s, true},
        {"34 three-byte characters", QString(34, u'€'), u"Go."_s, false},
        {"an empty reference", QString(), u"Go."_s, false},
        {"a reference of spaces, taken as passed", u"  "_s, u"Go."_s, true},
        {"a prompt of 16,000 bytes after trimming", u"p1"_s, u"\n "_s + QString(8000, u'é') + u"\t\n"_s, true},
        {"a prompt of 16,001 bytes", u"p2"_s, QString(8000, u'é') + u"x"_s, false},
        {"a prompt of only spaces", u"p3"_s, u" \n\t "_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Expected<TeamOfficeDispatch> prepared = prepare(c.reference, ines, c.prompt);
        EXPECT_EQ(bool(prepared), c.accepted);
        if (!prepared)
            EXPECT_EQ(prepared.error().message(), approveFirst);
        else
            EXPECT_EQ(prepared->requestID(), c.reference);
    }
    EXPECT_EQ(saved().size(), 4);
    EXPECT_TRUE(server.receivedOn(u"v1/mail"_s).isEmpty()) << "preparing sends nothing";
}

TEST_F(TeamHandoffTest, AJobHasAtMostTwelveHandoffsEvenWhenTheyAreAnswered)
{
    QList<TeamOfficeDispatch> twelve;
    for (int n = 0; n < 12; ++n)
        twelve.append(handOff(u"part-%1"_s.arg(n), n % 2 ? omar : ines));
    for (const TeamOfficeDispatch& handoff : twelve)
        answer(handoff, u"Done."_s);
    pass();
    for (const TeamOfficeDispatch& handoff : saved())
        EXPECT_EQ(handoff.state, u"done"_s);

    const Expected<TeamOfficeDispatch> thirteenth = prepare(u"part-12"_s, ines);
    ASSERT_FALSE(thirteenth);
    EXPECT_EQ(thirteenth.error().message(), limit);
    EXPECT_TRUE(prepare(u"part-0"_s, ines)) << "a repeat of one of the twelve is still answered";
    EXPECT_TRUE(prepare(u"part-0"_s, ines, u"Go."_s, QUuid::createUuid())) << "another job has its own twelve";
}

TEST_F(TeamHandoffTest, AHundredOpenHandoffsAcrossOfficesStopEveryFurtherOne)
{
    // Three more local offices that may hand off to Ines; 100 open handoffs over nine jobs, the
    // first of them the director's running job.
    QList<QUuid> offices{office};
    for (int n = 0; n < 3; ++n) {
        offices.append(QUuid::createUuid());
        ASSERT_TRUE(center->grants().setTeamRecipientAllowed(true, offices.last(), ines));
    }
    QList<QUuid> jobs{origin};
    while (jobs.size() < 9)
        jobs.append(QUuid::createUuid());
    for (int n = 0; n < 100; ++n) {
        const Expected<TeamOfficeDispatch> prepared =
            prepare(u"h%1"_s.arg(n), ines, u"Go."_s, jobs[n / 12], offices[(n / 12) % 4]);
        ASSERT_TRUE(prepared) << n << prepared.error().message().toStdString();
    }

    const Expected<TeamOfficeDispatch> refused = prepare(u"one more"_s, ines, u"Go."_s, QUuid::createUuid());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), limit);

    // Once one of them is answered, there is room for one more.
    const TeamOfficeDispatch first = saved().first();
    submit(first.id);
    answer(record(first.id), u"Done."_s);
    pass();
    EXPECT_EQ(record(first.id).state, u"done"_s);
    EXPECT_EQ(server.mail.size(), 12) << "only the running job's handoffs may be sent";
    EXPECT_TRUE(prepare(u"one more"_s, ines, u"Go."_s, QUuid::createUuid()));
    EXPECT_FALSE(prepare(u"and another"_s, ines, u"Go."_s, QUuid::createUuid()));
}

// ---- Submitting and reading back ---------------------------------------------------------------------------

TEST_F(TeamHandoffTest, AFailedPostIsResentUnderItsOwnReceiptOnly)
{
    const QString longReason = QString(40, u'x') + QString(560, u'y');
    server.script("POST", u"v1/mail"_s, Server::error(503, u"The mailroom is closed."_s));
    server.script("POST", u"v1/mail"_s, Server::error(503, longReason));
    const TeamOfficeDispatch failed = handOff(u"figures"_s, ines);
    EXPECT_EQ(failed.state, u"submitting"_s);
    EXPECT_FALSE(failed.mailID);
    EXPECT_EQ(failed.error, notConfirmed + u"The mailroom is closed."_s);
    EXPECT_EQ(notConfirmed.size(), 64);

    pass();
    EXPECT_EQ(record(failed.id).error, notConfirmed + longReason.left(500)) << "the note keeps 500 characters of the reason";
    EXPECT_TRUE(server.mail.isEmpty());

    pass();
    const TeamOfficeDispatch sent = record(failed.id);
    EXPECT_EQ(sent.state, u"pending"_s);
    ASSERT_EQ(server.mail.size(), 1);
    EXPECT_EQ(sent.mailID, server.mail.first().id);
    EXPECT_TRUE(sent.error.isEmpty()) << "a confirmed post clears the note";
    EXPECT_EQ(postedRequestIDs(), QList<QString>(3, failed.id));
    for (const Server::Received& post : server.receivedOn(u"v1/mail"_s))
        EXPECT_EQ(Server::bodyOf(post),
                  (QJsonObject{{u"targetID"_s, ines}, {u"prompt"_s, u"Check the Q3 figures."_s}, {u"requestID"_s, failed.id}}));

    // A post answered with a copy that is not this handoff's is not confirmed either.
    server.script("POST", u"v1/mail"_s,
                  Server::json(Server::toJson(Server::Mail{u"mail-x"_s, server.members.first().id, ines,
                                                           u"Check the Q3 figures."_s, u"failed"_s})));
    const TeamOfficeDispatch rejected = handOff(u"other"_s, ines);
    EXPECT_EQ(rejected.state, u"submitting"_s);
    EXPECT_FALSE(rejected.mailID);
    EXPECT_EQ(rejected.error, notConfirmed + mismatch);
}

TEST_F(TeamHandoffTest, TheServersCopyMustMatchTheSavedHandoff)
{
    const TeamOfficeDispatch handoff = handOff(u"figures"_s, ines);
    ASSERT_TRUE(handoff.mailID);
    const CloudTeamMail copy{*handoff.mailID, server.members.first().id, ines, u"Check the Q3 figures."_s, u"pending"_s,
                             QString(), 0};
    const auto with = [&](FunctionRef<void(CloudTeamMail&)> edit) {
        CloudTeamMail changed = copy;
        edit(changed);
        return changed;
    };
    const struct {
        const char* what;
        CloudTeamMail mail;
        QString receipt;
    } refused[] = {
        {"a state of its own", with([](CloudTeamMail& m) { m.state = u"failed"_s; }), handoff.id},
        {"another sender", with([&](CloudTeamMail& m) { m.senderID = omar; }), handoff.id},
        {"another target", with([&](CloudTeamMail& m) { m.targetID = omar; }), handoff.id},
        {"another prompt", with([](CloudTeamMail& m) { m.prompt = u"Check the Q4 figures."_s; }), handoff.id},
        {"another mail", with([](CloudTeamMail& m) { m.id = u"mail-elsewhere"_s; }), handoff.id},
        {"an unknown receipt", copy, handoff.id + u"-not"_s},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const auto accepted = center->handoffs().acceptTeamReply(c.mail, c.receipt);
        ASSERT_FALSE(accepted);
        EXPECT_EQ(accepted.error().localizedDescription(), mismatch);
        EXPECT_EQ(record(handoff.id), handoff);
    }

    // Line breaks around the prompt are the server's; the answer is kept as it came.
    ASSERT_TRUE(center->handoffs().acceptTeamReply(
        with([](CloudTeamMail& m) {
            m.prompt = u"\n\nCheck the Q3 figures.\n"_s;
            m.state = u"done"_s;
            m.response = u"  Q3 is fine.\n"_s;
        }),
        handoff.id));
    EXPECT_EQ(record(handoff.id).state, u"done"_s);
    EXPECT_EQ(record(handoff.id).response, u"  Q3 is fine.\n"_s);

    // An answer is final: a late pending copy of the same mail takes nothing back.
    ASSERT_TRUE(center->handoffs().acceptTeamReply(copy, handoff.id));
    EXPECT_EQ(record(handoff.id).state, u"done"_s);
    EXPECT_EQ(record(handoff.id).response, u"  Q3 is fine.\n"_s);
}

TEST_F(TeamHandoffTest, ARevokedMailIsResolvedWithItsSentence)
{
    const TeamOfficeDispatch handoff = handOff(u"figures"_s, ines);
    answer(handoff, QString(), u"revoked"_s);
    pass();
    const TeamOfficeDispatch revoked = record(handoff.id);
    EXPECT_EQ(revoked.state, u"revoked"_s);
    EXPECT_EQ(revoked.error, revokedNote);
    EXPECT_TRUE(center->hasOutstandingTeamHandoffs({origin})) << "resolved, but not yet handed to the director";

    // Resolved: never read again, and consolidated once the director's job is over.
    store->editTaskStampingCompletion(origin, [](Job& job) { job.status = JobStatus::done; });
    const qsizetype reads = server.receivedOn(u"v1/mail/"_s + *handoff.mailID).size();
    pass();
    EXPECT_EQ(server.receivedOn(u"v1/mail/"_s + *handoff.mailID).size(), reads);
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports().first().prompt.contains(u"Teammate Ines · revoked"_s));
    EXPECT_FALSE(center->hasOutstandingTeamHandoffs({origin}));
}

// ---- Consolidation -------------------------------------------------------------------------------------------

TEST_F(TeamHandoffTest, ThreeHandoffsOfOneJobComeBackAsOneJobOfTheDirector)
{
    const TeamOfficeDispatch a = handOff(u"a"_s, ines, u"Price of vendor A."_s);
    const TeamOfficeDispatch b = handOff(u"b"_s, omar, u"Price of vendor B."_s);
    const TeamOfficeDispatch c = handOff(u"c"_s, ines, u"Delivery times."_s);
    EXPECT_FALSE(center->hasOutstandingTeamHandoffs({}));
    EXPECT_FALSE(center->hasOutstandingTeamHandoffs({QUuid::createUuid()}));
    EXPECT_TRUE(center->hasOutstandingTeamHandoffs({origin}));

    answer(a, u"A costs 10."_s);
    answer(b, u"B costs 12."_s);
    store->editTaskStampingCompletion(origin, [](Job& job) { job.status = JobStatus::done; });
    pass();
    EXPECT_EQ(record(a.id).state, u"done"_s);
    EXPECT_EQ(record(b.id).response, u"B costs 12."_s);
    EXPECT_EQ(record(c.id).state, u"pending"_s);
    EXPECT_TRUE(reports().isEmpty()) << "one handoff is still open";

    // All answered while the director's job runs again: offered on every pass, made when it is over.
    answer(c, u"Both in a week."_s);
    store->editTaskStampingCompletion(origin, [](Job& job) { job.status = JobStatus::running; });
    pass();
    pass();
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_TRUE(center->hasOutstandingTeamHandoffs({origin}));

    store->editTaskStampingCompletion(origin, [](Job& job) { job.status = JobStatus::done; });
    pass();
    ASSERT_EQ(reports().size(), 1);
    const Job report = reports().first();
    EXPECT_EQ(report.title, u"Team replies · Compare the vendors"_s);
    EXPECT_EQ(report.parentID, origin);
    EXPECT_EQ(report.deskID, director);
    EXPECT_EQ(report.status, JobStatus::queued);
    const QString prompt = report.prompt;
    EXPECT_LT(prompt.indexOf(u"A costs 10."_s), prompt.indexOf(u"B costs 12."_s)) << "in the order they were made";
    EXPECT_LT(prompt.indexOf(u"B costs 12."_s), prompt.indexOf(u"Both in a week."_s));
    for (const TeamOfficeDispatch& handoff : saved())
        EXPECT_EQ(handoff.reportJobID, report.id) << handoff.id.toStdString();
    EXPECT_FALSE(center->hasOutstandingTeamHandoffs({origin}));

    const qsizetype requests = server.received().size();
    pass();
    EXPECT_EQ(reports().size(), 1);
    EXPECT_EQ(server.received().size(), requests) << "a consolidated job needs nothing more from the server";
}

// ---- What belongs to this connection ---------------------------------------------------------------------------

TEST_F(TeamHandoffTest, AWithdrawnApprovalPausesTheTeammatesHandoffs)
{
    const TeamOfficeDispatch sent = handOff(u"sent"_s, ines);
    server.script("POST", u"v1/mail"_s, Server::error(503, u"Busy."_s));
    const TeamOfficeDispatch unsent = handOff(u"unsent"_s, ines);
    const TeamOfficeDispatch other = handOff(u"other"_s, omar);
    answer(sent, u"Fine."_s);
    answer(other, u"Also fine."_s);
    store->editTaskStampingCompletion(origin, [](Job& job) { job.status = JobStatus::done; });

    ASSERT_TRUE(center->grants().setTeamRecipientAllowed(false, office, ines));
    const qsizetype posts = server.receivedOn(u"v1/mail"_s).size();
    pass();
    pass();
    EXPECT_EQ(record(sent.id), sent) << "not read";
    EXPECT_EQ(record(unsent.id), unsent) << "not posted";
    EXPECT_TRUE(server.receivedOn(u"v1/mail/"_s + *sent.mailID).isEmpty());
    EXPECT_EQ(server.receivedOn(u"v1/mail"_s).size(), posts);
    EXPECT_EQ(record(other.id).state, u"done"_s) << "Omar's handoff goes on";
    EXPECT_TRUE(reports().isEmpty()) << "nor is the job consolidated without Ines's handoffs";
    submit(unsent.id);
    EXPECT_EQ(server.receivedOn(u"v1/mail"_s).size(), posts);

    ASSERT_TRUE(center->grants().setTeamRecipientAllowed(true, office, ines));
    pass();
    EXPECT_EQ(record(sent.id).state, u"done"_s);
    EXPECT_EQ(record(unsent.id).state, u"pending"_s);
    EXPECT_EQ(record(unsent.id).id, unsent.id);
    EXPECT_TRUE(reports().isEmpty());
    answer(record(unsent.id), u"Now done."_s);
    pass();
    EXPECT_EQ(reports().size(), 1);
}

// Handoffs saved under other connections, each of a finished job of this office's director: one
// of another server with a mail, one of another member never sent, one of that member answered.
class ForeignHandoffTest : public TeamHandoffTest {
protected:
    void SetUp() override
    {
        editConnection = [this](CloudOfficePreferences& preferences) {
            others = {foreign(u"server"_s, u"https://other.example"_s, server.members.first().id, u"pending"_s, u"mail-9"_s),
                      foreign(u"member"_s, server.address(), u"member-someone"_s, u"submitting"_s, std::nullopt),
                      foreign(u"answered"_s, server.address(), u"member-someone"_s, u"done"_s, u"mail-8"_s)};
            preferences.outgoingTeam = others;
        };
        TeamHandoffTest::SetUp();
        test::addJobTo(*store, director, office, JobStatus::done, [&](Job& job) { job.id = finished; });
    }

    TeamOfficeDispatch foreign(const QString& reference, const QString& endpoint, const QString& member,
                               const QString& state, std::optional<QString> mailID) const
    {
        TeamOfficeDispatch handoff;
        handoff.id = TeamOfficeDispatch::receiptID(finished, reference);
        handoff.endpoint = endpoint;
        handoff.memberID = member;
        handoff.localOfficeID = office;
        handoff.localJobID = finished;
        handoff.recipientID = ines;
        handoff.recipientName = u"Ines"_s;
        handoff.prompt = u"Go."_s;
        handoff.mailID = std::move(mailID);
        handoff.state = state;
        handoff.response = state == u"done"_s ? u"Done elsewhere."_s : QString();
        return handoff;
    }

    const QUuid finished = QUuid::createUuid();
    QList<TeamOfficeDispatch> others;
};

TEST_F(ForeignHandoffTest, AreNeitherSentReadAcceptedNorConsolidated)
{
    ASSERT_EQ(saved(), others);
    const qsizetype requests = server.received().size();
    pass();
    submit(others[1].id);
    EXPECT_EQ(server.received().size(), requests);
    EXPECT_EQ(saved(), others);
    EXPECT_TRUE(reports().isEmpty());
    const auto accepted = center->handoffs().acceptTeamReply(
        CloudTeamMail{u"mail-9"_s, server.members.first().id, ines, u"Go."_s, u"done"_s, u"Done."_s, 0}, others[0].id);
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().localizedDescription(), mismatch);
    EXPECT_EQ(saved(), others);
    EXPECT_TRUE(center->hasOutstandingTeamHandoffs({finished})) << "outstanding still, for the store to wait on";

    // A handoff of this connection beside them goes its way.
    const TeamOfficeDispatch own = handOff(u"own"_s, ines);
    EXPECT_EQ(own.state, u"pending"_s);
    EXPECT_EQ(saved().mid(0, 3), others);
}

TEST_F(TeamHandoffTest, AReadFromAnEndedConnectionStoresNothingAndOnePassRunsAtATime)
{
    const TeamOfficeDispatch handoff = handOff(u"figures"_s, ines);
    answer(handoff, u"Fine."_s);
    const QString path = u"v1/mail/"_s + *handoff.mailID;

    server.hold("GET", path);
    const auto running = test::begin(center->handoffs().reconcileTeamHandoffs());
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));
    EXPECT_TRUE(finish(center->handoffs().reconcileTeamHandoffs()).value);
    EXPECT_EQ(server.receivedOn(path).size(), 1) << "a second pass does not start while one runs";

    center->stop(); // a new connection period
    server.release();
    ASSERT_TRUE(test::waitFor(running));
    EXPECT_EQ(record(handoff.id), handoff);

    pass();
    EXPECT_EQ(server.receivedOn(path).size(), 2) << "the ended pass let the next one run";
    EXPECT_EQ(record(handoff.id).state, u"done"_s);
}

TEST_F(TeamHandoffTest, AFailedReadBecomesTheIssueAndTheRecordIsReadAgain)
{
    const TeamOfficeDispatch handoff = handOff(u"figures"_s, ines);
    answer(handoff, u"Fine."_s);
    const QString path = u"v1/mail/"_s + *handoff.mailID;
    Server::Mail elsewhere = *server.mailItem(*handoff.mailID);
    elsewhere.targetID = omar;
    const struct {
        const char* what;
        Server::Reply reply;
        QString issue;
    } failures[] = {
        {"the server's refusal", Server::error(500, u"The mail store is down."_s), u"The mail store is down."_s},
        {"a page that is not the server's", Server::htmlPage(), u"Cloud request failed (HTTP 500)."_s},
        {"a copy of another handoff", Server::json(Server::toJson(elsewhere)), mismatch},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        server.script("GET", path, failure.reply);
        pass();
        EXPECT_EQ(center->issue(), failure.issue);
        EXPECT_EQ(record(handoff.id), handoff);
    }
    pass();
    EXPECT_EQ(record(handoff.id).state, u"done"_s);
    EXPECT_EQ(record(handoff.id).response, u"Fine."_s);
}

// ---- Two computers of one team ---------------------------------------------------------------------------------

// Two companies on two computers, each signed in to the same stand-in team: Ada's, whose office may
// hand work to Bea, and Bea's, whose office takes Ada's mail without asking. Both run the centre's
// own refresh loop, whose passes the test starts.
class TwoComputersTest : public ::testing::Test {
protected:
    struct Computer {
        std::unique_ptr<OfficeStore> store;
        CloudOfficeCenter* center = nullptr;
        QUuid office;
        QUuid director;
    };

    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        ada = open(u"ada"_s);
        bea = open(u"bea"_s);
        ASSERT_TRUE(test::saveStandInConnection(server, dir.path() + u"/ada"_s, ada.office, {}));
        adaID = server.members.first().id;
        beaID = server.addMember(u"Bea"_s, u"member"_s);
        ASSERT_TRUE(test::saveConnection(dir.path() + u"/bea"_s, test::signedInPreferences(server, beaID),
                                         server.signIn(beaID)));

        for (Computer* computer : {&ada, &bea}) {
            cloud::installCloudOfficeCenter(*computer->store, {}, [](OfficeStore& owner, const QUuid& job) {
                return whatsapp::externalWorkflowResult(owner, job);
            });
            computer->center = cloud::cloudCenter(*computer->store);
            ASSERT_NE(computer->center, nullptr);
            ASSERT_TRUE(finish(computer->center->refresh()).value.value_or(false));
        }
        ASSERT_TRUE(ada.center->grants().setTeamRecipientAllowed(true, ada.office, beaID));
        ASSERT_TRUE(bea.center->grants().setAutomaticSender(true, bea.office, adaID));
    }
    void TearDown() override
    {
        server.release();
        for (Computer* computer : {&ada, &bea}) {
            if (computer->center)
                computer->center->stop();
            computer->store.reset();
        }
        Keychain::setShared(nullptr);
    }

    Computer open(const QString& name)
    {
        Computer computer;
        computer.store = std::make_unique<OfficeStore>(dir.path() + u"/"_s + name + u"/office.json"_s);
        computer.store->hooks.refreshProviders = [] {};
        // Queued work stays queued: the test finishes the jobs it means to.
        computer.store->hooks.schedule = [] {};
        test::setUpCompany(*computer.store);
        computer.office = computer.store->state().offices.first().id;
        computer.director = computer.store->state().desks.first().id;
        return computer;
    }

    // One pass of both loops, each from its start to its end.
    void bothPass()
    {
        if (ada.center->polling()) {
            ASSERT_EQ(timers.fire(CloudOfficeCenter::refreshInterval), 2);
        } else {
            ada.center->start();
            bea.center->start();
        }
        ASSERT_TRUE(test::waitUntil(
            [&] { return timers.armed().count(std::chrono::milliseconds(CloudOfficeCenter::refreshInterval)) == 2; },
            test::kGenerousWaitMs));
    }

    static QList<Job> jobsTitled(const Computer& computer, const QString& start)
    {
        QList<Job> found;
        for (const Job& job : computer.store->state().jobs)
            if (job.title.startsWith(start))
                found.append(job);
        return found;
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ManualBootTimers timers;
    Server server;
    Computer ada, bea;
    QString adaID, beaID;
};

TEST_F(TwoComputersTest, ADirectorsHandoffIsAnsweredByTheTeammatesDirectorAndComesBackOnce)
{
    const QUuid origin = test::addJobTo(*ada.store, ada.director, ada.office, JobStatus::running,
                                        [](Job& job) { job.title = u"Compare the vendors"_s; });
    const Expected<TeamOfficeDispatch> prepared =
        ada.center->prepareTeamHandoff(ada.office, origin, u"figures"_s, beaID, u"Check the Q3 figures."_s);
    ASSERT_TRUE(prepared) << prepared.error().message().toStdString();
    ASSERT_TRUE(finish(ada.center->submitTeamHandoff(prepared->id)).value);
    ASSERT_EQ(server.mail.size(), 1);

    // Bea's computer gives it to her director, once, however often its loop comes by.
    bothPass();
    bothPass();
    const QList<Job> handed = jobsTitled(bea, u"Team handoff · "_s);
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.first().title, u"Team handoff · Ada"_s);
    EXPECT_EQ(handed.first().deskID, bea.director);
    EXPECT_TRUE(handed.first().prompt.endsWith(u"Check the Q3 figures."_s));
    EXPECT_EQ(server.mail.first().state, u"pending"_s);

    // Both directors finish; Bea's answers, Ada's gets the answer as one job.
    bea.store->editTaskStampingCompletion(handed.first().id, [](Job& job) {
        job.status = JobStatus::done;
        job.text = u"Q3 figures check out."_s;
    });
    ada.store->editTaskStampingCompletion(origin, [](Job& job) { job.status = JobStatus::done; });
    bothPass();
    EXPECT_EQ(server.mail.first().state, u"done"_s);
    bothPass();
    bothPass();

    const QList<Job> reports = jobsTitled(ada, u"Team replies · "_s);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().title, u"Team replies · Compare the vendors"_s);
    EXPECT_EQ(reports.first().parentID, origin);
    EXPECT_EQ(reports.first().deskID, ada.director);
    EXPECT_TRUE(reports.first().prompt.contains(u"Teammate Bea · done"_s));
    EXPECT_TRUE(reports.first().prompt.contains(u"Q3 figures check out."_s));
    const TeamOfficeDispatch answered = *ada.center->teamDispatch(prepared->id);
    EXPECT_EQ(answered.state, u"done"_s);
    EXPECT_EQ(answered.reportJobID, reports.first().id);
    EXPECT_FALSE(ada.center->hasOutstandingTeamHandoffs({origin}));
    EXPECT_EQ(jobsTitled(bea, u"Team handoff · "_s).size(), 1);
    EXPECT_TRUE(jobsTitled(bea, u"Team replies · "_s).isEmpty());
    EXPECT_EQ(server.mail.size(), 1);
}

} // namespace
} // namespace lnh::cloud_team_handoffs_test
