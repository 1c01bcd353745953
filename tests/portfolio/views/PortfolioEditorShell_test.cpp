#include "portfolio/views/PortfolioEditorShell.h"

#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/SheetSizing.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(PortfolioEditorShellTest, TheFrameHasItsWidthItsHeightRuleAndACloseButtonOverItsWholeSquare)
{
    QDialog sheet;
    int closes = 0;
    PortfolioEditorShell* shell =
        PortfolioEditorShell::host(sheet, u"New project"_s, u"Set the direction."_s, [&] { ++closes; });
    sheet.show();
    EXPECT_EQ(sheet.width(), 650);
    EXPECT_EQ(sheet.height(), SheetSizing::height(740));
    EXPECT_EQ(sheet.windowTitle(), u"New project"_s);
    EXPECT_EQ(shell->closeButton()->size(), QSize(28, 28));
    for (const QPoint corner : {QPoint(1, 1), QPoint(26, 26), QPoint(14, 14)})
        QTest::mouseClick(shell->closeButton(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(closes, 3);
}

TEST(PortfolioEditorShellTest, ATextEditorKeepsItsHeightAndScrollsLongText)
{
    QWidget host;
    auto* editor = new PortfolioTextEditor(u"Project goal"_s, 120, &host);
    auto* field = new PortfolioField(u"Goal"_s, editor, &host);
    field->resize(500, 200);
    host.show();
    QStringList lines;
    for (int line = 0; line < 60; ++line)
        lines.append(u"Line %1 of the goal"_s.arg(line));
    editor->editor()->setPlainText(lines.join(u'\n'));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->surface()->bodyRect().height(), 120);
    EXPECT_GT(editor->editor()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(editor->editor()->accessibleName(), u"Project goal"_s);
    EXPECT_EQ(field->title(), u"Goal"_s);
}

} // namespace
} // namespace lnh
