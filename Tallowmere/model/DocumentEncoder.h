#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lnh {

struct OfficeState;

// Encodes the office document for its saves, byte for byte as encodeDocument does, but encodes
// again only the entries that changed since the last time. An office keeps every task it ever had,
// and a save after one of them changed would otherwise encode all of them.
//
// Each entry of the document's lists (its offices, desks and jobs, and the entries of the activity
// feed, results, knowledge, usage history and every other list of records) is kept with its bytes
// and a copy of it as it was encoded. An entry that is still that same entry by shallow identity
// (json::sameShallow) gives its kept bytes; it is looked for at its place in the list, or by its id
// when entries moved. Everything else of the document is small and encoded each time.
//
// The copies share their texts and lists with the document: they cost the records themselves
// (a task's is about two kilobytes), not what the records hold. What the document changed since
// stays alive until the next encoding, which lets go of it.
//
// Comparing costs little per entry, but an office of 20,000 tasks is some forty megabytes of task
// records, read twice (the document's and the kept copies) on every save. The document's owner
// can spare that: it counts its changes by revision and tells each one here, as a change of one
// task alone (at a place in the list that it kept, or a task added at the list's end), of nothing
// among the tasks, or of anything. An encoding of the document at a revision then compares only
// the tasks told, provided each revision since the last encoding was told and none as a change of
// anything; otherwise it compares all of them.
//
// One encoding at a time; the encoder is as much the writer's as the state file. Changes may be
// told from another thread while an encoding runs.
class DocumentEncoder {
public:
    DocumentEncoder();
    ~DocumentEncoder();
    DocumentEncoder(const DocumentEncoder&) = delete;
    DocumentEncoder& operator=(const DocumentEncoder&) = delete;

    // The document reached `revision` by a change of the task at `position` alone, which stays
    // there, or (without a position) by any change. A task added at the end of the list is told
    // as a change at its new place.
    void told(quint64 revision, std::optional<qsizetype> position = std::nullopt);
    // The document reached `revision` by a change that left every task as it was.
    void toldTasksUnchanged(quint64 revision);

    // encodeDocument(document), in pieces to be written one after the other, valid until the next
    // encoding or the encoder's end. With the revision the document is at, the changes told since
    // the last encoding spare comparing the tasks they did not touch.
    std::span<const QByteArrayView> encode(const OfficeState& document, std::optional<quint64> revision = std::nullopt);

    // What the next encoding needs of the document at `revision`, taken while no encoding runs.
    // When the changes told since the last encoding named every task they touched, it holds the
    // document without its tasks, and copies of those tasks alone. A snapshot that held the whole
    // list of tasks would share it with the document, and the document's next change of any task
    // would then copy the whole list before the write had let go of it.
    class Snapshot {
    public:
        // Whether it holds the document's whole list of tasks.
        bool holdsTasks() const;

    private:
        friend class DocumentEncoder;
        struct Data;
        std::shared_ptr<const Data> data_;
    };
    Snapshot snapshot(const OfficeState& document, quint64 revision) const;
    // encodeDocument() of the document the snapshot was taken of, as encode() gives it.
    std::span<const QByteArrayView> encode(const Snapshot& snapshot);

    struct TaskCopies;

private:
    struct Parts;
    struct Told;
    std::unique_ptr<Parts> parts_;
    std::unique_ptr<Told> told_;
    std::optional<quint64> encodedRevision_;
    QList<QByteArray> between_; // the bytes around and between the lists' entries
    std::vector<QByteArrayView> pieces_;
};

} // namespace lnh
