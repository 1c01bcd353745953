#pragma once

// The drafts around the 40,000-byte limit of a message to the team, for every composer that sends one.

#include <QList>
#include <QString>

namespace lnh::test {

struct DraftCase {
    const char* what;
    QString text;
    bool sendable;
};

// Drafts at and one byte past the limit, in one-byte and in three-byte characters, a draft of only
// spaces and line breaks, and `words` with spaces and a line break around them.
inline QList<DraftCase> draftsAroundTheByteLimit(const QString& words)
{
    const QString threeBytes = QStringLiteral("€");
    return {
        {"40,000 bytes", QString(40'000, u'a'), true},
        {"40,001 bytes", QString(40'001, u'a'), false},
        {"40,000 bytes of three-byte characters and one more",
         threeBytes.repeated(13'333) + QStringLiteral("a"), true},
        {"one byte past in three-byte characters", threeBytes.repeated(13'334), false},
        {"spaces and line breaks only", QStringLiteral("  \n\t \n"), false},
        {"surrounding spaces", QStringLiteral("  ") + words + QStringLiteral(" \n"), true},
    };
}

} // namespace lnh::test
