#include "whatsapp/WhatsAppRecords.h"

#include <QRegularExpression>

#include <cmath>

namespace lnh {

namespace {

// Whole-text tests: an anchored pattern may not end before a final line break.
bool matchesWhole(const QString& text, const QRegularExpression& pattern)
{
    return pattern.match(text).hasMatch();
}

const QRegularExpression& setupName()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_-]{2,63}")));
    return pattern;
}

const QRegularExpression& ownerNumber()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\+[1-9][0-9]{7,14}")));
    return pattern;
}

qsizetype utf8Length(const QString& text)
{
    return text.toUtf8().size();
}

bool lengthWithin(const QString& text, qsizetype most)
{
    const qsizetype length = utf8Length(text);
    return length >= 1 && length <= most;
}

const QString accountPrefix = QStringLiteral("lnh-tobin-");
const QString pngDataPrefix = QStringLiteral("data:image/png;base64,");

// Standard Base64 with its padding and nothing else: no line breaks, no white space, no URL
// alphabet. Empty when it is not.
std::optional<QByteArray> strictBase64(QStringView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c == u'=') {
            // Only the last one or two characters may be padding.
            if (at < text.size() - 2)
                return std::nullopt;
            ++padding;
            continue;
        }
        if (padding > 0)
            return std::nullopt;
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                              || c == u'+' || c == u'/';
        if (!alphabet)
            return std::nullopt;
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

WhatsAppSetupDraft WhatsAppSetupDraft::local(const QUuid& officeID, const QUuid& directorID,
                                             const QString& directorName, const QUuid& clientID,
                                             const QString& ownerE164)
{
    const QString office = officeID.toString(QUuid::WithoutBraces).toLower();
    QString compact = office;
    compact.remove(u'-');
    const QString account = accountPrefix + compact.left(12);

    WhatsAppSetupDraft draft;
    draft.host.id = officeID;
    draft.host.name = QStringLiteral("This computer");
    draft.transportMode = localTransportMode;
    draft.relayID = QStringLiteral("lnh-") + office;
    draft.accountID = account;
    draft.remoteAgentID = account;
    draft.officeID = officeID;
    draft.directorID = directorID;
    draft.directorName = directorName;
    draft.clientID = clientID;
    draft.ownerE164 = ownerE164;
    return draft;
}

WhatsAppSetupDraft WhatsAppSetupDraft::validated() const
{
    if (!isLocal())
        throw WhatsAppSetupError::invalid(QStringLiteral(
            "This saved connection used a remote host. Remove it in this window and link WhatsApp on this computer."));

    const bool namesValid = matchesWhole(relayID, setupName()) && matchesWhole(accountID, setupName())
                            && matchesWhole(remoteAgentID, setupName()) && accountID.startsWith(accountPrefix)
                            && remoteAgentID.startsWith(accountPrefix) && !directorName.trimmed().isEmpty();
    if (!namesValid)
        throw WhatsAppSetupError::invalid(QStringLiteral("Choose a valid local office and Managing Director."));

    const QString owner = ownerE164.trimmed();
    if (!matchesWhole(owner, ownerNumber()))
        throw WhatsAppSetupError::invalid(
            QStringLiteral("Enter your own WhatsApp number with country code, for example +491701234567. Use the "
                           "separate number only when linking the QR."));

    WhatsAppSetupDraft checked = *this;
    checked.ownerE164 = owner;
    return checked;
}

void WhatsAppInboundMessage::validate(const WhatsAppSetupDraft& draft) const
{
    QString sender = peer;
    if (sender.endsWith(userAddressSuffix)) {
        sender.remove(userAddressSuffix);
        sender.prepend(u'+');
    }

    const bool withinIdentity = accountId == draft.accountID && sender == draft.ownerE164 && lengthWithin(id, 256)
                                && lengthWithin(messageId, 256) && lengthWithin(leaseToken, 1024)
                                && std::isfinite(receivedAt) && std::isfinite(leaseExpiresAt)
                                && !text.trimmed().isEmpty();
    if (!withinIdentity)
        throw WhatsAppSetupError::unavailable(
            QStringLiteral("The local connection returned a message outside this connection's approved identity or "
                           "limits. No assignment was created."));

    if (utf8Length(text) > maximumTextBytes)
        throw WhatsAppSetupError::invalid(
            QStringLiteral("This WhatsApp message exceeds the 28 KB input limit. Delivery is paused; discard the "
                           "oversized message in the app or send a shorter request after it is removed."));
}

WhatsAppLoginQR WhatsAppLoginQR::make(const QString& sessionKey, const QString& dataURL, Date created)
{
    const auto refuse = [] {
        return WhatsAppSetupError::unavailable(
            QStringLiteral("The local connection did not return a valid QR image. Start a new login in this window."));
    };
    if (!lengthWithin(sessionKey, 8192) || !dataURL.startsWith(pngDataPrefix) || utf8Length(dataURL) > 1'000'000)
        throw refuse();
    const std::optional<QByteArray> png = strictBase64(QStringView(dataURL).mid(pngDataPrefix.size()));
    static const QByteArray signature = QByteArray::fromHex("89504E470D0A1A0A");
    if (!png || png->size() > 750'000 || !png->startsWith(signature))
        throw refuse();
    return WhatsAppLoginQR{sessionKey, *png, dataURL, created};
}

} // namespace lnh
