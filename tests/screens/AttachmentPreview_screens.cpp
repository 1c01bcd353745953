#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/preview/FilePreview.h"
#include "viewblocks/preview/PreviewFiles.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The attachment preview of the gallery's office over files made for it: a long log, a chart, a
// three-page brief and a document it cannot show.
class AttachmentPreviewScreens : public ::testing::Test {
protected:
    AttachmentPreviewScreens() { store = screens::galleryOffice(dir.path()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The preview of `location` once its content is shown.
    std::unique_ptr<FilePreview> open(const QString& location, const QString& title = {})
    {
        auto preview = std::make_unique<FilePreview>(*store, ResultAttachment{newID(), title, location});
        QSignalSpy shown(preview.get(), &FilePreview::contentShown);
        preview->show();
        EXPECT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }, test::kGenerousWaitMs));
        return preview;
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
};

TEST_F(AttachmentPreviewScreens, TextAtItsLimit)
{
    // Log lines past the limit, some longer than the sheet is wide.
    QByteArray log;
    for (int line = 1; log.size() <= 600'000; ++line)
        log += "2026-05-14 09:" + QByteArray::number(10 + line % 50) + " import row " + QByteArray::number(line)
               + (line % 7 == 0 ? " skipped: the price column holds a text where a number belongs, see the catalogue "
                                  "export of the spring range for the original value\n"
                                : " ok\n");
    ASSERT_TRUE(test::writeFile(path(u"catalogue-import.log"_s), log));
    const auto preview = open(path(u"catalogue-import.log"_s), u"Catalogue import log"_s);
    screens::save(*preview, u"attachment-preview-text"_s);
    // The end of the text, with the note that it goes on.
    auto* text = preview->findChild<QPlainTextEdit*>(u"previewText"_s);
    ASSERT_NE(text, nullptr);
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    screens::save(*preview, u"attachment-preview-text-limit"_s);
}

TEST_F(AttachmentPreviewScreens, Image)
{
    QImage chart(2400, 1500, QImage::Format_RGB32);
    QPainter painter(&chart);
    QLinearGradient sky(0, 0, 0, 1500);
    sky.setColorAt(0, QColor(34, 52, 66));
    sky.setColorAt(1, QColor(18, 24, 30));
    painter.fillRect(chart.rect(), sky);
    const int heights[] = {420, 610, 530, 880, 1020, 760, 1180};
    for (int bar = 0; bar < 7; ++bar)
        painter.fillRect(QRect(200 + bar * 300, 1350 - heights[bar], 180, heights[bar]), QColor(136, 198, 165));
    painter.end();
    ASSERT_TRUE(chart.save(path(u"spring-sales.png"_s)));
    const auto preview = open(path(u"spring-sales.png"_s), u"Spring sales by week"_s);
    screens::save(*preview, u"attachment-preview-image"_s);
}

TEST_F(AttachmentPreviewScreens, Pdf)
{
    // A brief of three pages, each with a heading and a few paragraphs.
    {
        QPdfWriter writer(path(u"brief.pdf"_s));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        const QString paragraph =
            u"The spring range goes live on the first of May. Every product page needs the new photographs, the "
            "revised prices and a short text that names the material and the care instructions. Keep the existing "
            "file names so that the shop's links stay valid."_s;
        for (int page = 1; page <= 3; ++page) {
            if (page > 1)
                writer.newPage();
            painter.setFont(QFont(u"DejaVu Sans"_s, 20, QFont::Bold));
            painter.drawText(QRectF(60, 60, 475, 40), u"Spring range brief · part %1"_s.arg(page));
            painter.setFont(QFont(u"DejaVu Sans"_s, 11));
            for (int block = 0; block < 5; ++block)
                painter.drawText(QRectF(60, 130 + block * 120, 475, 110), Qt::TextWordWrap, paragraph);
        }
    }
    const auto preview = open(path(u"brief.pdf"_s));
    auto* pdf = preview->findChild<PdfPreview*>();
    ASSERT_NE(pdf, nullptr);
    pdf->setPage(1);
    ASSERT_TRUE(test::waitUntil([&] { return !pdf->pageImage().isNull(); }, test::kGenerousWaitMs));
    screens::save(*preview, u"attachment-preview-pdf"_s);
}

TEST_F(AttachmentPreviewScreens, Unavailable)
{
    ASSERT_TRUE(test::writeFile(path(u"contract.docx"_s), "PK\x03\x04"));
    {
        const auto preview = open(path(u"contract.docx"_s), u"Supplier contract"_s);
        screens::save(*preview, u"attachment-preview-unavailable"_s);
    }
    // A web link: no preview and nothing to reveal.
    const auto link = open(u"https://example.com/reports/spring"_s);
    screens::save(*link, u"attachment-preview-web-link"_s);
}

} // namespace
} // namespace lnh
