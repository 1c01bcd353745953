#pragma once

// Byte-level checks of the JSON that passes through the bridge. The relay forwards input lines
// and broker answers as they are whenever that is allowed, so it only needs to know whether a text
// is valid and where a few members lie, never a decoded document.

#include <QByteArrayView>

namespace lnh::bridge {

// One input line, seen as standard JSON (RFC 8259, without the decoder's leniencies).
struct LineShape {
    enum class Id {
        Absent,  // the top-level object has no member "id": a notification
        Present, // exactly one member written plainly as "id"; its value is at idBegin/idLength
        Unsure,  // a key spelled with escapes or a repeated "id": only a full decode can tell
    };
    bool object = false; // valid JSON whose top level is an object
    Id id = Id::Absent;
    qsizetype idBegin = 0;
    qsizetype idLength = 0;
};

LineShape inspectLine(QByteArrayView line);

// True when `text` is a JSON object that decoding and re-encoding compactly with sorted keys would
// give back byte for byte: no whitespace between tokens, plain ASCII keys strictly ascending at
// every level, only the escapes the encoder itself writes, and integers it writes the same way.
// Anything else answers false and is left to the full decode.
bool isCompactSorted(QByteArrayView text);

} // namespace lnh::bridge
