#include "base/FunctionRef.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/RecipientPicker.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/workroom/MessageComposer.h"

#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// An office with its director, Dana and a few more agents on two signed-in accounts, one of them
// at work.
class MessageComposerScreens : public test::StoreTest {
protected:
    MessageComposerScreens() : window(*store)
    {
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        addAccount(QStringLiteral("claude"), QStringLiteral("Claude Max"), QStringLiteral("sparkle"));
        addAccount(QStringLiteral("codex-work"), QStringLiteral("Work"), QStringLiteral("chevron.left.forwardslash.chevron.right"));
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks) {
                if (desk.id == director) {
                    desk.provider = QStringLiteral("claude");
                    desk.model = QStringLiteral("claude-opus-4-1");
                }
                if (desk.id == worker)
                    desk.model = QStringLiteral("claude-sonnet-4-5");
            }
        });
        addDesk(QStringLiteral("Eli"), QStringLiteral("codex-work"), QStringLiteral("gpt-5-codex"),
                [](Desk& desk) { desk.department = Department::engineering; });
        addDesk(QStringLiteral("Dee"), QStringLiteral("claude"), QStringLiteral("claude-sonnet-4-5"),
                [](Desk& desk) { desk.department = Department::design; });
        addDesk(QStringLiteral("Quinn"), QStringLiteral("codex-work"), QStringLiteral("gpt-5"),
                [](Desk& desk) { desk.role = QStringLiteral("Reviews every release"); });
        screens::pinDeskIDs(*store, {&director, &worker});
        addJob(JobStatus::running);
        test::awaited(store->saveNow());
    }

    void addAccount(const QString& id, const QString& label, const QString& symbol)
    {
        EngineInfo info;
        info.id = id;
        info.label = label;
        info.symbol = symbol;
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
    }

    void addDesk(const QString& name, const QString& provider, const QString& model, FunctionRef<void(Desk&)> edit)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = provider;
        desk.model = model;
        edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
    }

    OfficeWindowState window;
};

// A composer holding a draft to an agent, above an empty one addressed to the director.
TEST_F(MessageComposerScreens, DraftToAnAgentAndEmptyForTheDirector)
{
    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    window.recipient = worker;
    window.draft = QStringLiteral("Summarise what the three interviews said about onboarding,\nand list the open questions.");
    auto* toAgent = new MessageComposer(window, [] {});
    column->addWidget(toAgent);

    OfficeWindowState forDirector(*store);
    auto* toDirector = new MessageComposer(forDirector, [] {});
    column->addWidget(toDirector);
    column->addStretch(1);

    sheet.resize(900, 560);
    sheet.show();
    toAgent->field()->setFocus();
    screens::settle();
    screens::save(sheet, QStringLiteral("message-composer"));
}

// A draft to an agent with three files attached, an image among them, the priority raised, and the
// message of a refused fourth choice.
TEST_F(MessageComposerScreens, FilesAttachedToADraft)
{
    QImage photo(480, 320, QImage::Format_RGB32);
    photo.fill(QColor(40, 92, 110));
    {
        QPainter painter(&photo);
        painter.fillRect(0, 200, 480, 120, QColor(28, 50, 60));
        painter.setBrush(QColor(240, 198, 120));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(340, 110), 46, 46);
    }
    const QString folder = dir.path();
    ASSERT_TRUE(photo.save(folder + QStringLiteral("/0-harbour at dusk.png")));
    const auto file = [&](const QString& name, const std::optional<QString>& kind) {
        QFile out(folder + u'/' + name);
        EXPECT_TRUE(out.open(QIODevice::Append));
        return JobAttachment{QUuid::createUuid(), out.fileName(), name.section(u'-', 1), kind};
    };
    window.recipient = worker;
    window.draft = QStringLiteral("Compare the survey with the photo and the budget.");
    window.attachments = {file(QStringLiteral("0-harbour at dusk.png"), QStringLiteral("image")),
                          file(QStringLiteral("1-Harbour survey, second draft with every comment from the board.pdf"),
                               QStringLiteral("file")),
                          file(QStringLiteral("2-budget.xlsx"), QStringLiteral("file"))};
    window.attachmentIssue = QStringLiteral("Attach up to 12 files per task.");
    window.composePriority = TaskPriority::high;

    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 0, 0, 0);
    auto* composer = new MessageComposer(window, [] {});
    column->addWidget(composer);
    column->addStretch(1);
    sheet.resize(900, 420);
    sheet.show();
    // The image's preview is made off the interface thread.
    test::spin(300);
    screens::settle();
    screens::save(sheet, QStringLiteral("message-composer-files"));
}

// The composer whose picker is open, over its list of every agent, directors first, beside the
// list that one search leaves.
TEST_F(MessageComposerScreens, TheOpenRecipientPicker)
{
    window.recipient = worker;
    MessageComposer composer(window, [] {});
    composer.resize(2 * RecipientMenu::menuWidth + 24, composer.sizeHint().height());
    composer.show();
    screens::settle();

    RecipientPicker* picker = composer.picker();
    picker->click();
    ASSERT_TRUE(picker->menu());
    screens::settle();
    const QPixmap card = composer.grab();
    const QPixmap everyone = picker->menu()->grab();
    picker->menu()->searchField()->setText(QStringLiteral("claude"));
    screens::settle();
    const QPixmap searched = picker->menu()->grab();

    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    const auto image = [](const QPixmap& pixmap) {
        auto* label = new QLabel;
        label->setPixmap(pixmap);
        return label;
    };
    grid->addWidget(image(card), 0, 0, 1, 2, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(image(everyone), 1, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(image(searched), 1, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->setRowStretch(2, 1);
    sheet.show();
    screens::settle();
    sheet.resize(sheet.sizeHint());
    screens::save(sheet, QStringLiteral("recipient-picker"));
    picker->setExpanded(false);
}

} // namespace
} // namespace lnh
