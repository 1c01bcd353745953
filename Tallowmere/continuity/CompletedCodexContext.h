#pragma once

// Continuity notes as their readers see them, and which of them were written at the end of a
// task rather than taken as a checkpoint before one.

#include "model/Job.h"
#include "model/WorkRecords.h"

#include <QList>

#include <QString>

#include <optional>

namespace lnh {

struct CompletedCodexContext {
    CompletedCodexContext() = delete;

    // The longest completion note, in characters, counted on the text as the director wrote it.
    static constexpr qsizetype noteCharacterLimit = 8000;
    // The longest provider session id a completion note records, in characters.
    static constexpr qsizetype sessionCharacterLimit = 512;

    // The note itself, untrimmed, when it is not blank, has at most 8,000 characters and holds no
    // control or format character but tab, line feed and carriage return; else nothing.
    static std::optional<QString> validated(const std::optional<QString>& note);

    // The note's own flag when it has one. A note stored before the flag existed is a completion
    // note when at least one job of its office, agent and project links to it and none of those
    // jobs recorded the usage of a preparation turn: checkpoints and maintenance record theirs, a
    // completion note never does.
    static bool isTaskCompletionNote(const ConversationHandoff& note, const QList<Job>& jobs);
};

} // namespace lnh
