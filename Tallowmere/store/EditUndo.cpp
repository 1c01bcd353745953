#include "store/EditUndo.h"

#include "model/Job.h"
#include "model/OfficeState.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>

#include <optional>
#include <type_traits>
#include <utility>

namespace lnh::store {

namespace {

template <class T>
struct ListOf : std::false_type {};
template <class E>
struct ListOf<QList<E>> : std::true_type {
    using Element = E;
};

template <class T>
struct MapOf : std::false_type {};
template <class K, class V>
struct MapOf<QMap<K, V>> : std::true_type {};

// Records that lists hold by an id of their own, so that a list's records are told apart however
// others moved, added or removed some of them.
template <class T>
concept Identified = requires(const T& record) {
    qHash(record.id);
    record.id == record.id;
};

template <class T>
void undo(T& now, const T& before, const T& after);

template <class R>
void undoMembers(R& now, const R& before, const R& after)
{
    static constexpr auto fields = json::Record<R>::template fields<R>();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto member = [&](const auto& field) {
            undo(now.*(field.member), before.*(field.member), after.*(field.member));
        };
        (member(json::fieldAt<I>(fields)), ...);
    }(std::make_index_sequence<decltype(fields)::size>{});
}

template <class E>
using IdOf = std::remove_cvref_t<decltype(std::declval<const E&>().id)>;

// The position of each id in `list`; nothing when an id is there twice, which no match can tell
// apart.
template <class E>
std::optional<QHash<IdOf<E>, qsizetype>> positions(const QList<E>& list)
{
    QHash<IdOf<E>, qsizetype> at;
    at.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (at.contains(list[i].id))
            return std::nullopt;
        at.insert(list[i].id, i);
    }
    return at;
}

template <class E>
void undoRecords(QList<E>& now, const QList<E>& before, const QList<E>& after)
{
    const auto wasAt = positions(before);
    const auto leftAt = positions(after);
    const auto isAt = positions(now);
    if (!wasAt || !leftAt || !isAt)
        return;
    // Records the edit added and nobody changed since go.
    QSet<IdOf<E>> added;
    for (const E& record : after) {
        const auto found = isAt->constFind(record.id);
        if (!wasAt->contains(record.id) && found != isAt->cend() && now[*found] == record)
            added.insert(record.id);
    }
    // Records the edit changed are put back where they still are.
    for (const E& record : before) {
        const auto left = leftAt->constFind(record.id);
        const auto found = isAt->constFind(record.id);
        if (left != leftAt->cend() && found != isAt->cend())
            undo(now[*found], record, after[*left]);
    }
    if (!added.isEmpty())
        now.removeIf([&](const E& record) { return added.contains(record.id); });

    // Records the edit removed come back after the one that came before them then (the nearest of
    // those still there), or first.
    QSet<IdOf<E>> present;
    for (const E& record : std::as_const(now))
        present.insert(record.id);
    QList<E> first;
    QMultiHash<IdOf<E>, E> following; // by the record they come back after
    std::optional<IdOf<E>> anchor;
    for (const E& record : before) {
        if (present.contains(record.id)) {
            anchor = record.id;
        } else if (!leftAt->contains(record.id)) { // a record the edit kept that is gone was removed since
            if (anchor)
                following.insert(*anchor, record);
            else
                first.append(record);
        }
    }
    if (first.isEmpty() && following.isEmpty())
        return;
    QList<E> merged = first;
    merged.reserve(now.size() + first.size() + following.size());
    for (const E& record : std::as_const(now)) {
        merged.append(record);
        // A multi-hash gives the newest insertion first.
        const QList<E> back = following.values(record.id);
        for (auto it = back.crbegin(); it != back.crend(); ++it)
            merged.append(*it);
    }
    now = std::move(merged);
}

template <class K, class V>
void undoEntries(QMap<K, V>& now, const QMap<K, V>& before, const QMap<K, V>& after)
{
    QList<K> keys = before.keys();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            keys.append(it.key());
    }
    for (const K& key : std::as_const(keys)) {
        const auto was = before.constFind(key);
        const auto left = after.constFind(key);
        const auto is = now.find(key);
        const bool hadIt = was != before.cend();
        const bool leftIt = left != after.cend();
        const bool hasIt = is != now.end();
        if (hadIt && leftIt && hasIt) {
            undo(*is, *was, *left);
        } else if (hasIt == leftIt && (!hasIt || *is == *left)) {
            if (hadIt)
                now.insert(key, *was);
            else
                now.remove(key);
        }
    }
}

template <class T>
void undo(T& now, const T& before, const T& after)
{
    if (before == after)
        return; // the edit left it alone
    if (now == after) {
        now = before; // and nothing else changed it since
        return;
    }
    if constexpr (json::IsRecord<T>::value) {
        undoMembers(now, before, after);
    } else if constexpr (json::IsOptional<T>::value) {
        using Value = typename T::value_type;
        if (now && before && after) {
            undo(*now, *before, *after);
        } else if constexpr (ListOf<Value>::value || MapOf<Value>::value) {
            // An unset list or map is an empty one that the edit began: what it added goes, what
            // others added since stays.
            if (now && !before && after) {
                undo(*now, Value{}, *after);
                if (now->isEmpty())
                    now.reset();
            }
        }
    } else if constexpr (ListOf<T>::value) {
        if constexpr (Identified<typename ListOf<T>::Element>)
            undoRecords(now, before, after);
    } else if constexpr (MapOf<T>::value) {
        undoEntries(now, before, after);
    }
    // Otherwise the edit and a later change met in this one value: the later change stays.
}

} // namespace

void undoEdit(OfficeState& now, const OfficeState& before, const OfficeState& after)
{
    undo(now, before, after);
}

} // namespace lnh::store
