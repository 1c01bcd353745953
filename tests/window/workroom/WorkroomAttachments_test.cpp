#include "window/workroom/WorkroomAttachments.h"

#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

JobAttachment attachment(const QString& path, std::optional<QString> kind = std::nullopt)
{
    JobAttachment made;
    made.path = path;
    made.name = path.section(u'/', -1);
    made.kind = std::move(kind);
    return made;
}

// Lets every preview still being decoded finish, and hands its result to the main thread.
void finishPreviews()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

class WorkroomAttachmentsTest : public ::testing::Test {
protected:
    WorkroomAttachmentsTest()
    {
        row.resize(900, 80);
        row.show();
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& data = "content")
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path(name);
    }
    // A picture of the given size, in the format of its extension.
    QString picture(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path(name)));
        return path(name);
    }
    // A JPEG stored `size` large whose metadata says to show it turned a quarter clockwise, as
    // cameras write portraits.
    QString turnedPhoto(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "JPG"));
        // An EXIF block with the one orientation entry 6, right after the start marker.
        const QByteArray exif = QByteArray("Exif\0\0", 6)
            + QByteArray::fromHex("4d4d002a00000008" "0001" "011200030000000100060000" "00000000");
        const qsizetype length = exif.size() + 2;
        jpeg.insert(2, QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xff) + exif);
        return write(name, jpeg);
    }

    void show(const QList<JobAttachment>& attachments)
    {
        row.setAttachments(attachments);
        QCoreApplication::sendPostedEvents();
    }

    QTemporaryDir dir;
    WorkroomAttachments row;
};

} // namespace

TEST_F(WorkroomAttachmentsTest, ChipsFollowTheAttachmentsByID)
{
    show({});
    EXPECT_TRUE(row.chips().isEmpty());
    EXPECT_EQ(row.sizeHint().height(), 0);

    JobAttachment notes = attachment(path(u"0-notes.pdf"_s), u"file"_s);
    const JobAttachment plan = attachment(path(u"1-plan.txt"_s), u"file"_s);
    show({notes, plan});
    ASSERT_EQ(row.chips().size(), 2);
    WorkroomAttachmentChip* notesChip = row.chips()[0];
    WorkroomAttachmentChip* planChip = row.chips()[1];
    EXPECT_GT(row.sizeHint().height(), 0);

    // A new order and a new name keep the chips; a chip that is no longer listed goes.
    notes.name = u"renamed.pdf"_s;
    show({plan, notes});
    EXPECT_EQ(row.chips(), (QList<WorkroomAttachmentChip*>{planChip, notesChip}));
    EXPECT_EQ(notesChip->previewButton()->toolTip(), u"renamed.pdf"_s);
    const QPointer<WorkroomAttachmentChip> gone = planChip;
    show({notes});
    EXPECT_EQ(row.chips(), QList<WorkroomAttachmentChip*>{notesChip});
    EXPECT_FALSE(gone && gone->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gone);
}

TEST_F(WorkroomAttachmentsTest, RemoveButtonsOnlyWhereRemovalIsOffered)
{
    const JobAttachment first = attachment(path(u"0-a.pdf"_s));
    const JobAttachment second = attachment(path(u"1-b.pdf"_s));
    show({first, second});
    QSignalSpy removed(&row, &WorkroomAttachments::removeRequested);
    QSignalSpy previewed(&row, &WorkroomAttachments::previewRequested);

    for (WorkroomAttachmentChip* chip : row.chips())
        EXPECT_FALSE(chip->removeButton()->isVisibleTo(&row));

    row.setRemovable(true);
    const JobAttachment third = attachment(path(u"2-c.pdf"_s));
    show({first, second, third});
    for (WorkroomAttachmentChip* chip : row.chips()) {
        EXPECT_TRUE(chip->removeButton()->isVisibleTo(&row));
        EXPECT_EQ(chip->removeButton()->accessibleName(), u"Remove "_s + chip->attachment().name);
    }

    QAbstractButton* cross = row.chips()[1]->removeButton();
    QTest::mouseClick(cross, Qt::LeftButton, {}, cross->rect().center());
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().first().value<QUuid>(), second.id);
    EXPECT_TRUE(previewed.isEmpty());
    // The row itself changes nothing.
    EXPECT_EQ(row.chips().size(), 3);

    row.setRemovable(false);
    for (WorkroomAttachmentChip* chip : row.chips())
        EXPECT_FALSE(chip->removeButton()->isVisibleTo(&row));
}

TEST_F(WorkroomAttachmentsTest, AClickAnywhereOnTheChipAsksForItsPreview)
{
    const JobAttachment file = attachment(path(u"0-report.pdf"_s), u"file"_s);
    show({file});
    QSignalSpy previewed(&row, &WorkroomAttachments::previewRequested);
    WorkroomAttachmentChip* chip = row.chips().first();

    // On the thumbnail and on the name: both are part of the one button, found by the window.
    for (QWidget* part : {static_cast<QWidget*>(chip->thumbnail()), chip->findChild<QWidget*>(u"attachmentName"_s)}) {
        const QPoint inWindow = part->mapTo(row.window(), part->rect().center());
        QTest::mouseClick(row.window()->windowHandle(), Qt::LeftButton, {}, inWindow);
    }
    ASSERT_EQ(previewed.size(), 2);
    for (const QList<QVariant>& call : previewed)
        EXPECT_EQ(call.first().value<ResultAttachment>(), (ResultAttachment{file.id, u"0-report.pdf"_s, file.path}));
    EXPECT_EQ(chip->previewButton()->toolTip(), u"0-report.pdf"_s);
}

