#pragma once

// lnh_context and the switch of a Codex request to on-demand tools. Such an agent starts each run
// with short instructions and two tools, lnh_tools (the catalogue of the run's managed tools) and
// lnh_context, which reads the office context one page at a time: routing rules, model catalogue,
// team, office configuration, continuity and retrieved knowledge.

#include "model/EngineTypes.h"
#include "model/RunFailure.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace lnh {

namespace DeferredOfficeContext {

inline constexpr qint64 defaultPageCharacters = 8000;
inline constexpr qint64 maxPageCharacters = 12000;

// The definition of lnh_context offered to the agent.
const QJsonObject& definition();

// Answers one lnh_context call over the run's sections: one page of one section, its offsets
// counted in characters (grapheme clusters). No side effects; never throws.
QJsonObject handle(const QJsonObject& arguments, const QMap<QString, QString>& sections);

// The sections of a request as it is now: continuity, knowledge and office always; routing,
// models and team for a run with a routing context.
QMap<QString, QString> sections(const EngineRequest& request);

// The instruction text of an agent on on-demand tools: its header, the run's managed
// instructions, the discovery and archive rules and its response style.
QString codexInstructions(const EngineRequest& request);

} // namespace DeferredOfficeContext

namespace tools {

// Switches a prepared request to the two on-demand tools: lnh_tools over the request's managed
// tools and their usage texts, and lnh_context over the sections taken now. Nothing changes for a
// request with an instruction override, without tools or without a tool handler. The catalogue's
// construction failure is returned and leaves the request unchanged.
Expected<void> installDeferredContext(EngineRequest& request);

} // namespace tools

} // namespace lnh
