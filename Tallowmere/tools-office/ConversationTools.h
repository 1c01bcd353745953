#pragma once

// lnh_conversation: an agent reads back its own earlier work in full (prompts, answers, activity,
// run steps, steering notes and questions) when a recap lacks a detail. Two operations: "search"
// finds earlier jobs by keyword, "get" reads one field of one job page by page. The archive is the
// office document's job list; the tool reads it and changes nothing.
//
// Lengths, offsets and limits count characters as the owner sees them (grapheme clusters).

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace lnh {

class OfficeStore;
struct Desk;
struct Job;

namespace ConversationTools {

inline constexpr qsizetype maxQueryCharacters = 500;
inline constexpr qint64 maxSearchOffset = 1000000;
inline constexpr qint64 maxSearchLimit = 20;
inline constexpr qint64 defaultSearchLimit = 5;
inline constexpr qint64 maxPageCharacters = 8000;
inline constexpr qint64 defaultPageCharacters = 4000;
inline constexpr qsizetype maxTitleCharacters = 180;
inline constexpr qsizetype excerptCharacters = 220;
inline constexpr qsizetype excerptLead = 60;
inline constexpr qsizetype maxResultBytes = 100000;

// The six readable texts of a job, by field name.
struct Content {
    QString prompt;
    QString response;
    QString activity;
    QString runSteps; // compact JSON, keys sorted, dates in ISO 8601
    QString steeringNotes; // compact JSON array of texts
    QString question;
};

// The tool's definition: name, description and input schema.
const QJsonObject& definition();

// Answers one call of the agent `agent` from its run of job `jobID`. Every failure is an error
// result with a sentence for the agent; nothing is thrown and nothing is changed.
QJsonObject handle(const QJsonObject& arguments, const OfficeStore& store, const Desk& agent, const QUuid& jobID);

// Whether the agent may read `job` from its run of `current`: only its own jobs in its own office,
// and from a project task only those of the same project that ran in the same folder.
bool canRead(const Job& job, const Job& current, const Desk& agent);

// The eleven keys that describe a job in both operations.
QJsonObject metadata(const Job& job);

Content content(const Job& job);

// The payload as the success result: compact JSON with sorted keys, or the too-large error when it
// is over maxResultBytes of UTF-8.
QJsonObject result(const QJsonObject& payload);

} // namespace ConversationTools

} // namespace lnh
