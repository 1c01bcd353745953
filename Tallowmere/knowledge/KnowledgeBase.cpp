#include "knowledge/KnowledgeBase.h"

#include "model/JsonMembers.h"

namespace lnh {

std::optional<KnowledgeFacts> KnowledgeFacts::from(const KnowledgeRecord& record)
{
    try {
        return json::decodeRecord<KnowledgeFacts>(record.json);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

KnowledgeRecord KnowledgeFacts::stored() const
{
    return KnowledgeRecord{{json::encodeRecord(*this)}};
}

QList<KnowledgeFacts> knowledge::records(const OfficeState& state)
{
    QList<KnowledgeFacts> facts;
    if (!state.knowledge)
        return facts;
    facts.reserve(state.knowledge->size());
    for (const KnowledgeRecord& stored : *state.knowledge)
        if (std::optional<KnowledgeFacts> record = KnowledgeFacts::from(stored))
            facts.append(std::move(*record));
    return facts;
}

std::optional<KnowledgeFacts> knowledge::record(const OfficeState& state, const QUuid& id)
{
    if (!state.knowledge)
        return std::nullopt;
    for (const KnowledgeRecord& stored : *state.knowledge)
        if (uuidMember(stored.json, "id") == id)
            return KnowledgeFacts::from(stored);
    return std::nullopt;
}

} // namespace lnh
