#pragma once

#include <QStringView>

namespace lnh {

// Agents carry a person's name; what they do is shown as their role. The setup and the director's
// hires use this to turn away names that are really job titles.
struct AgentNaming {
    AgentNaming() = delete;

    // True when the name, trimmed and folded case- and diacritic-insensitively, has 2 to 70
    // characters, one to four words, a letter, no line break and none of the reserved job words
    // ("Orchestrator", "QA Lead" and "Geschäftsführer" are not personal names).
    static bool isPersonal(QStringView name);
};

} // namespace lnh
