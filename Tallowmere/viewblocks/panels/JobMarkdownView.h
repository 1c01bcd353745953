#pragma once

// An agent's markdown answer, shown as a column of blocks: paragraphs, headings, list items,
// quotes, code, rows of local files with a Preview button, and dividers. Text is selectable. A
// link to a local file asks the caller for a preview, a web link opens in the default browser,
// and any other link does nothing: an agent wrote the answer, so no other address is followed.
//
// Answers stream in: setting the same text again does nothing, and only the rows whose block
// changed are redrawn. While an answer streams, its last paragraph is drawn by a StreamedText,
// which lays out only what was added; once it is complete, every block is shown as usual.

#include "model/ResultAttachment.h"
#include "viewblocks/panels/JobMarkdown.h"

#include <QList>
#include <QWidget>

#include <functional>

class QUrl;
class QVBoxLayout;

namespace lnh {

class JobMarkdownView : public QWidget {
    Q_OBJECT

public:
    explicit JobMarkdownView(QWidget* parent = nullptr);

    // `streaming`: the text is still being written, by pieces added at its end.
    void setText(const QString& text, bool streaming = false);
    QString text() const { return text_; }
    const QList<JobMarkdownBlock>& blocks() const { return blocks_; }
    // The row that shows block `index`.
    QWidget* blockRow(qsizetype index) const { return rows_.value(index); }

    // For an answer that always takes the whole width of its column, as in a conversation: its
    // texts are laid out only at the width they are given, never for a size hint.
    void setFillsWidth(bool fills);
    bool fillsWidth() const { return fillsWidth_; }
    QSize sizeHint() const override;

    // Receives the file a local link or a file row's Preview button names.
    void setPreview(std::function<void(const ResultAttachment&)> preview);
    // Opens a web link; unless replaced, the browser, and where none opened it a message says so.
    void setWebOpener(std::function<void(const QUrl&)> open);

    // What a click on a link in the answer does: a preview of a local file, a web page in the
    // browser, or nothing.
    void openLink(const QUrl& url);

private:
    QWidget* makeRow(const JobMarkdownBlock& block, bool streamed);
    // Shows a block in the row that showed another of the same kind.
    void updateRow(QWidget* row, const JobMarkdownBlock& block, bool streamed);
    void preview(const QString& title, const QString& path);

    QString text_;
    bool streaming_ = false;
    bool fillsWidth_ = false;
    // The block whose row shows it as it streams, else -1.
    qsizetype streamed_ = -1;
    QList<JobMarkdownBlock> blocks_;
    QList<QWidget*> rows_;
    QVBoxLayout* column_ = nullptr;
    std::function<void(const ResultAttachment&)> preview_;
    std::function<void(const QUrl&)> openWeb_;
};

} // namespace lnh
