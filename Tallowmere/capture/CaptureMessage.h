#pragma once

// What the capture panel decides from the office document and the owner's message alone: which
// offices, agents and projects it offers, when a message may be sent, and the task it becomes.

#include "model/OfficeState.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh::capture {

// The most a message may weigh, in UTF-8 bytes, and the length of a task's title in
// user-perceived characters.
inline constexpr qsizetype messageByteLimit = 40'000;
inline constexpr qsizetype titleLength = 120;

// The prompt of a message that carries only files.
inline constexpr char filesOnlyPrompt[] =
    "Review the attached files and explain what they show. Ask if a specific action is needed.";
inline constexpr char queueFailed[] = "The message could not be queued. Check the selected agent and office.";

// The local offices, in stored order.
QList<Office> captureOffices(const OfficeState& state);
// The office to open with: the asked one when it is local, else the first local one.
std::optional<QUuid> openingOffice(const OfficeState& state, const std::optional<QUuid>& asked);
// The office's desks that are neither paused nor archived: coordinators first, then by name in
// the order of Unicode scalar values after canonical normalisation; equal names keep stored order.
QList<Desk> captureAgents(const OfficeState& state, const std::optional<QUuid>& officeID);
// The first coordinator of those, else the first agent, else none.
std::optional<QUuid> chosenAgent(const QList<Desk>& agents);
// The office's own projects that are not archived, in stored order.
QList<OfficeProject> captureProjects(const OfficeState& state, const std::optional<QUuid>& officeID);

// What the Send button needs.
struct SendState {
    bool hasAgent = false;
    QString message;
    bool hasAttachments = false;
    bool voiceBusy = false;
    bool capturing = false;
    bool saveIssue = false;
};
bool canSend(const SendState& state);

// The task's prompt: the message trimmed, or the fixed prompt when nothing but files is sent.
QString capturePrompt(const QString& message);
// The task's title: the prompt's first 120 user-perceived characters, line breaks included.
QString captureTitle(const QString& prompt);

// The message after a dictated transcript was added: two line feeds between it and earlier text.
QString withTranscript(const QString& message, const QString& transcript);

} // namespace lnh::capture
