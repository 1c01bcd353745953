#pragma once

// The sheet that previews one attachment inside the application: the start of a plain-text file,
// a picture scaled down, or a PDF document page by page; anything else gets a short explanation.
// It offers to reveal the file in the file manager, and never launches, runs or changes it.
// Results, tasks, messages and the composer all open it for their files.

#include "model/ResultAttachment.h"
#include "viewblocks/kit/OpenerDismissedDialog.h"
#include "viewblocks/preview/FilePreviewContent.h"
#include "viewblocks/preview/PdfDocument.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QThreadPool;

namespace lnh {

class OfficeStore;
class OfficeQuietButton;
class PathLabel;
class PdfPreview;
class SpacedLabel;

class FilePreview : public OpenerDismissedDialog {
    Q_OBJECT

public:
    // `close` is what the close button, "Done" and Escape do; without one the sheet closes itself.
    // The file is loaded away from the window's thread; until it arrives the sheet shows that it
    // is loading.
    FilePreview(OfficeStore& store, const ResultAttachment& attachment, std::function<void()> close = {},
                QWidget* parent = nullptr);
    ~FilePreview() override;

    // Opens the preview as a sheet over `parent`'s window; it deletes itself when closed.
    static FilePreview* present(OfficeStore& store, const ResultAttachment& attachment, QWidget* parent);

    const ResultAttachment& attachment() const { return attachment_; }
    // Shows another attachment. A new location is loaded again; what the sheet shows stays until
    // the new content is there.
    void setAttachment(const ResultAttachment& attachment);
    const FilePreviewContent& content() const { return content_; }

    // Whether the sheet offers to reveal `location`: always but for a web link.
    static bool offersReveal(const QString& location);

    // The threads that load files and draw pages for previews: their own, so that a file that
    // takes long holds up none of the application's other work.
    static QThreadPool& workers();

Q_SIGNALS:
    // The content for the current location is shown.
    void contentShown();

private:
    void build();
    void load();
    void display(FilePreviewContent content);
    void reveal();

    QPointer<OfficeStore> store_;
    ResultAttachment attachment_;
    FilePreviewContent content_;
    // Counts the loads begun, so that the answer of one overtaken by another is dropped.
    quint64 loads_ = 0;
    // Set when the load under way is overtaken by another or the sheet goes: it gives up.
    std::shared_ptr<std::atomic_bool> loadCancelled_;

    SpacedLabel* name_ = nullptr;
    PathLabel* location_ = nullptr;
    QStackedWidget* area_ = nullptr;
    OfficeQuietButton* reveal_ = nullptr;
};

// A picture scaled to fit the widget with its proportions kept, centred within an inset, drawn
// smoothly.
class FilePreviewPicture : public QWidget {
    Q_OBJECT

public:
    FilePreviewPicture(int inset, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

    QSize sizeHint() const override { return {200, 200}; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int inset_;
    QImage image_;
};

// The pages of a PDF document one at a time, with arrows between them. Each page is drawn away
// from the window's thread, once while it stays among the last few shown; a page that takes
// longer than the time allowed is explained instead, and the drawing ends with the preview.
class PdfPreview : public QWidget {
    Q_OBJECT

public:
    explicit PdfPreview(std::shared_ptr<PdfDocument> document, QWidget* parent = nullptr);
    ~PdfPreview() override;

    // How long one page may take to draw; changed by tests only.
    static std::chrono::milliseconds renderLimit();
    static void setRenderLimit(std::chrono::milliseconds limit);

    // The zero-based index of the page shown.
    int page() const { return page_; }
    void setPage(int page);
    // The picture of the page shown; null while it is being drawn or when it yields none.
    QImage pageImage() const;
    // Whether the page shown took too long to draw and is explained instead.
    bool pageUnavailable() const;

Q_SIGNALS:
    // The picture of the page shown is there (or the page has none).
    void pageShown();

private:
    void showPage();

    void showDrawn(const PdfDocument::Page& page);

    std::shared_ptr<PdfDocument> document_;
    // Set when the preview goes: every drawing it started gives up.
    std::shared_ptr<std::atomic_bool> cancelled_ = std::make_shared<std::atomic_bool>(false);
    int page_ = 0;
    // The pages drawn lately, the latest last; one given up stays too, so that it is not tried again.
    QList<std::pair<int, PdfDocument::Page>> drawn_;
    QStackedWidget* pageArea_ = nullptr;
    FilePreviewPicture* picture_ = nullptr;
    QWidget* unavailable_ = nullptr;
    QLabel* pager_ = nullptr;
    OfficeQuietButton* previous_ = nullptr;
    OfficeQuietButton* next_ = nullptr;
};

} // namespace lnh
