#include "model/EngineTypes.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString refused = QStringLiteral("Provide up to four distinct, short answer choices.");

struct OptionsCase {
    const char* name;
    QList<QString> options;
    std::optional<QList<QString>> cleaned; // nothing: refused
};

TEST(AgentInputRequest, ValidatedOptions)
{
    const QString longest(120, u'x');
    const OptionsCase cases[] = {
        {"none is free text", {}, QList<QString>{}},
        {"trimmed, order kept", {u"  Blue "_s, u"\nRed"_s}, QList<QString>{u"Blue"_s, u"Red"_s}},
        {"letter case makes two choices", {u"Yes"_s, u"yes"_s}, QList<QString>{u"Yes"_s, u"yes"_s}},
        {"120 characters", {longest}, QList<QString>{longest}},
        {"four", {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, QList<QString>{u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"five", {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}, std::nullopt},
        {"blank", {u"a"_s, u"   "_s}, std::nullopt},
        {"121 characters", {longest + u'x'}, std::nullopt},
        {"equal once trimmed", {u"Go"_s, u" Go "_s}, std::nullopt},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<QList<QString>> result = AgentInputRequest::validatedOptions(c.options);
        if (c.cleaned) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, *c.cleaned);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), RunFailure::Kind::blocked);
            EXPECT_EQ(result.error().localizedDescription(), refused);
        }
    }
}

} // namespace
} // namespace lnh
