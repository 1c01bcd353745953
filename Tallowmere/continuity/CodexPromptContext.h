#pragma once

// Texts that a Codex run receives about its own earlier conversation.

#include "model/Desk.h"
#include "model/Job.h"

#include <QList>
#include <QString>

namespace lnh {

struct CodexPromptContext {
    CodexPromptContext() = delete;

    // How many of the newest exchanges the block shows, and how much of each side.
    static constexpr qsizetype shownExchanges = 2;
    static constexpr qsizetype excerptCharacters = 1000;

    // The agent's last saved exchanges in the task's scope, for a run that starts a fresh provider
    // thread: the finished jobs of the same desk, office and project (other than the task and
    // work sent to other offices; for a project task only those run in the same canonical folder),
    // counted in full and the two newest shown, older first, as excerpts in compact JSON under
    // three header lines. Empty text when there is none.
    static QString recentConversation(const Desk& desk, const Job& task, const QString& folder,
                                      const QList<Job>& jobs);
};

} // namespace lnh
