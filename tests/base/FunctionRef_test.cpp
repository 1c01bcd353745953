#include "base/FunctionRef.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lnh {
namespace {

int twice(int value) { return 2 * value; }

// What an optional edit does with each kind of callable: -1 where it has nothing to call.
int callOrNot(FunctionRef<int(int)> edit, int value) { return edit ? edit(value) : -1; }

TEST(FunctionRef, CallsWhatItRefersToAndTellsNothingFromSomething)
{
    int offset = 3;
    const auto capturing = [&](int value) { return value + offset; };
    int (*nothing)(int) = nullptr;
    const std::function<int(int)> empty;
    const std::function<int(int)> full = twice;
    EXPECT_EQ(callOrNot(capturing, 1), 4);
    offset = 10; // refers to the lambda, does not copy it
    EXPECT_EQ(callOrNot(capturing, 1), 11);
    EXPECT_EQ(callOrNot([](int value) { return value; }, 5), 5);
    EXPECT_EQ(callOrNot(twice, 4), 8);
    EXPECT_EQ(callOrNot(&twice, 4), 8);
    EXPECT_EQ(callOrNot(full, 4), 8);
    // Passed where a std::function parameter was, an empty one must stay empty rather than throw.
    EXPECT_EQ(callOrNot(empty, 4), -1);
    EXPECT_EQ(callOrNot(nothing, 4), -1);
    EXPECT_EQ(callOrNot({}, 4), -1);
    EXPECT_EQ(callOrNot(nullptr, 4), -1);
}

TEST(FunctionRef, EditsThroughACopyAndDropsAResultItDoesNotWant)
{
    std::string text;
    const FunctionRef<void(std::string&)> edit = [](std::string& value) { value += 'x'; };
    const FunctionRef<void(std::string&)> copy = edit;
    edit(text);
    copy(text);
    EXPECT_EQ(text, "xx");
    const FunctionRef<void(std::string&)> appends = [](std::string& value) -> std::string& { return value += 'y'; };
    appends(text);
    EXPECT_EQ(text, "xxy");
}

} // namespace
} // namespace lnh
