#include "engines-acp-api/AntigravityCLIInstaller.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(AntigravityVersionRule, OnlyThreeIntegersFromOnePointFivePointThreeQualify)
{
    const struct {
        QString version;
        bool qualifies;
    } cases[] = {
        {u"1.5.3"_s, true},       {u"1.10.0"_s, true},      {u"2.0.0"_s, true},        {u"1.5.10"_s, true},
        {u"1.5.2"_s, false},      {u"1.4.99"_s, false},     {u"0.9.9"_s, false},       {u"1.5"_s, false},
        {u"1.6"_s, false},        {u"1.5.3.1"_s, false},    {u"1.5.3-beta"_s, false},  {u"v1.5.3"_s, false},
        {u"1.5.3.beta"_s, false}, {u"1..5.3"_s, false},     {u"1.5.3."_s, false},      {u""_s, false},
        {u"+1.5.3"_s, false},     {u" 1.5.3"_s, false},     {u"1.5.99999999999999999999999"_s, true}, {u"01.05.03"_s, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AntigravityCLIInstaller::Manifest::supportsProfileDirectories(c.version), c.qualifies)
            << c.version.toStdString();
}

} // namespace
} // namespace lnh
