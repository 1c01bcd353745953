#include "StoreFixture.h"
#include "model/Job.h"

namespace lnh {

using Activity = test::StoreTest;

TEST_F(Activity, TheFeedKeepsItsNewest800Entries)
{
    for (int i = 0; i < 801; ++i)
        store->record(office, OfficeActivity::Kind::hire, QString::number(i), QString());
    ASSERT_TRUE(store->state().activity);
    EXPECT_EQ(store->state().activity->size(), 800);
    EXPECT_EQ(store->state().activity->first().title, QStringLiteral("1"));
    EXPECT_FALSE(store->state().activity->first().read);
}

TEST_F(Activity, MarkingTheInboxReadTouchesOneOffice)
{
    store->markInboxRead(office); // no feed yet: nothing to write
    EXPECT_FALSE(store->state().activity);

    const QUuid other = newID();
    store->record(office, OfficeActivity::Kind::result, QStringLiteral("Mine"), QString());
    store->record(other, OfficeActivity::Kind::result, QStringLiteral("Theirs"), QString());
    QSignalSpy spy(store.get(), &OfficeStore::changed);
    store->markInboxRead(office);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store->state().activity->at(0).read, true);
    EXPECT_FALSE(store->state().activity->at(1).read);
    EXPECT_EQ(test::written(*store).activity->at(0).read, true); // written
}

TEST_F(Activity, PausingFlipsTheOfficeAndSchedules)
{
    int scheduled = 0;
    store->hooks.schedule = [&] { ++scheduled; };
    store->togglePause(newID());
    EXPECT_EQ(scheduled, 0);
    store->togglePause(office);
    EXPECT_TRUE(store->state().office(office)->paused);
    store->togglePause(office);
    EXPECT_FALSE(store->state().office(office)->paused);
    EXPECT_EQ(scheduled, 2);
}

TEST(ReviewPrompt, KeepsTheStartOfThePromptAndTheEndOfTheAnswer)
{
    Job job;
    job.prompt = QString(8000, u'p') + QString(1000, u'P');
    job.text = QString(1000, u'T') + QString(8000, u't');
    const QString prompt = OfficeStore::reviewPrompt(job);
    EXPECT_EQ(prompt,
              QStringLiteral("Review the implementation of the following task in the current project. Account for existing "
                             "changes and report findings with file references.\n\nOriginal task:\n")
                  + QString(8000, u'p') + QStringLiteral("\n\nImplementing agent’s report:\n") + QString(8000, u't'));
}

} // namespace lnh
