#pragma once

// The files the owner attaches to a message or task. Chosen files are copied at once into a new
// folder of "Attachments" beside the state file, so a task keeps them however the originals change
// later; the task stores only descriptions of the copies, which are checked again before the task
// is queued or run.

#include "model/RunFailure.h"
#include "model/RunRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

namespace lnh {

class OfficeStore;

namespace runtime {

// The folder "Attachments" beside the store's state file; it may not exist yet.
QString attachmentsRoot(const OfficeStore& store);

// Copies one to twelve chosen local files, each a regular file (links followed) of at most 32 MB,
// into a new folder named by an upper-case UUID inside `attachmentsRoot`, made with its parents.
// The descriptions come in the chosen order. On any failure the new folder is removed again and
// nothing is returned; errors of the file system carry the system's reason. Blocks while it
// copies, on whatever thread calls it.
Expected<QList<JobAttachment>> importJobAttachments(const QString& attachmentsRoot, const QList<QUrl>& urls);
// The same for the store's attachments, copying on a worker thread so that the window stays
// responsive; continues on the main thread. The store is read only when the call is made.
QCoro::Task<Expected<QList<JobAttachment>>> importJobAttachments(const OfficeStore& store, QList<QUrl> urls);

// At most twelve attachments, each a regular file inside the state folder's "Attachments".
Expected<void> validateJobAttachments(const OfficeStore& store, const QList<JobAttachment>& attachments);

} // namespace runtime

} // namespace lnh
