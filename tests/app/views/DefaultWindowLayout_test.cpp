#include "app/views/AppDelegate.h"
#include "app/views/OfficeApplication.h"
#include "model/Job.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "window/office/OfficeView.h"
#include "window/pages/DeskView.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/workroom/JobConversationList.h"
#include "window/workroom/JobConversationRow.h"

#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::test {
namespace {

// The office window on the gallery's office (the director Mira, the agents Dana, Theo and Iris),
// at the size it opens at where the screen has room for it, unless a test asks for another.
class DefaultWindowLayout : public ::testing::Test {
protected:
    DefaultWindowLayout()
    {
        const QString path = dir.path() + u"/office.json"_s;
        QFile::copy(fixturePath(u"ui/office.json"_s), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        store = std::make_unique<OfficeStore>(path);
        store->hooks.schedule = [] {};
        window = std::make_unique<OfficeWindow>(*store, delegate);
        resize({OfficeWindow::defaultWidth, OfficeWindow::defaultHeight});
        window->show();
    }

    void resize(const QSize& size)
    {
        window->setMinimumSize(1, 1);
        window->resize(size);
        settleLayouts();
    }
    static void settleLayouts()
    {
        settle();
        spin(30); // the conversation places its rows once the sizes are known
        settle();
    }
    OfficeView& view() { return *window->view(); }
    void show(FunctionRef<void(OfficeWindowState&)> edit)
    {
        edit(view().state());
        view().refresh();
        settleLayouts();
    }
    QUuid desk(const QString& name) const
    {
        for (const Desk& desk : store->state().desks)
            if (desk.name == name)
                return desk.id;
        return {};
    }
    DeskView* shownDesk() const
    {
        for (DeskView* page : window->findChildren<DeskView*>())
            if (page->isVisible())
                return page;
        return nullptr;
    }
    // Where `widget` stands in the viewport of `area`, and how much of it the viewport shows.
    static QRect placed(const QWidget& widget, const QAbstractScrollArea& area)
    {
        return QRect(widget.mapTo(area.viewport(), QPoint()), widget.size());
    }
    static QRect shownPart(const QWidget& widget, const QAbstractScrollArea& area)
    {
        return placed(widget, area).intersected(area.viewport()->rect());
    }
    static void expectWhole(const QWidget& widget, const QAbstractScrollArea& area)
    {
        const QRect where = placed(widget, area);
        EXPECT_TRUE(area.viewport()->rect().contains(where))
            << widget.objectName().toStdString() << " stands at " << where.top() << " to " << where.bottom()
            << " in a view " << area.viewport()->height() << " high";
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    AppDelegate delegate;
    std::unique_ptr<OfficeWindow> window;
};

// The agent's page opens at the end of the conversation: the newest answer shows at least ten of
// its lines above the composer.
TEST_F(DefaultWindowLayout, TheConversationShowsTenLinesOfTheNewestAnswer)
{
    show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Dana"_s)); });
    ASSERT_NE(shownDesk(), nullptr);
    const QUuid newest = shownDesk()->shownRows().last();
    constexpr int lineCount = 40;
    QStringList lines;
    for (int line = 1; line <= lineCount; ++line)
        lines.append(u"Offer %1 arrives within a week and costs less per box."_s.arg(line));
    store->editState([&](OfficeState& state) {
        for (Job& job : state.jobs)
            if (job.id == newest) {
                job.status = JobStatus::done;
                job.text = lines.join(u'\n');
                job.completedAt = job.created;
            }
    });
    show([](OfficeWindowState&) {});

    JobConversationList* conversation = shownDesk()->conversation();
    JobConversationRow* row = shownDesk()->row(newest);
    ASSERT_NE(row, nullptr);
    auto* answer = row->findChild<QWidget*>(u"answerText"_s);
    ASSERT_NE(answer, nullptr);
    ASSERT_GT(answer->height(), 0);
    const double shownLines = shownPart(*answer, *conversation).height() * double(lineCount) / answer->height();
    EXPECT_GE(shownLines, 10.0);
}

// A taller window keeps the page's regular look: the composer's field starts at two lines.
TEST_F(DefaultWindowLayout, ATallerWindowKeepsTheTwoLineComposer)
{
    show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Dana"_s)); });
    auto* field = window->findChild<MessageComposerField*>(u"officeMessage"_s);
    ASSERT_NE(field, nullptr);
    resize({OfficeWindow::defaultWidth, 1000});
    EXPECT_GE(field->height(), 2 * QFontMetrics(field->font()).lineSpacing());
}

// Every section's row and the version line at the end of the settings' sidebar show whole, in the
// window's default size and on a screen of that size, where the desktop's frame takes its part.
TEST_F(DefaultWindowLayout, TheSettingsSidebarShowsEverySectionAndTheVersionLine)
{
    show([](OfficeWindowState& state) { state.openSettings(SettingsSection::general); });
    for (const QSize& size : {QSize(OfficeWindow::defaultWidth, OfficeWindow::defaultHeight),
                              OfficeWindow::openingSize({OfficeWindow::defaultWidth, OfficeWindow::defaultHeight})}) {
        SCOPED_TRACE(size.height());
        resize(size);
        auto* sidebar = window->findChild<QScrollArea*>(u"settingsSidebar"_s);
        ASSERT_NE(sidebar, nullptr);
        auto* version = sidebar->findChild<QWidget*>(u"versionLine"_s);
        ASSERT_NE(version, nullptr);
        expectWhole(*version, *sidebar);
        for (QWidget* row : sidebar->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (row->objectName().startsWith(u"section-"_s))
                expectWhole(*row, *sidebar);
    }
}

// The director's card on the Agents & models page shows its whole form in the page, which alone
// scrolls.
TEST_F(DefaultWindowLayout, TheDirectorsSettingsScrollOnlyWithTheirPage)
{
    show([](OfficeWindowState& state) { state.openSettings(SettingsSection::models); });
    auto* page = window->findChild<QScrollArea*>(u"sectionScroll"_s);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->findChild<QWidget*>(u"orchestratorCard"_s), nullptr);
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
        if (!area->isVisibleTo(page))
            continue;
        ADD_FAILURE() << "a scrolling area " << area->objectName().toStdString() << " of "
                      << area->parentWidget()->metaObject()->className() << " inside the page's own";
    }
}

} // namespace
} // namespace lnh::test
