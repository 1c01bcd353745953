#include "whatsapp/WhatsAppRecords.h"

#include "base/FunctionRef.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace lnh::whats_app_records_test {

namespace {

const QUuid officeID = QUuid::fromString(u"3f2a9c4e-1b7d-4e8a-9c0f-5d6e7a8b9c0d");
const QString identityText = QStringLiteral(
    "The local connection returned a message outside this connection's approved identity or limits. No assignment was created.");
const QString oversizedText = QStringLiteral(
    "This WhatsApp message exceeds the 28 KB input limit. Delivery is paused; discard the oversized message in the app "
    "or send a shorter request after it is removed.");
const QString remoteText = QStringLiteral(
    "This saved connection used a remote host. Remove it in this window and link WhatsApp on this computer.");
const QString namesText = QStringLiteral("Choose a valid local office and Managing Director.");
const QString numberText = QStringLiteral(
    "Enter your own WhatsApp number with country code, for example +491701234567. Use the separate number only when "
    "linking the QR.");
const QString qrText = QStringLiteral("The local connection did not return a valid QR image. Start a new login in this window.");

WhatsAppSetupDraft localDraft(const QString& owner = QStringLiteral("+491701234567"))
{
    return WhatsAppSetupDraft::local(officeID, QUuid::createUuid(), QStringLiteral("Mara"), QUuid::createUuid(), owner);
}

// The error `check` throws, or none.
std::optional<WhatsAppSetupError> failure(FunctionRef<void()> check)
{
    try {
        check();
    } catch (const WhatsAppSetupError& error) {
        return error;
    }
    return std::nullopt;
}

WhatsAppRelayConnection connection()
{
    WhatsAppRelayConnection connection;
    connection.draft = localDraft();
    connection.installedVersion = QStringLiteral("1.0.0");
    connection.linkedAt = Date{800000000.25};
    connection.verificationCode = QStringLiteral("LNH-CONNECT-0A1B2C3D");
    return connection;
}

// A state that holds one of everything, as a JSON object to edit.
QJsonObject fullState()
{
    WhatsAppLocalState state;
    state.clientID = QUuid::createUuid();
    state.connections = {connection()};
    WhatsAppHandoff handoff{QStringLiteral("lnh-r"), QStringLiteral("m1"), QStringLiteral("T"), QUuid::createUuid(),
                            WhatsAppHandoffPhase::released,
                            WhatsAppExternalResult{WhatsAppExternalOutcome::done, QStringLiteral("Done.")},
                            QStringLiteral("x-terminal")};
    state.handoffs = {handoff};
    state.blockedMessages = QMap<QString, WhatsAppBlockedMessage>{
        {QStringLiteral("lnh-r"), {QStringLiteral("m2"), QStringLiteral("T2"), oversizedText}}};
    return QJsonDocument::fromJson(encodeDocument(state)).object();
}

std::expected<WhatsAppLocalState, json::DecodeError> read(const QJsonObject& object)
{
    return decodeDocument<WhatsAppLocalState>(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Edits the value at `first`[`index`].`second` of a JSON object.
void editNested(QJsonObject& root, const QString& first, const QString& second,
                FunctionRef<void(QJsonObject&)> edit)
{
    QJsonArray list = root.value(first).toArray();
    QJsonObject element = list.at(0).toObject();
    QJsonObject inner = second.isEmpty() ? element : element.value(second).toObject();
    edit(inner);
    if (second.isEmpty())
        element = inner;
    else
        element.insert(second, inner);
    list.replace(0, element);
    root.insert(first, list);
}

WhatsAppInboundMessage message(const WhatsAppSetupDraft& draft)
{
    return {QStringLiteral("a1b2"), draft.accountID, draft.ownerE164, QStringLiteral("3EB0ABC"),
            QStringLiteral("Plan the week"), 1.7e12, QStringLiteral("9C1E2F3A-0000-4000-8000-000000000001"), 1.7e12 + 60000};
}

} // namespace

TEST(WhatsAppRecords, SavedStateReadsOnlyWhenEveryRuleHolds)
{
    struct Case {
        const char* name;
        void (*edit)(QJsonObject&) = nullptr;
        bool readable;
    };
    const QList<Case> cases = {
        {"as written", [](QJsonObject&) {}, true},
        {"without optional keys", [](QJsonObject& o) { o.remove(u"clientID"_s); o.remove(u"blockedMessages"_s); }, true},
        {"null optional", [](QJsonObject& o) { o.insert(u"clientID"_s, QJsonValue::Null); }, true},
        {"unknown key ignored", [](QJsonObject& o) { o.insert(u"later"_s, 1); }, true},
        {"draft without transport mode",
         [](QJsonObject& o) { editNested(o, u"connections"_s, u"draft"_s, [](QJsonObject& d) { d.remove(u"transportMode"_s); }); },
         true},
        {"without handoffs", [](QJsonObject& o) { o.remove(u"handoffs"_s); }, false},
        {"without version", [](QJsonObject& o) { o.remove(u"version"_s); }, false},
        {"version as text", [](QJsonObject& o) { o.insert(u"version"_s, u"1"_s); }, false},
        {"handoff phase not listed",
         [](QJsonObject& o) { editNested(o, u"handoffs"_s, {}, [](QJsonObject& h) { h.insert(u"phase"_s, u"done"_s); }); },
         false},
        {"result outcome not listed",
         [](QJsonObject& o) {
             editNested(o, u"handoffs"_s, u"result"_s, [](QJsonObject& r) { r.insert(u"outcome"_s, u"cancelled"_s); });
         },
         false},
        {"enabled as text",
         [](QJsonObject& o) { editNested(o, u"connections"_s, {}, [](QJsonObject& c) { c.insert(u"enabled"_s, u"true"_s); }); },
         false},
        {"connection without verification code",
         [](QJsonObject& o) { editNested(o, u"connections"_s, {}, [](QJsonObject& c) { c.remove(u"verificationCode"_s); }); },
         false},
        {"draft without owner number",
         [](QJsonObject& o) { editNested(o, u"connections"_s, u"draft"_s, [](QJsonObject& d) { d.remove(u"ownerE164"_s); }); },
         false},
        {"host without gateway",
         [](QJsonObject& o) {
             QJsonArray list = o.value(u"connections"_s).toArray();
             QJsonObject c = list.at(0).toObject();
             QJsonObject d = c.value(u"draft"_s).toObject();
             QJsonObject h = d.value(u"host"_s).toObject();
             h.remove(u"gateway"_s);
             d.insert(u"host"_s, h);
             c.insert(u"draft"_s, d);
             list.replace(0, c);
             o.insert(u"connections"_s, list);
         },
         false},
        {"blocked message without reason",
         [](QJsonObject& o) {
             QJsonObject blocked = o.value(u"blockedMessages"_s).toObject();
             QJsonObject entry = blocked.value(u"lnh-r"_s).toObject();
             entry.remove(u"reason"_s);
             blocked.insert(u"lnh-r"_s, entry);
             o.insert(u"blockedMessages"_s, blocked);
         },
         false},
        {"client id not a UUID", [](QJsonObject& o) { o.insert(u"clientID"_s, u"client"_s); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = fullState();
        c.edit(object);
        EXPECT_EQ(read(object).has_value(), c.readable);
    }
}

TEST(WhatsAppRecords, OptionalKeysStayOutAndDatesAndIdentitiesKeepTheirForm)
{
    QJsonObject object = fullState();
    object.remove(u"clientID"_s);
    object.remove(u"blockedMessages"_s);
    const auto state = read(object);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->clientID);
    EXPECT_FALSE(state->blockedMessages);

    const QJsonObject written = QJsonDocument::fromJson(encodeDocument(*state)).object();
    EXPECT_FALSE(written.contains(u"clientID"_s));
    EXPECT_FALSE(written.contains(u"blockedMessages"_s));
    const QJsonObject saved = written.value(u"connections"_s).toArray().at(0).toObject();
    EXPECT_FALSE(saved.contains(u"verifiedAt"_s));
    EXPECT_FALSE(saved.contains(u"verifiedPeer"_s));
    EXPECT_EQ(saved.value(u"linkedAt"_s).toDouble(), 800000000.25);
    const QString office = saved.value(u"draft"_s).toObject().value(u"officeID"_s).toString();
    EXPECT_EQ(office, officeID.toString(QUuid::WithoutBraces).toUpper());

    // Everything read back equals what was written.
    const auto again = decodeDocument<WhatsAppLocalState>(encodeDocument(*state));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->connections, state->connections);
    EXPECT_EQ(again->handoffs, state->handoffs);
}

TEST(WhatsAppRecords, AReceivedMessageSpellsItsTwoIdentityKeysWithASmallD)
{
    const WhatsAppInboundMessage sent = message(localDraft());
    const QJsonObject object = QJsonDocument::fromJson(encodeJson(sent)).object();
    EXPECT_TRUE(object.contains(u"accountId"_s));
    EXPECT_TRUE(object.contains(u"messageId"_s));
    EXPECT_FALSE(object.contains(u"accountID"_s));
    EXPECT_EQ(decodeJson<WhatsAppInboundMessage>(encodeJson(sent)), sent);

    QJsonObject capital = object;
    capital.insert(u"accountID"_s, capital.take(u"accountId"_s));
    EXPECT_FALSE(decodeJson<WhatsAppInboundMessage>(QJsonDocument(capital).toJson()));
    QJsonObject textTime = object;
    textTime.insert(u"receivedAt"_s, u"1700000000000"_s);
    EXPECT_FALSE(decodeJson<WhatsAppInboundMessage>(QJsonDocument(textTime).toJson()));
}

TEST(WhatsAppRecords, TheLocalDraftOfAnOfficeNamesItsSetup)
{
    const WhatsAppSetupDraft draft = localDraft();
    EXPECT_EQ(draft.relayID, u"lnh-3f2a9c4e-1b7d-4e8a-9c0f-5d6e7a8b9c0d"_s);
    EXPECT_EQ(draft.relayID.size(), 40);
    EXPECT_EQ(draft.accountID, u"lnh-tobin-3f2a9c4e1b7d"_s);
    EXPECT_EQ(draft.remoteAgentID, draft.accountID);
    EXPECT_EQ(draft.transportMode, u"local-linked-device-v1"_s);
    EXPECT_EQ(draft.host.id, officeID);
    EXPECT_EQ(draft.host.name, u"This computer"_s);
    EXPECT_TRUE(draft.host.sshProfile.isEmpty());
    EXPECT_TRUE(draft.host.gateway.isEmpty());
    EXPECT_FALSE(draft.host.directSSH);
    EXPECT_EQ(draft.validated(), draft);

    WhatsAppHandoff handoff;
    handoff.relayID = u"r"_s;
    handoff.inboxID = u"m"_s;
    EXPECT_EQ(handoff.id(), u"r:m"_s);
}

TEST(WhatsAppRecords, ADraftIsCheckedInOrderAndTheOwnerNumberComesBackTrimmed)
{
    struct Case {
        const char* name;
        std::function<void(WhatsAppSetupDraft&)> edit;
        std::optional<QString> refusal;
    };
    const auto set = [](QString WhatsAppSetupDraft::*field, QString value) {
        return [field, value](WhatsAppSetupDraft& d) { d.*field = value; };
    };
    const auto owner = [&](const char* number) { return set(&WhatsAppSetupDraft::ownerE164, QString::fromUtf8(number)); };
    const QList<Case> cases = {
        {"no transport mode", [](WhatsAppSetupDraft& d) { d.transportMode.reset(); }, remoteText},
        {"another transport mode", [](WhatsAppSetupDraft& d) { d.transportMode = u"ssh"_s; }, remoteText},
        {"remote before names", [](WhatsAppSetupDraft& d) { d.transportMode.reset(); d.relayID = u"X"_s; }, remoteText},
        {"relay id of 3", set(&WhatsAppSetupDraft::relayID, u"abc"_s), std::nullopt},
        {"relay id of 2", set(&WhatsAppSetupDraft::relayID, u"ab"_s), namesText},
        {"relay id of 64", set(&WhatsAppSetupDraft::relayID, u"a"_s + QString(63, u'b')), std::nullopt},
        {"relay id of 65", set(&WhatsAppSetupDraft::relayID, u"a"_s + QString(64, u'b')), namesText},
        {"relay id starting with a digit", set(&WhatsAppSetupDraft::relayID, u"1abc"_s), namesText},
        {"relay id with a final line break", set(&WhatsAppSetupDraft::relayID, u"lnh-abc\n"_s), namesText},
        {"relay id without the prefix", set(&WhatsAppSetupDraft::relayID, u"office_one"_s), std::nullopt},
        {"upper case in the account", set(&WhatsAppSetupDraft::accountID, u"lnh-tobin-3F2a9c4e1b7d"_s), namesText},
        {"account without the prefix", set(&WhatsAppSetupDraft::accountID, u"lnh-other-3f2a9c4e1b7d"_s), namesText},
        {"agent without the prefix", set(&WhatsAppSetupDraft::remoteAgentID, u"agent-3f2a"_s), namesText},
        {"director name of spaces", set(&WhatsAppSetupDraft::directorName, u" \t\n "_s), namesText},
        {"names before the number", [](WhatsAppSetupDraft& d) { d.directorName.clear(); d.ownerE164.clear(); }, namesText},
        {"8 digits", owner("+49170123"), std::nullopt},
        {"7 digits", owner("+4917012"), numberText},
        {"15 digits", owner("+491701234567890"), std::nullopt},
        {"16 digits", owner("+4917012345678901"), numberText},
        {"leading zero", owner("+0491701234567"), numberText},
        {"no plus", owner("491701234567"), numberText},
        {"space inside", owner("+49 1701234567"), numberText},
        {"other digits", owner("+４９1701234567"), numberText},
        {"spaces around", owner("  +491701234567 "), std::nullopt},
        {"line break after", owner("+491701234567\n"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhatsAppSetupDraft draft = localDraft();
        c.edit(draft);
        const auto refused = failure([&] { (void)draft.validated(); });
        ASSERT_EQ(refused.has_value(), c.refusal.has_value());
        if (refused) {
            EXPECT_EQ(refused->errorDescription(), *c.refusal);
            EXPECT_EQ(refused->kind(), WhatsAppSetupError::Kind::invalid);
            continue;
        }
        const WhatsAppSetupDraft checked = draft.validated();
        // Only the owner's number is trimmed; the director's name stays as typed.
        WhatsAppSetupDraft expected = draft;
        expected.ownerE164 = draft.ownerE164.trimmed();
        EXPECT_EQ(checked, expected);
    }
}

TEST(WhatsAppRecords, AReceivedMessageIsActedOnOnlyWithinItsSetupsIdentityAndLimits)
{
    const WhatsAppSetupDraft draft = localDraft();
    struct Case {
        const char* name;
        std::function<void(WhatsAppInboundMessage&)> edit;
        std::optional<QString> refusal;
        WhatsAppSetupError::Kind kind = WhatsAppSetupError::Kind::unavailable;
    };
    const auto text = [](QString value) { return [value](WhatsAppInboundMessage& m) { m.text = value; }; };
    const QList<Case> cases = {
        {"as leased", [](WhatsAppInboundMessage&) {}, std::nullopt},
        {"user address of the owner", [](WhatsAppInboundMessage& m) { m.peer = u"491701234567@s.whatsapp.net"_s; }, std::nullopt},
        {"user address of another number", [](WhatsAppInboundMessage& m) { m.peer = u"491709999999@s.whatsapp.net"_s; }, identityText},
        {"linked-identity address", [](WhatsAppInboundMessage& m) { m.peer = u"1234567890@lid"_s; }, identityText},
        {"owner digits without plus", [](WhatsAppInboundMessage& m) { m.peer = u"491701234567"_s; }, identityText},
        {"account in other case", [](WhatsAppInboundMessage& m) { m.accountId = m.accountId.toUpper(); }, identityText},
        {"id of 256 bytes", [](WhatsAppInboundMessage& m) { m.id = QString(256, u'a'); }, std::nullopt},
        {"id of 257 bytes", [](WhatsAppInboundMessage& m) { m.id = QString(257, u'a'); }, identityText},
        {"empty id", [](WhatsAppInboundMessage& m) { m.id.clear(); }, identityText},
        {"message id of 257 bytes", [](WhatsAppInboundMessage& m) { m.messageId = QString(128, u'é') + u'a'; }, identityText},
        {"empty message id", [](WhatsAppInboundMessage& m) { m.messageId.clear(); }, identityText},
        {"never leased", [](WhatsAppInboundMessage& m) { m.leaseToken.clear(); }, identityText},
        {"lease token of 1,024 bytes", [](WhatsAppInboundMessage& m) { m.leaseToken = QString(1024, u'T'); }, std::nullopt},
        {"lease token of 1,025 bytes", [](WhatsAppInboundMessage& m) { m.leaseToken = QString(1025, u'T'); }, identityText},
        {"received at NaN", [](WhatsAppInboundMessage& m) { m.receivedAt = std::numeric_limits<double>::quiet_NaN(); }, identityText},
        {"lease end infinite", [](WhatsAppInboundMessage& m) { m.leaseExpiresAt = std::numeric_limits<double>::infinity(); }, identityText},
        {"received before 1970", [](WhatsAppInboundMessage& m) { m.receivedAt = -5; }, std::nullopt},
        {"blank text", text(u" \n\t \u2028"_s), identityText},
        {"28,000 bytes", text(QString(28000, u'x')), std::nullopt},
        {"28,001 bytes", text(QString(28001, u'x')), oversizedText, WhatsAppSetupError::Kind::invalid},
        {"9,334 three-byte characters", text(QString(9334, u'€')), oversizedText, WhatsAppSetupError::Kind::invalid},
        {"oversized from a wrong sender",
         [](WhatsAppInboundMessage& m) { m.text = QString(30000, u'x'); m.peer = u"+491709999999"_s; }, identityText},
        {"white space counts toward the limit", text(u"  "_s + QString(27999, u'x')), oversizedText,
         WhatsAppSetupError::Kind::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhatsAppInboundMessage m = message(draft);
        c.edit(m);
        const auto refused = failure([&] { m.validate(draft); });
        ASSERT_EQ(refused.has_value(), c.refusal.has_value());
        if (refused) {
            EXPECT_EQ(refused->errorDescription(), *c.refusal);
            EXPECT_EQ(refused->kind(), c.kind);
        }
    }
}

TEST(WhatsAppRecords, ALoginQRIsMadeOnlyFromABoundedPNGInStrictBase64)
{
    const QByteArray signature = QByteArray::fromHex("89504E470D0A1A0A");
    const auto png = [&](qsizetype size) -> QByteArray { return signature + QByteArray(size - signature.size(), 'q'); };
    const auto url = [](const QByteArray& image) -> QString {
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(image.toBase64());
    };
    const QString good = url(png(100));
    const QString key = QString(64, u'c');

    struct Case {
        const char* name;
        QString sessionKey;
        QString dataURL;
        bool accepted;
    };
    QString lineBreak = good;
    lineBreak.insert(40, u'\n');
    QString urlAlphabet = url(png(100) + QByteArray("\xfb\xff", 2));
    urlAlphabet.replace(u'+', u'-').replace(u'/', u'_');
    QString unpadded = url(png(101));
    while (unpadded.endsWith(u'='))
        unpadded.chop(1);
    const QList<Case> cases = {
        {"small image", key, good, true},
        {"session key of 8,192 bytes", QString(8192, u'k'), good, true},
        {"session key of 8,193 bytes", QString(8193, u'k'), good, false},
        {"empty session key", QString(), good, false},
        {"another image type prefix", key, QString(good).replace(u"image/png"_s, u"image/jpeg"_s), false},
        {"JPEG behind the PNG prefix", key, url(QByteArray::fromHex("FFD8FFE0") + QByteArray(96, 'j')), false},
        {"line break in the Base64 text", key, lineBreak, false},
        {"URL alphabet", key, urlAlphabet, false},
        {"padding left out", key, unpadded, false},
        {"nothing after the prefix", key, url({}), false},
        {"image of 749,982 bytes", key, url(png(749982)), true},
        {"image of 750,000 bytes", key, url(png(750000)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Date created{812345678.5};
        const auto refused = failure([&] { (void)WhatsAppLoginQR::make(c.sessionKey, c.dataURL, created); });
        ASSERT_EQ(!refused, c.accepted);
        if (refused) {
            EXPECT_EQ(refused->errorDescription(), qrText);
            EXPECT_EQ(refused->kind(), WhatsAppSetupError::Kind::unavailable);
            continue;
        }
        const WhatsAppLoginQR qr = WhatsAppLoginQR::make(c.sessionKey, c.dataURL, created);
        EXPECT_EQ(qr.sessionKey, c.sessionKey);
        EXPECT_EQ(qr.dataURL, c.dataURL);
        EXPECT_EQ(qr.png, QByteArray::fromBase64(c.dataURL.mid(22).toLatin1()));
        EXPECT_EQ(qr.created, created);
    }
    EXPECT_EQ(url(png(750000)).toUtf8().size(), 1'000'022);
}

} // namespace lnh::whats_app_records_test
