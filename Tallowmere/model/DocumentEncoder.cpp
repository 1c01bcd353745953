#include "model/DocumentEncoder.h"

#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/ShallowIdentity.h"

#include <QHash>

#include <algorithm>
#include <concepts>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

namespace lnh {

namespace {

// The record type of a member that is a list of records, with or without an optional around it.
template <class M>
struct ListOf {
    using type = void;
};
template <class R>
struct ListOf<QList<R>> {
    using type = R;
};
template <class R>
struct ListOf<std::optional<QList<R>>> {
    using type = R;
};

template <class R>
concept Identified = requires(const R& r) {
    qHash(r.id);
    { r.id == r.id } -> std::convertible_to<bool>;
};

// The type of a record's id; a stand-in for records without one.
template <class R>
struct IDOf {
    using type = int;
};
template <Identified R>
struct IDOf<R> {
    using type = std::remove_cvref_t<decltype(std::declval<R>().id)>;
};

// Where encoded entries go: the bytes between them, written as they come and taken out before each
// list's entries, and the pieces in the order they are written.
struct Pieces {
    json::Writer between;
    QList<QByteArray>& betweenKept;
    std::vector<QByteArrayView>& pieces;

    void takeBetween()
    {
        QByteArray bytes = between.take();
        if (bytes.isEmpty())
            return;
        betweenKept.append(std::move(bytes));
        pieces.emplace_back(betweenKept.constLast());
    }
};

} // namespace

// Copies of the tasks at some places of the list, and the list's length: what a snapshot of the
// document holds of its tasks when the changes since the last encoding named the tasks they touched.
struct DocumentEncoder::TaskCopies {
    qsizetype count = 0;
    std::vector<std::pair<qsizetype, Job>> copies;

    qsizetype size() const { return count; }
    const Job& at(qsizetype position) const
    {
        const auto found = std::find_if(copies.begin(), copies.end(), [&](const auto& copy) { return copy.first == position; });
        Q_ASSERT(found != copies.end());
        return found->second;
    }
};

namespace {

using TaskCopies = DocumentEncoder::TaskCopies;

// One list's entries as they were last encoded, in list order.
template <class R>
class KeptList {
public:
    // Whether encodeChanged() takes a list of `size` entries whose only changes since the last
    // encoding are at `changed`: not when the list is shorter than before, or longer by entries
    // that are not all among `changed` (which then are the ones added at its end).
    bool accepts(qsizetype size, const QList<qsizetype>& changed) const
    {
        const std::size_t before = entries_.size();
        if (size < 0 || std::size_t(size) < before || pieces_.size() != before)
            return false;
        std::vector<bool> added(std::size_t(size) - before, false);
        for (const qsizetype at : changed) {
            if (at < 0 || at >= size)
                return false;
            if (std::size_t(at) >= before)
                added[std::size_t(at) - before] = true;
        }
        return std::find(added.begin(), added.end(), false) == added.end();
    }

    // Adds the pieces of `list`'s entries, without the brackets, keeping what they are now. With
    // `changed`, the places of the only entries that may have changed since the last encoding.
    void encode(const QList<R>& list, std::vector<QByteArrayView>& pieces, const QList<qsizetype>* changed = nullptr)
    {
        if (changed && encodeChanged(list, *changed, pieces))
            return;
        encodeAll(list, pieces);
    }

    // The entries told by `copies`, which accepts() took, and all others as they were.
    void encode(const TaskCopies& copies, const QList<qsizetype>& changed, std::vector<QByteArrayView>& pieces)
    {
        [[maybe_unused]] const bool taken = encodeChanged(copies, changed, pieces);
        Q_ASSERT(taken);
    }

