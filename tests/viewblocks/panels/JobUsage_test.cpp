#include "viewblocks/panels/JobUsage.h"

#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

RunTokenUsage usage(qint64 input, qint64 cached, qint64 output, std::optional<qint64> context = std::nullopt,
                    std::optional<qint64> window = std::nullopt)
{
    RunTokenUsage usage;
    usage.input = input;
    usage.cachedInput = cached;
    usage.output = output;
    usage.contextTokens = context;
    usage.contextWindow = window;
    return usage;
}

TEST(JobUsage, UncachedTokensNeverCountMoreCacheThanInput)
{
    const struct {
        RunTokenUsage usage;
        qint64 uncached;
    } cases[] = {
        {usage(1000, 1200, 50), 50},
        {usage(1000, 200, 50), 850},
        {usage(1000, 1000, 0), 0},
        {usage(0, 0, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage.input);
        EXPECT_EQ(inspector::uncachedTokens(c.usage), c.uncached);
    }
}

TEST(JobUsage, TheContextShareIsClampedAndRoundedDown)
{
    using Share = std::optional<inspector::ContextShare>;
    const struct {
        const char* name;
        RunTokenUsage usage;
        Share share;
    } cases[] = {
        {"a fifth", usage(0, 0, 0, 45123, 200000), inspector::ContextShare{0.225615, 22}},
        {"the warning share", usage(0, 0, 0, 160000, 200000), inspector::ContextShare{0.8, 80}},
        {"a hair below full", usage(0, 0, 0, 199999, 200000), inspector::ContextShare{0.999995, 99}},
        {"more than the window", usage(0, 0, 0, 250000, 200000), inspector::ContextShare{1.0, 100}},
        // 0.29 × 100 is 28.999… in binary floating point.
        {"an exact percent", usage(0, 0, 0, 29000, 100000), inspector::ContextShare{0.29, 29}},
        {"no window", usage(0, 0, 0, 500, 0), std::nullopt},
        {"no context size", usage(0, 0, 0, std::nullopt, 200000), std::nullopt},
        {"no window size", usage(0, 0, 0, 500, std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Share share = inspector::contextShare(c.usage);
        ASSERT_EQ(share.has_value(), c.share.has_value());
        if (share) {
            EXPECT_DOUBLE_EQ(share->fraction, c.share->fraction);
            EXPECT_EQ(share->percent, c.share->percent);
        }
    }
}

TEST(JobUsage, TheBarWarnsFromFourFifthsOn)
{
    ContextShareBar bar;
    bar.setFraction(0.79);
    EXPECT_EQ(bar.tint(), OfficeColors::mint());
    bar.setFraction(0.8);
    EXPECT_EQ(bar.tint(), OfficeColors::orange());
    bar.setFraction(1.4);
    EXPECT_EQ(bar.fraction(), 1.0);
}

// The usage card of a task, in the British English the office window sets.
class JobUsageCard : public test::StoreTest {
protected:
    JobUsageCard() : previousLocale(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    ~JobUsageCard() override { QLocale::setDefault(previousLocale); }

    QString text(const JobUsageView& view, const QString& name) const
    {
        if (auto* label = view.findChild<QLabel*>(name))
            return label->text();
        if (auto* label = view.findChild<SpacedLabel*>(name))
            return label->text();
        ADD_FAILURE() << name.toStdString();
        return {};
    }
    JobUsageView& show(const Job& job) { return *new JobUsageView(*store, job, &sheet); }
    bool shown(const JobUsageView& view, const QString& name) const
    {
        return view.findChild<QWidget*>(name)->isVisibleTo(&view);
    }

    QLocale previousLocale;
    QWidget sheet;
};

TEST_F(JobUsageCard, ShowsTheCountsOfTheRunWithGrouping)
{
    Job job;
    job.tokenUsage = usage(12500, 4000, 1230, 45123, 200000);
    JobUsageView& view = show(job);
    EXPECT_EQ(text(view, u"usageUncached"_s), u"9,730 uncached tokens"_s);
    EXPECT_EQ(text(view, u"usageInput"_s), u"Input 12,500"_s);
    EXPECT_EQ(text(view, u"usageCached"_s), u"Cached 4,000"_s);
    EXPECT_EQ(text(view, u"usageOutput"_s), u"Output 1,230"_s);
    ASSERT_TRUE(shown(view, u"usageContext"_s));
    EXPECT_EQ(text(view, u"usageContextText"_s), u"22% · 45,123 / 200,000"_s);
    EXPECT_EQ(view.findChild<ContextShareBar*>()->tint(), OfficeColors::mint());
    EXPECT_FALSE(shown(view, u"usagePreservation"_s));
    EXPECT_EQ(text(view, u"usageNote"_s), u"Reported by the provider for this run. Subscription limits are shown "
                                          u"separately; tokens are not an extra subscription charge."_s);

    // A window of 0 hides the context block; a full one warns.
    job.tokenUsage = usage(10, 0, 0, 500, 0);
    view.refresh(job);
    EXPECT_FALSE(shown(view, u"usageContext"_s));
    job.tokenUsage = usage(10, 0, 0, 250000, 200000);
    view.refresh(job);
    EXPECT_EQ(text(view, u"usageContextText"_s), u"100% · 250,000 / 200,000"_s);
    EXPECT_EQ(view.findChild<ContextShareBar*>()->fraction(), 1.0);
    EXPECT_EQ(view.findChild<ContextShareBar*>()->tint(), OfficeColors::orange());
}

TEST_F(JobUsageCard, ThePreservationSentenceCountsThePreservationsOwnUsage)
{
    Job job;
    job.tokenUsage = usage(90000, 10000, 5000);
    job.contextPreparationUsage = usage(3000, 3500, 1200);
    JobUsageView& view = show(job);
    ASSERT_TRUE(shown(view, u"usagePreservation"_s));
    EXPECT_EQ(text(view, u"usagePreservation"_s),
              u"Includes 1,200 uncached tokens for one-time conversation preservation. The context below is the "
              u"current conversation after optimization. The continuity note is saved under Activity."_s);
    EXPECT_EQ(text(view, u"usageUncached"_s), u"85,000 uncached tokens"_s);

    job.contextPreparationUsage.reset();
    view.refresh(job);
    EXPECT_FALSE(shown(view, u"usagePreservation"_s));
}

TEST_F(JobUsageCard, ATaskWithoutUsageShowsNoCard)
{
    Job job;
    JobUsageView& view = show(job);
    EXPECT_FALSE(view.isVisibleTo(&sheet));
    job.tokenUsage = usage(1, 0, 1);
    view.refresh(job);
    EXPECT_TRUE(view.isVisibleTo(&sheet));
}

} // namespace
} // namespace lnh
