#include "screens/Screens.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/workroom/WorkroomAttachments.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A landscape picture: sky, sun and hills, to tell a real preview from the symbol.
void drawPicture(const QString& path)
{
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(240, 190, 120));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 225, 120));
    painter.drawEllipse(QPointF(470, 130), 60, 60);
    painter.setBrush(QColor(60, 120, 80));
    painter.drawEllipse(QPointF(160, 460), 330, 170);
    painter.setBrush(QColor(40, 90, 60));
    painter.drawEllipse(QPointF(520, 480), 300, 160);
    painter.end();
    image.save(path);
}

// Rows of chips as the inspector shows them (read-only) and as the composer shows them (with
// remove buttons): a picture with its preview, a PDF, a picture whose file is gone and a name
// too long for its chip, in one theme.
void renderRows(InterfaceTheme theme, const QString& name)
{
    OfficeAppearance::shared().setTheme(theme);
    QTemporaryDir dir;
    const QString picture = dir.filePath(u"0-harbour-at-dusk.png"_s);
    drawPicture(picture);
    QFile pdf(dir.filePath(u"1-quarterly-report.pdf"_s));
    pdf.open(QIODevice::WriteOnly);
    pdf.close();

    const auto attachment = [](const QString& path, const QString& kind) {
        JobAttachment made;
        made.path = path;
        made.name = path.section(u'/', -1).section(u'-', 1);
        made.kind = kind;
        return made;
    };
    const QList<JobAttachment> files{
        attachment(picture, u"image"_s),
        attachment(pdf.fileName(), u"file"_s),
        attachment(dir.filePath(u"2-moved-away.jpg"_s), u"image"_s),
        attachment(dir.filePath(u"3-minutes of the board meeting with every appendix and the signed budget.docx"_s),
                   u"file"_s),
    };

    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    for (const bool removable : {false, true}) {
        column->addWidget(new QLabel(removable ? u"While writing (removable)"_s : u"On a task (read-only)"_s, &sheet));
        auto* row = new WorkroomAttachments(&sheet);
        row->setRemovable(removable);
        row->setAttachments(files);
        column->addWidget(row);
    }
    column->addStretch(1);
    sheet.resize(860, 220);
    sheet.show();
    // The previews are decoded on worker threads and handed back to the window.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    screens::save(sheet, name);
    OfficeAppearance::shared().setTheme(InterfaceTheme::voq);
}

TEST(WorkroomAttachmentsScreens, ChipRows)
{
    renderRows(InterfaceTheme::voq, u"workroom-attachments"_s);
    renderRows(InterfaceTheme::classicGold, u"workroom-attachments-classic-gold"_s);
}

} // namespace
} // namespace lnh