    void encodeAll(const QList<R>& list, std::vector<QByteArrayView>& pieces)
    {
        const std::size_t first = pieces.size();
        next_.clear();
        next_.reserve(std::size_t(list.size()));
        // Entries are looked for at their place plus this shift, which the last entry found by its
        // id set: one added or removed before them moves all that follow by the same amount.
        qsizetype shift = 0;
        QHash<Key, qsizetype> byID;
        bool indexed = false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const R& record = list.at(i);
            std::unique_ptr<Entry>* found = nullptr;
            const qsizetype at = i + shift;
            if (at >= 0 && at < qsizetype(entries_.size()) && entries_[std::size_t(at)]
                && sameKey(entries_[std::size_t(at)]->kept, record)) {
                found = &entries_[std::size_t(at)];
            } else if constexpr (Identified<R>) {
                if (!indexed) {
                    index(byID);
                    indexed = true;
                }
                if (const auto it = byID.constFind(record.id); it != byID.cend() && entries_[std::size_t(*it)]) {
                    found = &entries_[std::size_t(*it)];
                    shift = *it - i;
                }
            }
            std::unique_ptr<Entry> entry = found ? std::move(*found) : nullptr;
            if (entry)
                refresh(*entry, record);
            else
                entry = std::make_unique<Entry>(record, bytesOf(record));
            pieces.push_back(pieceOf(*entry, i));
            next_.push_back(std::move(entry));
        }
        entries_.swap(next_);
        next_.clear(); // the entries the list no longer holds
        pieces_.assign(pieces.begin() + std::ptrdiff_t(first), pieces.end());
    }

    void clear()
    {
        entries_.clear();
        next_.clear();
        pieces_.clear();
    }

private:
    struct Entry {
        R kept;
        QByteArray bytes;
    };
    using Key = typename IDOf<R>::type;

    // The whole comparison in one function: a call for each member of a task's seventy would cost
    // more than the comparisons.
    [[gnu::flatten]] static bool unchanged(const R& record, const R& kept) { return json::sameShallow(record, kept); }

    // Keeps `record` in the entry, encoded again unless it is still the one kept.
    static void refresh(Entry& entry, const R& record)
    {
        if (unchanged(record, entry.kept))
            return;
        entry.kept = record;
        entry.bytes = bytesOf(record);
    }

    // Each entry's bytes begin with the comma that separates it from the one before.
    static QByteArrayView pieceOf(const Entry& entry, qsizetype at)
    {
        return at == 0 ? QByteArrayView(entry.bytes).sliced(1) : QByteArrayView(entry.bytes);
    }

    static bool sameKey(const R& kept, const R& record)
    {
        if constexpr (Identified<R>)
            return kept.id == record.id;
        else
            return true;
    }

    // The entries at `changed` compared, and all others taken as they are; false, with nothing
    // done, unless accepts(). `list` gives the entries at the changed places and the length.
    template <class Source>
    bool encodeChanged(const Source& list, const QList<qsizetype>& changed, std::vector<QByteArrayView>& pieces)
    {
        if (!accepts(list.size(), changed))
            return false;
        entries_.resize(std::size_t(list.size()));
        pieces_.resize(std::size_t(list.size()));
        for (const qsizetype at : changed) {
            std::unique_ptr<Entry>& entry = entries_[std::size_t(at)];
            if (entry)
                refresh(*entry, list.at(at));
            else
                entry = std::make_unique<Entry>(list.at(at), bytesOf(list.at(at)));
            pieces_[std::size_t(at)] = pieceOf(*entry, at);
        }
        pieces.insert(pieces.end(), pieces_.begin(), pieces_.end());
        return true;
    }

    // Of the size they need: the writer's buffer grows ahead of what it holds, and thousands of
    // kept entries would keep that room too.
    static QByteArray bytesOf(const R& record)
    {
        const QByteArray encoded = encodeJson(record);
        QByteArray bytes(encoded.size() + 1, Qt::Uninitialized);
        bytes[0] = ',';
        std::memcpy(bytes.data() + 1, encoded.constData(), std::size_t(encoded.size()));
        return bytes;
    }

    // The first place of each id among the entries not yet taken.
    void index(QHash<Key, qsizetype>& byID) const
    {
        byID.reserve(qsizetype(entries_.size()));
        for (std::size_t j = 0; j < entries_.size(); ++j) {
            if (entries_[j] && !byID.contains(entries_[j]->kept.id))
                byID.insert(entries_[j]->kept.id, qsizetype(j));
        }
    }

    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Entry>> next_; // the next order, built during an encoding
    std::vector<QByteArrayView> pieces_;       // the entries' pieces as last encoded
};

// A member that is encoded whole each time.
struct NotKept {};

template <class M, class R = typename ListOf<M>::type>
struct KeptMember {
    using type = NotKept;
};
template <class M, class R>
    requires json::WritesListedFields<R>
struct KeptMember<M, R> {
    using type = KeptList<R>;
};

// A record whose lists of records are kept entry by entry; it is written as RecordCodec writes it.
template <class R>
class KeptRecord {
public:
    // `changedJobs`: the places of the only tasks that may have changed since the last encoding;
    // with `copies`, the record's tasks are those copies and the entries kept, whatever the record
    // itself holds.
    void encode(const R& record, Pieces& out, const QList<qsizetype>* changedJobs, const TaskCopies* copies = nullptr)
    {
        out.between.beginObject();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (encodeField<I>(record, out, changedJobs, copies), ...);
        }(std::make_index_sequence<C::count>{});
        out.between.endObject();
        out.takeBetween();
    }

