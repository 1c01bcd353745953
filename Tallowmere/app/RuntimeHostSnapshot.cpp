#include "app/RuntimeHostSnapshot.h"

#include "model/Json.h"


namespace lnh {

QByteArray RuntimeHostSnapshot::toJson() const
{
    return encodeJson(*this);
}

std::expected<RuntimeHostSnapshot, json::DecodeError> RuntimeHostSnapshot::fromJson(QByteArrayView bytes)
{
    return decodeJson<RuntimeHostSnapshot>(bytes);
}

} // namespace lnh
