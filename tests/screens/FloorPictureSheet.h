#pragma once

// Pictures of office floors side by side on one sheet, each at the floor scene's size (scaled as
// asked) with a caption under it; what each cell paints is the screen's own.

#include "viewblocks/floor-art/OfficeIsometricRoomArt.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace lnh::screens {

struct FloorPicture {
    OfficeFloorPlan plan;
    QString caption;
    // Paints the picture with its top left corner at the painter's origin, at full size.
    std::function<void(QPainter&, const OfficeFloorPlan&)> paint;
};

class FloorPictureSheet : public QWidget {
public:
    FloorPictureSheet(QList<FloorPicture> pictures, int columns, qreal scale = 1)
        : pictures_(std::move(pictures)), columns_(columns), scale_(scale)
    {
        for (const FloorPicture& picture : pictures_) {
            const QSize size = OfficeIsometricRoomArt::pictureSize(picture.plan);
            cell_ = cell_.expandedTo(QSize(int(size.width() * scale_), int(size.height() * scale_) + captionHeight));
        }
        const int rows = int((pictures_.size() + columns_ - 1) / columns_);
        resize(columns_ * cell_.width() + 2 * margin, rows * cell_.height() + 2 * margin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::desk());
        QFont font = painter.font();
        font.setPixelSize(12);
        for (qsizetype index = 0; index < pictures_.size(); ++index) {
            const FloorPicture& picture = pictures_[index];
            const QPoint corner(margin + int(index % columns_) * cell_.width(), margin + int(index / columns_) * cell_.height());
            painter.save();
            painter.translate(corner);
            painter.scale(scale_, scale_);
            picture.paint(painter, picture.plan);
            painter.restore();
            painter.setFont(font);
            painter.setPen(OfficeColors::muted());
            painter.drawText(QRect(corner.x(), corner.y() + cell_.height() - captionHeight, cell_.width(), captionHeight),
                             Qt::AlignCenter, picture.caption);
        }
    }

private:
    static constexpr int margin = 12;
    static constexpr int captionHeight = 26;

    QList<FloorPicture> pictures_;
    int columns_;
    qreal scale_;
    QSize cell_;
};

} // namespace lnh::screens
