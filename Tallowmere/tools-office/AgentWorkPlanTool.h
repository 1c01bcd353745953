#pragma once

// lnh_work_plan: an agent of any provider shows and updates the visible work plan of the
// assignment it runs. The tool only reports progress; it runs nothing and changes no permission.
// A valid call becomes the run's plan event, as a plan that an engine reports by itself.

#include <QJsonObject>

namespace lnh {

class EngineRun;

namespace AgentWorkPlanTool {

inline constexpr qsizetype maxSteps = 20;
inline constexpr qsizetype maxExplanationCharacters = 2000;
inline constexpr qsizetype maxStepCharacters = 500;

// The tool's definition: name, description and input schema.
const QJsonObject& definition();
// Checks one call's arguments and publishes the plan through the run; the tool result. Without a
// run, or with a cancelled one, nothing is published.
QJsonObject handle(const QJsonObject& arguments, EngineRun* run);

} // namespace AgentWorkPlanTool

} // namespace lnh
