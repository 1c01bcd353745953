#include "model/RunFailure.h"

#include <gtest/gtest.h>

#include <system_error>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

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
        EXPECT_EQ(fileFailureText(u"Could not read"_s, u"/a/b.txt"_s, c.error), c.text);
    }
}

} // namespace
} // namespace lnh
