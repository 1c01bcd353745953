#include "viewblocks/kit/PathLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

namespace lnh {

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PathLabel::setPath(const QString& path)
{
    path_ = path;
    fit();
}

void PathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

int PathLabel::linesFor(const QString& text) const
{
    const QFontMetrics metrics = fontMetrics();
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width()), 1 << 20), Qt::TextWrapAnywhere, text);
    return qRound(qreal(bounds.height()) / metrics.lineSpacing());
}

void PathLabel::fit()
{
    QString shown = path_;
    if (linesFor(shown) > 2) {
        // The most characters, split between head and tail, that still fit two lines.
        qsizetype low = 0;
        qsizetype high = path_.size();
        const auto cut = [this](qsizetype kept) -> QString {
            return path_.left(kept - kept / 2) + QChar(0x2026) + path_.right(kept / 2);
        };
        while (low < high) {
            const qsizetype middle = (low + high + 1) / 2;
            if (linesFor(cut(middle)) <= 2)
                low = middle;
            else
                high = middle - 1;
        }
        shown = cut(low);
    }
    if (text() != shown)
        setText(shown);
}

} // namespace lnh
