#pragma once

// The files attached to a task or a message being written: a row of chips that scrolls sideways,
// one chip per file with a small preview of a picture or a file symbol, its name and kind. A chip
// asks for a preview when clicked and, where the caller allows it, offers removal. Neither changes
// anything itself. And the file panel in which the owner picks files to attach.

#include "model/ResultAttachment.h"
#include "model/RunRecords.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class QFileDialog;
class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace lnh {

class ElidedLabel;
class OfficeSymbolButton;

// The 38-point square at the leading edge of a chip: a preview of a picture once one is made,
// otherwise a symbol of the file's kind. The preview is decoded on a worker thread, small, from
// the file at the attachment's path, whenever the square is first shown or the path changes; a
// file that cannot be read keeps the symbol, silently.
class WorkroomAttachmentThumbnail : public QWidget {
    Q_OBJECT

public:
    explicit WorkroomAttachmentThumbnail(const JobAttachment& attachment, QWidget* parent = nullptr);

    // Another path makes a new preview; the previous one stays until the new one is there.
    void setAttachment(const JobAttachment& attachment);
    const JobAttachment& attachment() const { return attachment_; }

    // The preview made so far; null while none is.
    const QImage& thumbnail() const { return thumbnail_; }
    // The symbol drawn while there is no preview.
    QString symbol() const;

    QSize sizeHint() const override { return {side, side}; }

    static constexpr int side = 38;
    // The longer side of a preview, in pixels.
    static constexpr int previewPixels = 160;

Q_SIGNALS:
    void thumbnailReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startPreview();

    JobAttachment attachment_;
    QImage thumbnail_;
    // The path whose preview was last asked for, so that showing again does not decode again.
    std::optional<QString> requested_;
};

// One file of the row: the thumbnail, name and kind as one button that asks for a preview, and a
// remove button while the row offers removal.
class WorkroomAttachmentChip : public QWidget {
    Q_OBJECT

public:
    explicit WorkroomAttachmentChip(const JobAttachment& attachment, QWidget* parent = nullptr);

    // The same attachment again (by id), perhaps with another name or path.
    void setAttachment(const JobAttachment& attachment);
    const JobAttachment& attachment() const;
    void setRemovable(bool removable);

    WorkroomAttachmentThumbnail* thumbnail() const { return thumbnail_; }
    QAbstractButton* previewButton() const { return preview_; }
    QAbstractButton* removeButton() const;
    QString detail() const;

    static constexpr int padding = 9;
    static constexpr int spacing = 9;
    static constexpr int radius = 9;
    static constexpr int textWidth = 175;

Q_SIGNALS:
    void previewRequested(const lnh::ResultAttachment& file);
    void removeRequested(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class PreviewButton;

    void applyColours();

    QAbstractButton* preview_ = nullptr;
    WorkroomAttachmentThumbnail* thumbnail_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QLabel* detail_ = nullptr;
    OfficeSymbolButton* remove_ = nullptr;
};

class WorkroomAttachments : public QWidget {
    Q_OBJECT

public:
    explicit WorkroomAttachments(QWidget* parent = nullptr);

    // The files to show, in order. A chip that still shows the same attachment (by id) stays,
    // with its preview.
    void setAttachments(const QList<JobAttachment>& attachments);
    const QList<JobAttachment>& attachments() const { return attachments_; }
    // Whether each chip offers a remove button; off at first.
    void setRemovable(bool removable);
    bool removable() const { return removable_; }

    // The chips in the order shown.
    QList<WorkroomAttachmentChip*> chips() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int spacing = 9;

Q_SIGNALS:
    void removeRequested(const QUuid& id);
    void previewRequested(const lnh::ResultAttachment& file);

private:
    QList<JobAttachment> attachments_;
    bool removable_ = false;
    QHash<QUuid, WorkroomAttachmentChip*> chips_;
    QList<WorkroomAttachmentChip*> order_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

// The file panel for attaching files to a task: any number of files, never folders, of any type.
// It checks and copies nothing; the import of the chosen files does.
struct WorkroomAttachmentPicker {
    // Runs the panel modally over `parent`'s window; the chosen files in the panel's order, or
    // nothing when the owner cancels.
    static QList<QUrl> choose(QWidget* parent = nullptr);
    // The panel as `choose` runs it, not yet shown.
    static QFileDialog* panel(QWidget* parent = nullptr);
    // The line above the files that says what becomes of them.
    static QString message();
};

} // namespace lnh
