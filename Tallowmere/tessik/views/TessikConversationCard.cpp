#include "tessik/views/TessikConversationCard.h"

namespace lnh {

// Stub: the card is being built.
TessikConversationCard::TessikConversationCard(QWidget* parent) : QWidget(parent) {}

void TessikConversationCard::setInputs(const Inputs& inputs)
{
    inputs_ = inputs;
}

bool TessikConversationCard::needsAttention() const
{
    return inputs_.task.status == u"awaitingReview" || inputs_.task.status == u"approval"
        || !inputs_.task.error.isEmpty();
}

} // namespace lnh
