#include "viewblocks/kit/FolderReveal.h"

#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Without a session bus no file manager answers, so the desktop's opener is all there is; it
// refuses here as on a desktop without a program that opens folders.
TEST(FolderReveal, WhereNothingShowsThePathTheOwnerIsToldWhereItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"Reports"_s));
    QFile report(dir.filePath(u"Reports/summary.txt"_s));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.close();
    QWidget window;
    auto* button = new QPushButton(u"Show in file manager"_s, &window);
    window.show();

    const struct {
        QString path;
        bool opens;
        QString text; // empty: no message
    } cases[] = {
        {dir.filePath(u"Reports"_s), false, u"No file manager could show this folder, and the desktop could not open it."_s},
        {dir.filePath(u"Reports/summary.txt"_s), false,
         u"No file manager could show this file, and the desktop could not open its folder."_s},
        {dir.filePath(u"Reports"_s), true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QStringList handed;
        const test::TaskResult<bool> shown = test::finish(showInFileManager(
            c.path, QDBusConnection(u"no bus"_s),
            [&](const QString& folder) {
                handed.append(folder);
                return c.opens;
            },
            button));
        ASSERT_TRUE(shown.value);
        EXPECT_EQ(*shown.value, c.opens);
        EXPECT_EQ(handed.size(), 1) << "the opener was asked";
        QMessageBox* box = window.findChild<QMessageBox*>(u"notShownInFileManager"_s);
        if (c.text.isEmpty()) {
            EXPECT_FALSE(box);
            continue;
        }
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->informativeText(), u"It is at %1."_s.arg(c.path));
        delete box;
    }
}

} // namespace
} // namespace lnh