    // Whether the record's tasks, `size` of them, can be encoded from copies of those at `changed`
    // and the entries kept.
    bool acceptsTaskChanges(qsizetype size, const QList<qsizetype>& changed) const
    {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (acceptsTasksAt<I>(size, changed) && ...);
        }(std::make_index_sequence<C::count>{});
    }

private:
    using C = json::RecordCodec<R>;
    template <std::size_t I>
    using Kept = typename KeptMember<typename C::template Member<I>>::type;

    template <std::size_t I>
    static constexpr bool holdsTasks = !std::is_same_v<Kept<I>, NotKept>
                                       && std::is_same_v<typename ListOf<typename C::template Member<I>>::type, Job>
                                       && !C::template optional<I>;

    template <std::size_t I>
    bool acceptsTasksAt(qsizetype size, const QList<qsizetype>& changed) const
    {
        if constexpr (holdsTasks<I>)
            return std::get<I>(lists_).accepts(size, changed);
        else
            return true;
    }

    template <std::size_t I>
    void encodeField(const R& record, Pieces& out, const QList<qsizetype>* changedJobs, const TaskCopies* copies)
    {
        if constexpr (std::is_same_v<Kept<I>, NotKept>) {
            C::template writeField<I>(out.between, record);
        } else {
            using Element = typename ListOf<typename C::template Member<I>>::type;
            const auto& value = record.*(C::template field<I>().member);
            Kept<I>& kept = std::get<I>(lists_);
            if constexpr (holdsTasks<I>) {
                if (copies && changedJobs) {
                    out.between.key(C::template field<I>().key);
                    out.between.beginArray();
                    out.takeBetween();
                    kept.encode(*copies, *changedJobs, out.pieces);
                    out.between.endArray();
                    return;
                }
            }
            const QList<Element>* list = nullptr;
            if constexpr (C::template optional<I>) {
                if (!value) {
                    kept.clear();
                    return;
                }
                list = &*value;
            } else {
                list = &value;
            }
            out.between.key(C::template field<I>().key);
            out.between.beginArray();
            out.takeBetween();
            kept.encode(*list, out.pieces, std::is_same_v<Element, Job> ? changedJobs : nullptr);
            out.between.endArray();
        }
    }

    template <class Indices>
    struct Lists;
    template <std::size_t... I>
    struct Lists<std::index_sequence<I...>> {
        using type = std::tuple<Kept<I>...>;
    };
    typename Lists<std::make_index_sequence<C::count>>::type lists_;
};

} // namespace

struct DocumentEncoder::Parts : KeptRecord<OfficeState> {};

// The changes told and not yet taken by an encoding, as runs of revisions that changed the same
// task (a task that streams its text changes on and on), none of the tasks, or anything.
struct DocumentEncoder::Told {
    // A change of the task at a place, of no task (a place of -1), or of anything.
    static constexpr qsizetype noTask = -1;
    struct Run {
        quint64 from;
        quint64 to;
        std::optional<qsizetype> position;
    };
    // Beyond this many runs (tasks changed in turn), they count as a change of anything.
    static constexpr std::size_t kept = 256;

    std::mutex mutex;
    std::vector<Run> runs;

    void add(quint64 revision, std::optional<qsizetype> position)
    {
        const std::lock_guard lock(mutex);
        if (!runs.empty() && runs.back().position == position && runs.back().to + 1 == revision) {
            runs.back().to = revision;
        } else if (runs.size() < kept) {
            runs.push_back(Run{revision, revision, position});
        } else {
            const quint64 from = runs.front().from;
            runs.clear();
            runs.push_back(Run{from, revision, std::nullopt});
        }
    }

