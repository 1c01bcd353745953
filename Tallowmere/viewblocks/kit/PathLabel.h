#pragma once

// A path on at most two lines of its width, selectable for copying; when it needs more, its middle
// gives way to an ellipsis, so that both the start and the file's or folder's own name stay
// readable.

#include <QLabel>

namespace lnh {

class PathLabel : public QLabel {
    Q_OBJECT

public:
    explicit PathLabel(QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return path_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int linesFor(const QString& text) const;
    void fit();

    QString path_;
};

} // namespace lnh
