#include "extensions/ExtensionCenter.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

struct RequiredCase {
    const char* name;
    QJsonValue value; // undefined: the key is missing
    bool accepted;
};

class RequiredArgumentTest : public ::testing::TestWithParam<RequiredCase> {};

TEST_P(RequiredArgumentTest, TakesANonEmptyTextOfAtMost4096Characters)
{
    QJsonObject arguments{{u"other"_s, u"x"_s}};
    if (!GetParam().value.isUndefined())
        arguments.insert(u"operation"_s, GetParam().value);
    const ExtensionExpected<QString> read = ExtensionCenter::required(u"operation"_s, arguments);
    if (GetParam().accepted) {
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, GetParam().value.toString()) << "returned as given, not trimmed";
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), u"A valid operation is required."_s);
        EXPECT_EQ(read.error().kind(), ExtensionFailure::Kind::invalid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RequiredArgumentTest,
    ::testing::Values(RequiredCase{"Missing", QJsonValue(QJsonValue::Undefined), false},
                      RequiredCase{"Empty", u""_s, false}, RequiredCase{"Number", 42, false},
                      RequiredCase{"Null", QJsonValue(QJsonValue::Null), false},
                      RequiredCase{"TooLong", QString(4097, u'a'), false},
                      RequiredCase{"LongestWithSpaces", QString(u"  "_s + QString(4092, u'a') + u"  "_s), true},
                      RequiredCase{"Plain", u"list"_s, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtensionToolResults, JSONTextSortsKeysWithoutSpacesAndLeavesSlashes)
{
    const QJsonObject value{{u"zeta"_s, 1}, {u"alpha"_s, u"a/b"_s}, {u"mid"_s, QJsonArray{true, QJsonValue()}}};
    EXPECT_EQ(ExtensionCenter::jsonText(value), uR"({"alpha":"a/b","mid":[true,null],"zeta":1})"_s);
    EXPECT_EQ(ExtensionCenter::jsonText(u"a/b"_s), uR"("a/b")"_s);
    EXPECT_EQ(ExtensionCenter::jsonText(QJsonValue(QJsonValue::Undefined)), u"{}"_s);
}

TEST(ExtensionToolResults, AResultCarriesTheTextOfItsPayload)
{
    const QJsonObject expected{
        {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"{}"_s}}}},
        {u"isError"_s, false},
    };
    EXPECT_EQ(ExtensionCenter::result(QJsonObject{}), expected);
}

TEST(ExtensionToolResults, SafeArgumentsHideTopLevelCredentialsAndEscapeSlashes)
{
    const QJsonObject arguments{
        {u"Authorization"_s, u"Bearer abc"_s},
        {u"accessToken"_s, u"abc"_s},
        {u"x-api-key"_s, u"shown"_s},
        {u"nested"_s, QJsonObject{{u"token"_s, u"shown"_s}}},
        {u"path"_s, u"/v1/items"_s},
    };
    EXPECT_EQ(ExtensionCenter::safeArguments(arguments),
              uR"({"Authorization":"[redacted]","accessToken":"[redacted]","nested":{"token":"shown"},)"
              uR"("path":"\/v1\/items","x-api-key":"shown"})"_s);
}

TEST(ExtensionToolResults, SafeArgumentsAreCutAt3000Characters)
{
    const QString digest = ExtensionCenter::safeArguments(QJsonObject{{u"body"_s, QString(5000, u'x')}});
    EXPECT_EQ(digest.size(), 3000);
    EXPECT_TRUE(digest.startsWith(uR"({"body":"xxx)"_s));
}

} // namespace

} // namespace lnh
