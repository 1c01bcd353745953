#include "cloud/views/CloudAction.h"

#include "cloud/CloudOfficeAPI.h"
#include "model/RunFailure.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(CloudAction, TheViewLearnsHowTheActionEndedInTheOwnersWords)
{
    struct Case {
        const char* name;
        void (*outcome)() = nullptr;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"success", [] {}, std::nullopt},
        {"a failure of the office",
         [] { throw RunFailure::blocked(u"This local office is unavailable."_s); },
         u"This local office is unavailable."_s},
        // A raw error never reaches the owner.
        {"anything else", [] { throw std::runtime_error("socket 12 closed"); }, CloudOfficeAPI::invalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject view;
        int calls = 0;
        std::optional<QString> reported = u"not called"_s;
        CloudAction action = [outcome = c.outcome]() -> QCoro::Task<void> {
            outcome();
            co_return;
        };
        runCloudAction(&view, std::move(action), [&](std::optional<QString> failure) {
            ++calls;
            reported = std::move(failure);
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(reported, c.failure);
    }
}

TEST(CloudAction, AViewGoneWhileTheActionRanIsLeftAlone)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "succeeded");
        auto view = std::make_unique<QObject>();
        bool called = false;
        CloudAction action = [&view, fails]() -> QCoro::Task<void> {
            view.reset();
            if (fails)
                throw RunFailure::blocked(u"This local office is unavailable."_s);
            co_return;
        };
        runCloudAction(view.get(), std::move(action), [&](std::optional<QString>) { called = true; });
        EXPECT_FALSE(called);
    }
}

} // namespace
} // namespace lnh