    // The places of the tasks changed alone after `since` up to `until`; nothing when some change
    // in between was of anything, or not told. Forgets the changes up to `until`.
    std::optional<QList<qsizetype>> take(std::optional<quint64> since, quint64 until)
    {
        const std::lock_guard lock(mutex);
        std::optional<QList<qsizetype>> positions = collect(since, until);
        std::erase_if(runs, [&](const Run& run) { return run.to <= until; });
        for (Run& run : runs)
            run.from = std::max(run.from, until + 1);
        return positions;
    }

    // What take() would give, forgetting nothing.
    std::optional<QList<qsizetype>> peek(std::optional<quint64> since, quint64 until)
    {
        const std::lock_guard lock(mutex);
        return collect(since, until);
    }

private:
    std::optional<QList<qsizetype>> collect(std::optional<quint64> since, quint64 until) const
    {
        QList<qsizetype> positions;
        quint64 covered = 0;
        bool anything = !since || *since > until;
        for (const Run& run : runs) {
            const quint64 from = since ? std::max(run.from, *since + 1) : run.from;
            const quint64 to = std::min(run.to, until);
            if (from > to)
                continue;
            covered += to - from + 1;
            if (!run.position)
                anything = true;
            else if (*run.position != noTask)
                positions.append(*run.position);
        }
        if (anything || covered != until - *since)
            return std::nullopt;
        return positions;
    }
};

DocumentEncoder::DocumentEncoder() : parts_(std::make_unique<Parts>()), told_(std::make_unique<Told>()) {}

DocumentEncoder::~DocumentEncoder() = default;

void DocumentEncoder::told(quint64 revision, std::optional<qsizetype> position)
{
    if (position && *position < 0)
        position.reset();
    told_->add(revision, position);
}

void DocumentEncoder::toldTasksUnchanged(quint64 revision)
{
    told_->add(revision, Told::noTask);
}

std::span<const QByteArrayView> DocumentEncoder::encode(const OfficeState& document, std::optional<quint64> revision)
{
    const std::optional<QList<qsizetype>> changedJobs =
        revision ? told_->take(encodedRevision_, *revision) : std::nullopt;
    encodedRevision_ = revision;
    between_.clear();
    pieces_.clear();
    Pieces out{json::Writer{}, between_, pieces_};
    parts_->encode(document, out, changedJobs ? &*changedJobs : nullptr);
    return pieces_;
}

struct DocumentEncoder::Snapshot::Data {
    OfficeState document;
    quint64 revision = 0;
    // With the tasks copied: their places, and the copies. The document then holds no tasks.
    std::optional<QList<qsizetype>> changed;
    TaskCopies tasks;
};

DocumentEncoder::Snapshot DocumentEncoder::snapshot(const OfficeState& document, quint64 revision) const
{
    auto data = std::make_shared<Snapshot::Data>();
    data->revision = revision;
    std::optional<QList<qsizetype>> changed = told_->peek(encodedRevision_, revision);
    if (changed && parts_->acceptsTaskChanges(document.jobs.size(), *changed)) {
        OfficeState without = document;
        without.jobs = QList<Job>();
        data->document = std::move(without);
        data->tasks.count = document.jobs.size();
        for (const qsizetype at : std::as_const(*changed)) {
            if (std::none_of(data->tasks.copies.begin(), data->tasks.copies.end(), [&](const auto& copy) { return copy.first == at; }))
                data->tasks.copies.emplace_back(at, document.jobs.at(at));
        }
        data->changed = std::move(changed);
    } else {
        data->document = document;
    }
    Snapshot made;
    made.data_ = std::move(data);
    return made;
}

std::span<const QByteArrayView> DocumentEncoder::encode(const Snapshot& snapshot)
{
    const Snapshot::Data& data = *snapshot.data_;
    if (!data.changed)
        return encode(data.document, data.revision);
    // The changes were read when the snapshot was made; the ones told since are for later.
    (void)told_->take(encodedRevision_, data.revision);
    encodedRevision_ = data.revision;
    between_.clear();
    pieces_.clear();
    Pieces out{json::Writer{}, between_, pieces_};
    parts_->encode(data.document, out, &*data.changed, &data.tasks);
    return pieces_;
}

bool DocumentEncoder::Snapshot::holdsTasks() const
{
    return data_ && !data_->changed;
}

} // namespace lnh
