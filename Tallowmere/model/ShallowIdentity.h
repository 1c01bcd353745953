#pragma once

// Whether a value is still the one that was copied earlier, told by identity instead of by
// content, for the document encoder's kept entries.
//
// Qt's texts, byte arrays, lists and maps share their data with their copies until one of them is
// changed, and a change of a shared one first copies the data for itself. So while a copy of a
// value is kept, a member whose data is still at the kept one's place (and of its size) holds what
// the kept one holds, however it was changed in between: a change in place of a member with one
// owner cannot happen while the copy is its second owner. Comparing those places costs a few loads
// where comparing the texts would read all of them.
//
// A record (LNH_RECORD) is the same when each of its listed fields is: those are all that its
// JSON holds. Plain values and types with a Coder of their own are compared with ==. A value equal
// in content but made anew (read from a file, assigned from another copy) counts as different:
// that only costs encoding it again.

#include "model/Json.h"

#include <concepts>
#include <cstring>
#include <optional>
#include <type_traits>

namespace lnh::json {

template <class T>
struct IsSharedArray : std::bool_constant<std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>> {};
template <class T>
struct IsSharedArray<QList<T>> : std::true_type {};

template <class T>
struct IsSharedMap : std::false_type {};
template <class K, class V>
struct IsSharedMap<QMap<K, V>> : std::true_type {};

template <class T>
concept WritesListedFields = IsRecord<T>::value && Coder<T>::writesListedFields;

// `now` is `kept`, or a copy of it that nothing changed since, as far as its JSON goes; `kept`
// must be a copy that nobody changes.
template <class T>
bool sameShallow(const T& now, const T& kept)
{
    if constexpr (IsSharedArray<T>::value) {
        // Data of no length is the same at any place. A text made from static data (a literal)
        // is never changed in place either: a change copies it first.
        return now.size() == kept.size() && (now.isEmpty() || now.constData() == kept.constData());
    } else if constexpr (IsSharedMap<T>::value) {
        return now.isSharedWith(kept) || (now.isEmpty() && kept.isEmpty());
    } else if constexpr (IsOptional<T>::value) {
        return now.has_value() == kept.has_value() && (!now || sameShallow(*now, *kept));
    } else if constexpr (std::has_unique_object_representations_v<T>) {
        // Equal values have equal bytes (ids, whole numbers, enumerations, flags).
        return std::memcmp(&now, &kept, sizeof(T)) == 0;
    } else if constexpr (WritesListedFields<T>) {
        using C = RecordCodec<T>;
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (sameShallow(now.*(C::template field<I>().member), kept.*(C::template field<I>().member)) && ...);
        }(std::make_index_sequence<C::count>{});
    } else {
        static_assert(std::equality_comparable<T>,
                      "a member of a kept record needs operator==, or a rule of its own in sameShallow");
        return now == kept;
    }
}

} // namespace lnh::json
