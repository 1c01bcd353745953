#include "app/views/AppDelegate.h"
#include "app/views/OfficeApplication.h"
#include "model/Job.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "accounts/AccountStatus.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "window/office/OfficeView.h"
#include "window/pages/DeskView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/workroom/JobConversationList.h"
#include "window/workroom/JobConversationRow.h"

#include <cmath>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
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

// The relative luminance of a colour, and the contrast of two, as legibility guides measure them.
double luminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}
double contrast(const QColor& a, const QColor& b)
{
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// In the default window, and filling a 1440 × 900 screen, the sidebar shows a new office's agents
// whole; where there are more rows than the column holds, its scroll bar shows, with a handle that
// stands out from the column.
TEST_F(DefaultWindowLayout, TheSidebarShowsTheAgentsOrAScrollBarThatIsSeen)
{
    auto* scroll = view().leftColumn()->findChild<QScrollArea*>(u"sidebarScroll"_s);
    ASSERT_NE(scroll, nullptr);

    // The gallery's office, four offices and four agents, holds more than the column.
    show([&](OfficeWindowState& state) { state.page = OfficePage{OfficePage::Kind::floor}; });
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(scroll->widget()->height(), scroll->viewport()->height());
    EXPECT_TRUE(bar->isVisible());
    // The bar drawn over the column, as the window shows it.
    QImage drawn(bar->size(), QImage::Format_RGB32);
    drawn.fill(OfficeColors::rail());
    bar->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    QColor handle = OfficeColors::rail();
    for (int y = 0; y < drawn.height(); ++y) {
        const QColor pixel = drawn.pixelColor(drawn.width() / 2, y);
        if (contrast(pixel, OfficeColors::rail()) > contrast(handle, OfficeColors::rail()))
            handle = pixel;
    }
    EXPECT_GE(contrast(handle, OfficeColors::rail()), 3.0) << "the handle is " << handle.name().toStdString();

    // A new office: one local office and its director, as the setup leaves it.
    const QUuid kept = desk(u"Mira"_s);
    const QUuid office = store->desk(kept)->officeID;
    store->editState([&](OfficeState& state) {
        state.offices.removeIf([&](const Office& o) { return o.id != office; });
        state.desks.removeIf([&](const Desk& d) { return d.id != kept; });
        state.jobs.clear();
    });
    show([&](OfficeWindowState& state) {
        state.selectedOffice.reset();
        state.page = OfficePage{OfficePage::Kind::floor};
    });
    QWidget* row = nullptr;
    for (QWidget* candidate : scroll->widget()->findChildren<QWidget*>(u"agentRow"_s))
        if (candidate->isVisible())
            row = candidate;
    ASSERT_NE(row, nullptr);
    for (const QSize& size : {QSize(OfficeWindow::defaultWidth, OfficeWindow::defaultHeight),
                              OfficeWindow::openingSize({OfficeWindow::defaultWidth, OfficeWindow::defaultHeight}),
                              QSize(1440, 900) - OfficeWindow::frameAllowance}) {
        SCOPED_TRACE(size.height());
        resize(size);
        expectWhole(*row, *scroll);
    }
}

// On an agent's page the conversation is the larger part, above the agent's heading and the
// composer: in the default window, on a screen of that size, and filling a 1440 × 900 screen.
TEST_F(DefaultWindowLayout, TheConversationIsTheLargerPartOfTheAgentsPage)
{
    show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Dana"_s)); });
    for (const QSize& size : {QSize(OfficeWindow::defaultWidth, OfficeWindow::defaultHeight),
                              OfficeWindow::openingSize({OfficeWindow::defaultWidth, OfficeWindow::defaultHeight}),
                              QSize(1440, 900) - OfficeWindow::frameAllowance}) {
        SCOPED_TRACE(size.height());
        resize(size);
        auto* page = window->findChild<AgentPage*>();
        ASSERT_NE(page, nullptr);
        JobConversationList* conversation = shownDesk()->conversation();
        ASSERT_TRUE(conversation->isVisible());
        EXPECT_GT(conversation->QWidget::height(), page->height() / 2) << "of a page " << page->height() << " high";
    }
}

// No text is cut in the default window: every line of text on every page and in every settings
// section fits its width or wraps in a height that holds it, and every field's placeholder fits.
TEST_F(DefaultWindowLayout, NoTextIsCutOnAnyPage)
{
    const auto expectWholeTexts = [&](const QString& where) {
        SCOPED_TRACE(where.toStdString());
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
                continue;
            }
            const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
            for (const QString& line : label->text().split(u'\n'))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
        }
        for (SpacedLabel* label : window->findChildren<SpacedLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
        for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
            if (!field->isVisible() || field->placeholderText().isEmpty() || !field->text().isEmpty())
                continue;
            // What the field leaves its text: its width less its margins, the line's own room on
            // both sides and each symbol it shows beside the text.
            const QMargins margins = field->textMargins();
            int room = field->width() - margins.left() - margins.right() - 2 * 2;
            const int symbolMargin = field->style()->pixelMetric(QStyle::PM_LineEditIconMargin, nullptr, field);
            for (QToolButton* symbol : field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
                if (symbol->isVisibleTo(field))
                    room -= symbol->width() + symbolMargin;
            EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), room)
                << field->objectName().toStdString() << ": " << field->placeholderText().toStdString();
        }
    };
    for (const QSize& size : {QSize(OfficeWindow::defaultWidth, OfficeWindow::defaultHeight),
                              OfficeWindow::openingSize({OfficeWindow::defaultWidth, OfficeWindow::defaultHeight})}) {
        resize(size);
        const QString at = u"%1 × %2, "_s.arg(size.width()).arg(size.height());
        for (int kind = 0; kind < int(OfficePage::Kind::settings); ++kind) {
            show([&](OfficeWindowState& state) { state.page = OfficePage{OfficePage::Kind(kind)}; });
            expectWholeTexts(at + u"page %1"_s.arg(kind));
        }
        show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Dana"_s)); });
        expectWholeTexts(at + u"Dana's page"_s);
        for (int section = 0; section < int(SettingsSection::count); ++section) {
            show([&](OfficeWindowState& state) { state.openSettings(SettingsSection(section)); });
            expectWholeTexts(at + u"settings section %1"_s.arg(section));
        }
    }
}

} // namespace
} // namespace lnh::test
