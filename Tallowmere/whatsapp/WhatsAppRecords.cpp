#include "whatsapp/WhatsAppRecords.h"

namespace lnh {

// Stubs: the checks are being built.
WhatsAppSetupDraft WhatsAppSetupDraft::local(const QUuid& officeID, const QUuid& directorID,
                                             const QString& directorName, const QUuid& clientID,
                                             const QString& ownerE164)
{
    WhatsAppSetupDraft draft;
    draft.host.id = officeID;
    draft.transportMode = localTransportMode;
    draft.officeID = officeID;
    draft.directorID = directorID;
    draft.directorName = directorName;
    draft.clientID = clientID;
    draft.ownerE164 = ownerE164;
    return draft;
}

WhatsAppSetupDraft WhatsAppSetupDraft::validated() const
{
    return *this;
}

void WhatsAppInboundMessage::validate(const WhatsAppSetupDraft&) const {}

WhatsAppLoginQR WhatsAppLoginQR::make(const QString& sessionKey, const QString& dataURL, Date created)
{
    return {sessionKey, {}, dataURL, created};
}

} // namespace lnh