TEST_F(WorkroomAttachmentsTest, TheKindChoosesSymbolAndText)
{
    struct Case {
        const char* name;
        JobAttachment attachment;
        QString symbol;
        QString detail;
    };
    const Case cases[] = {
        {"document", attachment(path(u"0-paper.pdf"_s), u"file"_s), u"doc.text"_s, u"File · click to preview"_s},
        {"picture by kind", attachment(path(u"1-shot.dat"_s), u"image/png"_s), u"photo"_s, u"Image · click to preview"_s},
        // A deleted picture keeps its symbol, and says nothing about it.
        {"missing picture", attachment(path(u"2-gone.png"_s), u"image"_s), u"photo"_s, u"Image · click to preview"_s},
        {"picture by extension", attachment(write(u"3-broken.BMP"_s, "not a picture"), u"file"_s), u"photo"_s,
         u"Image · click to preview"_s},
    };
    QList<JobAttachment> all;
    for (const Case& c : cases)
        all.append(c.attachment);
    show(all);
    finishPreviews();

    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        WorkroomAttachmentChip* chip = row.chips()[i];
        EXPECT_EQ(chip->thumbnail()->symbol(), cases[i].symbol);
        EXPECT_TRUE(chip->thumbnail()->thumbnail().isNull());
        EXPECT_EQ(chip->detail(), cases[i].detail);
    }
}

TEST_F(WorkroomAttachmentsTest, PicturesGetASmallUprightPreview)
{
    struct Case {
        const char* name;
        QString path;
        QSize preview;
    };
    const Case cases[] = {
        {"wide", picture(u"0-wide.png"_s, {400, 200}), {160, 80}},
        {"small, not enlarged", picture(u"1-small.png"_s, {40, 30}), {40, 30}},
        {"turned by its metadata", turnedPhoto(u"2-turned.jpg"_s, {200, 100}), {80, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preview arrives through the event loop, so the spy sees it whenever it is decoded.
        row.setAttachments({attachment(c.path, u"image"_s)});
        WorkroomAttachmentThumbnail* thumbnail = row.chips().first()->thumbnail();
        QSignalSpy ready(thumbnail, &WorkroomAttachmentThumbnail::thumbnailReady);
        EXPECT_EQ(thumbnail->symbol(), u"photo"_s);
        ASSERT_TRUE(test::waitUntil([&] { return !ready.isEmpty(); }, test::kGenerousWaitMs));
        EXPECT_EQ(thumbnail->thumbnail().size(), c.preview);
        EXPECT_EQ(row.chips().first()->detail(), u"Image · click to preview"_s);
    }
}

TEST_F(WorkroomAttachmentsTest, ARowGoneBeforeItsPreviewsAreDecodedIsLeftAlone)
{
    auto* other = new WorkroomAttachments;
    other->setAttachments({attachment(picture(u"0-large.png"_s, {2000, 1500}), u"image"_s)});
    other->show();
    const QPointer<WorkroomAttachmentThumbnail> thumbnail = other->chips().first()->thumbnail();
    delete other;
    // The decoded picture arrives for a square that is no more.
    finishPreviews();
    EXPECT_FALSE(thumbnail);
}

TEST(WorkroomAttachmentPicker, AsksForFilesOnlyOfAnyType)
{
    const std::unique_ptr<QFileDialog> panel(WorkroomAttachmentPicker::panel());
    EXPECT_EQ(panel->windowTitle(), u"Attach files to this task"_s);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), u"Attach"_s);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(panel->nameFilters(), QStringList{u"All Files (*)"_s});
    const QLabel* message = panel->findChild<QLabel*>(u"attachmentPanelMessage"_s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), u"Selected files are copied into Lanternhall for this assignment."_s);
}

TEST(WorkroomAttachmentPicker, GivesTheChosenFilesOrNothingOnCancel)
{
    QTemporaryDir dir;
    for (const QString& name : {u"b.txt"_s, u"a.txt"_s}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // What the owner does once the panel is open.
    const auto whenOpen = [](const std::function<void(QFileDialog&)>& act) {
        QTimer::singleShot(0, [act] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(panel);
            act(*panel);
        });
    };

    whenOpen([](QFileDialog& panel) { panel.reject(); });
    EXPECT_TRUE(WorkroomAttachmentPicker::choose().isEmpty());

    whenOpen([&](QFileDialog& panel) {
        panel.setDirectory(dir.path());
        panel.findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(u"\"b.txt\" \"a.txt\""_s);
        QPushButton* attach = panel.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        EXPECT_EQ(attach->text(), u"Attach"_s);
        attach->click();
    });
    EXPECT_EQ(WorkroomAttachmentPicker::choose(),
              (QList<QUrl>{QUrl::fromLocalFile(dir.filePath(u"b.txt"_s)), QUrl::fromLocalFile(dir.filePath(u"a.txt"_s))}));
}

} // namespace lnh
