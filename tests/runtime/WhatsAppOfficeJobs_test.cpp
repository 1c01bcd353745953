#include "base/FunctionRef.h"
#include "model/Job.h"
#include "runtime/WhatsAppOfficeJobs.h"

#include "store/StoreFixture.h"
#include "support/Tasks.h"

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

class WhatsAppOfficeJobsTest : public test::StoreTest {
protected:
    static inline const QString noDirector =
        u"This messaging connection no longer has a configured local managing director."_s;
    static inline const QString otherAgent = u"This message already belongs to another agent."_s;
    static inline const QString taskGone = u"The incoming message’s task is no longer available."_s;

    WhatsAppOfficeJobsTest()
    {
        test::setUpCompany(*store);
        test::awaited(store->saveNow());
    }

    // The sentence of the channel error `action` throws, or none.
    static std::optional<QString> refusal(FunctionRef<void()> action)
    {
        try {
            action();
        } catch (const WhatsAppSetupError& error) {
            return error.errorDescription();
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(WhatsAppOfficeJobsTest, AMessageBecomesAHeldJobThatIsReleasedAndAnswers)
{
    const std::shared_ptr<WhatsAppOfficeJobs> jobs = runtime::whatsAppOfficeJobs(*store).lock();
    ASSERT_TRUE(jobs);
    EXPECT_EQ(runtime::whatsAppOfficeJobs(*store).lock(), jobs);

    EXPECT_TRUE(jobs->isCurrentDirector(office, director));
    EXPECT_FALSE(jobs->isCurrentDirector(office, worker));

    const QString key = u"whatsapp:lnh-r:m1"_s;
    const QUuid id = test::awaited(jobs->prepareHeldExternalJob(key, director, u"WhatsApp · Plan"_s, u"Plan the week"_s));
    EXPECT_EQ(job(id).externalDeliveryHeld, true);
    EXPECT_EQ(test::awaited(jobs->prepareHeldExternalJob(key, director, u"WhatsApp · Plan"_s, u"Plan the week"_s)), id);
    EXPECT_FALSE(jobs->externalWorkflowResult(id));

    test::awaited(jobs->releaseHeldExternalJob(id));
    EXPECT_EQ(job(id).externalDeliveryHeld, false);
    test::awaited(jobs->releaseHeldExternalJob(id));

    store->editTaskStampingCompletion(id, [](Job& job) {
        job.status = JobStatus::done;
        job.text = u" Planned. "_s;
    });
    EXPECT_EQ(jobs->externalWorkflowResult(id), (WhatsAppExternalResult{WhatsAppExternalOutcome::done, u"Planned."_s}));
}

TEST_F(WhatsAppOfficeJobsTest, TheOfficesRefusalsReachTheChannelWithTheirSentences)
{
    const std::shared_ptr<WhatsAppOfficeJobs> jobs = runtime::whatsAppOfficeJobs(*store).lock();
    const QString key = u"whatsapp:lnh-r:m1"_s;
    test::awaited(jobs->prepareHeldExternalJob(key, director, u"Title"_s, u"Prompt"_s));

    Desk other = OfficeState::coordinator(office);
    store->editState([&](OfficeState& state) { state.desks.append(other); });
    EXPECT_EQ(refusal([&] { test::awaited(jobs->prepareHeldExternalJob(key, other.id, u"Title"_s, u"Prompt"_s)); }), otherAgent);
    EXPECT_EQ(refusal([&] { test::awaited(jobs->prepareHeldExternalJob(u"whatsapp:x"_s, worker, u"Title"_s, u"Prompt"_s)); }), noDirector);
    EXPECT_EQ(refusal([&] { test::awaited(jobs->releaseHeldExternalJob(QUuid::createUuid())); }), taskGone);
}

TEST_F(WhatsAppOfficeJobsTest, TheOfficeSideGoesWithTheStore)
{
    const std::weak_ptr<WhatsAppOfficeJobs> weak = runtime::whatsAppOfficeJobs(*store);
    runtime::OfficeWhatsAppJobs detached(*store);
    const QUuid id = test::awaited(detached.prepareHeldExternalJob(u"whatsapp:lnh-r:m1"_s, director, u"Title"_s, u"Prompt"_s));

    store.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(detached.isCurrentDirector(office, director));
    EXPECT_EQ(refusal([&] { test::awaited(detached.prepareHeldExternalJob(u"whatsapp:lnh-r:m2"_s, director, u"T"_s, u"P"_s)); }),
              noDirector);
    EXPECT_EQ(refusal([&] { test::awaited(detached.releaseHeldExternalJob(id)); }), taskGone);
    EXPECT_FALSE(detached.externalWorkflowResult(id));
}

} // namespace lnh
