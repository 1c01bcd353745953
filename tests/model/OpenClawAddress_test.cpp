#include "model/OpenClawAddress.h"

#include <gtest/gtest.h>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

struct AddressCase {
    const char* name;
    QString text;
    QString failure; // empty: accepted
};

class GatewayAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(GatewayAddressTest, AcceptsHTTPSAndPlainHTTPOnlyOnThisComputer)
{
    const Expected<QUrl> address = openclaw::baseURL(GetParam().text);
    if (GetParam().failure.isEmpty()) {
        ASSERT_TRUE(address) << address.error().message().toStdString();
        EXPECT_FALSE(address->host().isEmpty());
    } else {
        ASSERT_FALSE(address);
        EXPECT_EQ(address.error().message(), GetParam().failure);
    }
}

const QString shape = u"Enter a gateway URL without a token, username or URL parameters."_s;
const QString remote = u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s;

INSTANTIATE_TEST_SUITE_P(
    Addresses, GatewayAddressTest,
    ::testing::Values(AddressCase{"HTTPS", u"https://gateway.example.com:18789/"_s, {}},
                      AddressCase{"TrimmedAndUpperCase", u"  HTTPS://Gateway.Example.com\n"_s, {}},
                      AddressCase{"Localhost", u"HTTP://LOCALHOST:18789"_s, {}},
                      AddressCase{"IPv4Loopback", u"http://127.0.0.1:18789"_s, {}},
                      AddressCase{"IPv6Loopback", u"http://[::1]:18789"_s, {}},
                      AddressCase{"OtherLoopbackAddress", u"http://127.0.0.2:18789"_s, remote},
                      AddressCase{"RemotePlain", u"http://gateway.example.com"_s, remote},
                      AddressCase{"Password", u"https://me:secret@gateway.example.com"_s, shape},
                      AddressCase{"Query", u"https://gateway.example.com/?token=1"_s, shape},
                      AddressCase{"EmptyQuery", u"https://gateway.example.com/?"_s, shape},
                      AddressCase{"Fragment", u"https://gateway.example.com/#a"_s, shape},
                      AddressCase{"NoHost", u"https:///path"_s, shape},
                      AddressCase{"WebSocket", u"wss://gateway.example.com"_s, shape},
                      AddressCase{"Empty", QString(), shape}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace lnh
