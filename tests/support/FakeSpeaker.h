#pragma once

// A speaker that records what it is asked to do instead of speaking, for tests of what the office
// reads aloud.

#include "viewblocks/panels/OfficeFeedback.h"

#include <QList>
#include <QStringList>

namespace lnh::test {

// Records what it is asked to do, in order; lists the voices a test gives it, and fails to speak
// with the problem a test gives it.
struct FakeSpeaker : OfficeSpeaker {
    struct Said {
        QString text;
        QString voiceID;
        double rate = 0;
    };
    QList<InstalledVoice> installed;
    QStringList events; // "stop" and "say"
    QList<Said> said;
    std::optional<SpeechProblem> problem;

    QList<InstalledVoice> voices() override { return installed; }
    void stop() override { events << QStringLiteral("stop"); }
    void say(const QString& text, const QString& voiceID, double rate, std::function<void(SpeechProblem)> failed) override
    {
        events << QStringLiteral("say");
        said.append({text, voiceID, rate});
        if (problem && failed)
            failed(*problem);
    }
};

} // namespace lnh::test
