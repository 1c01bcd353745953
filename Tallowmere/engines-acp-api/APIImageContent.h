#pragma once

// The images a model-API agent sees: the task's image attachments and the image items of tool
// results, held to one set of limits and turned into the image blocks of the provider's wire
// format (the Anthropic form, or the image-URL form of the OpenAI-style APIs).

#include "model/RunFailure.h"
#include "model/RunRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace lnh::APIImageContent {

inline constexpr qsizetype imageLimit = 4;             // image attachments of a task, image items of a tool result
inline constexpr qint64 imageByteLimit = 5'242'880;    // one image's file size or decoded bytes
inline constexpr qsizetype base64Limit = 6'990'508;    // the base64 length of imageByteLimit bytes

// Provider image blocks of the task's image attachments, in order (empty when none). Throws RunFailure (blocked) with
// the owner's text, or std::system_error when a file's size or contents cannot be read.
QList<QJsonObject> attachments(const QList<JobAttachment>& attachments, bool anthropic);
// The provider image block of one tool image item ({"type": "image", "mimeType", "data": base64}), carrying its
// base64 text unchanged. Throws RunFailure (blocked).
QJsonObject native(const QJsonObject& item, bool anthropic);

struct ToolResult {
    QString text;
    QList<QJsonObject> images;
};
// A tool result's JSON text with every image item replaced by the placeholder, and the image items themselves (at
// most four). A result whose `content` is not an array of objects is encoded whole, without images. Throws RunFailure
// (blocked).
ToolResult result(const QJsonObject& toolResult);

} // namespace lnh::APIImageContent
