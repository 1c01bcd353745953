#include "runtime/RunTask.h"

#include "base/Cancellation.h"
#include "engines/ProcessTransport.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <system_error>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

// The one failure rule: what ends a run becomes the job's status and a sentence for the owner; an
// error of the platform never reaches the owner as the platform words it.
TEST(RunTaskFailureRule, EveryEndOfARunReadsAsASentence)
{
    const QString unexpected =
        u"The run ended with an unexpected error. Try again; if it keeps happening, restart Lanternhall."_s;
    const QString vanished = u"Could not start Claude Code: the program is no longer where it was found. Reinstall it "
                             "or check Settings, then try again."_s;
    const struct {
        const char* name;
        std::exception_ptr failure;
        JobStatus status;
        QString detail;
    } cases[] = {
        {"a blocked run", std::make_exception_ptr(RunFailure::blocked(u"Sign in to Codex."_s)), JobStatus::blocked,
         u"Sign in to Codex."_s},
        {"a tool that could not start",
         std::make_exception_ptr(ProcessStartFailure(vanished, std::make_error_code(std::errc::no_such_file_or_directory))),
         JobStatus::failed, vanished},
        {"a bare error of the platform", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::broken_pipe))),
         JobStatus::failed, unexpected},
        {"something that is no exception", std::make_exception_ptr(7), JobStatus::failed, unexpected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome outcome = runtime::failureOutcome(c.failure);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.detail, c.detail);
    }
    EXPECT_EQ(runtime::failureOutcome(std::make_exception_ptr(Cancelled())).status, JobStatus::stopped);
}

} // namespace
} // namespace lnh
