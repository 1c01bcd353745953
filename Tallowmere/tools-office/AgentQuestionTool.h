#pragma once

// lnh_ask_user: an agent that lacks a decision asks the owner a concrete question and waits for
// the answer inside the tool call. The question is raised on the task's run, which shows it to the
// owner; the call returns the owner's answer, or the no-answer result when the question ends
// without one (the run stopped, the call was cancelled, or another question already waits).

#include "base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <memory>

namespace lnh {

class EngineRun;

namespace AgentQuestionTool {

inline constexpr qsizetype maxQuestionCharacters = 2000;
inline constexpr qsizetype maxDetailCharacters = 6000;

// The tool's definition: name, description and its closed input schema.
const QJsonObject& definition();
// Checks one call's arguments, raises the question on `run` and waits for its end; the tool
// result. Never throws. Without a run the question ends at once without an answer.
QCoro::Task<QJsonObject> handle(QJsonObject arguments, std::shared_ptr<EngineRun> run, CancellationToken cancel);

} // namespace AgentQuestionTool

} // namespace lnh
