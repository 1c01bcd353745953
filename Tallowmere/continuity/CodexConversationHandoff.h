#pragma once

// The continuity checkpoint of an agent's provider session: one extra, tool-less turn in the
// agent's existing conversation that asks the agent to write its own continuity note, and the
// check of the note it sends back. Whoever runs the checkpoint handles the turn's events and
// stores the accepted note.

#include "model/EngineTypes.h"
#include "model/RunFailure.h"

#include <QString>

namespace lnh {

struct CodexConversationHandoff {
    CodexConversationHandoff() = delete;

    // The longest reply that is still read, in UTF-8 bytes; a caller collecting the reply cancels
    // the turn once its text grows beyond it.
    static constexpr qsizetype replyByteLimit = 73024;
    // The longest accepted note, in characters, after trimming.
    static constexpr qsizetype noteCharacterLimit = 12000;

    // The developer instructions of the checkpoint turn.
    static const QString instructions;
    // The turn prompt of the checkpoint turn.
    static const QString prompt;

    static const QString invalidReply;
    static const QString invalidNote;

    // The checkpoint request made from a run's request: the same desk and provider session with
    // read-only access, no tools, routing, attachments, project folders or context blocks, and the
    // checkpoint instructions and prompt. Every other field is kept.
    static EngineRequest request(const EngineRequest& from);

    // The note that the whole reply of the checkpoint turn carries, trimmed; a blocked failure with
    // `invalidReply` when the reply is too long, not a JSON object or has any key but a text
    // "continuity", with `invalidNote` when the note is blank, too long or holds a control or
    // format character other than tab, line feed and carriage return. A note is never cut.
    static Expected<QString> validation(const QString& output);
};

} // namespace lnh
