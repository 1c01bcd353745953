#include "engines/FailureText.h"
#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

// Whatever was thrown, the owner reads a sentence: the one carried, the one the thrower gave, or
// the caller's own; the platform's text never.
TEST(FailureTextTest, EveryFailureReadsAsASentence)
{
    const QString fallback = u"The thing could not be done. Try again."_s;
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {"a sentence of our own", std::make_exception_ptr(RunFailure::blocked(u"Sign in to Codex."_s)), u"Sign in to Codex."_s},
        {"a start failure", std::make_exception_ptr(ProcessStartFailure(u"Could not start Codex."_s, std::make_error_code(std::errc::no_such_file_or_directory))),
         u"Could not start Codex."_s},
        {"the platform's error alone", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::broken_pipe))), fallback},
        {"the platform's error after our sentence",
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::permission_denied), "Could not create the account folder /x.")),
         u"Could not create the account folder /x."_s},
        {"a file-system error with paths and function names",
         std::make_exception_ptr(std::filesystem::filesystem_error("cannot create directories", std::filesystem::path("/x"),
                                                                   std::make_error_code(std::errc::permission_denied))),
         fallback},
        {"another exception keeps its message", std::make_exception_ptr(std::runtime_error("The reply was not valid.")),
         u"The reply was not valid."_s},
        {"something that is no exception", std::make_exception_ptr(42), fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engines::failureText(c.failure, fallback), c.text);
    }
}

TEST(FailureTextTest, ALineTheToolCannotTakeSaysWhy)
{
    const struct {
        std::errc error;
        QString text;
    } cases[] = {
        {std::errc::broken_pipe, u"Codex is no longer running."_s},
        {std::errc::bad_file_descriptor, u"Codex is no longer running."_s},
        {std::errc::no_buffer_space, u"Codex is not responding."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(engines::unreachableText(u"Codex"_s, std::make_error_code(c.error)), c.text);
    }
}

// The owner reads why a file could not be handled in plain words, never the platform's text.
TEST(FileFailureText, TheReasonIsSaidInPlainWords)
{
    const struct {
        std::error_code error;
        QString text;
    } cases[] = {
        {std::make_error_code(std::errc::no_such_file_or_directory), u"Could not read “/a/b.txt”: it cannot be found."_s},
        {std::make_error_code(std::errc::not_a_directory),
         u"Could not read “/a/b.txt”: a file stands where a folder is expected."_s},
        {std::make_error_code(std::errc::permission_denied), u"Could not read “/a/b.txt”: permission was denied."_s},
        {std::make_error_code(std::errc::no_space_on_device), u"Could not read “/a/b.txt”: the disk is full."_s},
        {std::make_error_code(std::errc::read_only_file_system), u"Could not read “/a/b.txt”: the disk is read-only."_s},
        {std::make_error_code(std::errc::io_error), u"Could not read “/a/b.txt”. Try again."_s},
        {std::error_code(), u"Could not read “/a/b.txt”. Try again."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message());
        EXPECT_EQ(engines::fileFailureText(u"Could not read"_s, u"/a/b.txt"_s, c.error), c.text);
    }
}

} // namespace
} // namespace lnh
