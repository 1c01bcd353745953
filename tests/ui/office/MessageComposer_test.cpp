#include "ui/office/MessageComposer.h"

#include "store/StoreFixture.h"
#include "ui/office/OfficeWindowState.h"
#include "ui/panels/MessageComposerField.h"
#include "ui/panels/OfficeButtons.h"
#include "ui/panels/RecipientPicker.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class MessageComposerTest : public test::StoreTest {
protected:
    MessageComposerTest() : window(*store)
    {
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        store->persist();
        window.recipient = worker;
        addressed = window.selectedDesk()->id;
        composer = std::make_unique<MessageComposer>(window, [this] { windowChanged(); });
        composer->resize(720, composer->sizeHint().height());
        composer->show();
        composer->activateWindow();
        QApplication::processEvents();
    }

    // What the window does after every change: the composer's content follows its desk, then the
    // views refresh.
    void windowChanged()
    {
        ++changes;
        const std::optional<Desk> desk = window.selectedDesk();
        const std::optional<QUuid> now = desk ? std::optional(desk->id) : std::nullopt;
        if (now != addressed) {
            window.selectedDeskChanged(addressed, now);
            addressed = now;
        }
        composer->refresh();
    }

    MessageComposerField& field() const { return *composer->field(); }
    void type(const QString& text) { QTest::keyClicks(&field(), text); }
    void press(Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&field(), Qt::Key_Return, modifiers); }

    void pick(const QUuid& deskID)
    {
        composer->picker()->click();
        ASSERT_TRUE(composer->picker()->menu());
        QAbstractButton* row = composer->picker()->menu()->row(deskID);
        ASSERT_TRUE(row);
        row->click();
    }

    QList<Job> jobs() const { return store->state().jobs; }

    OfficeWindowState window;
    std::optional<QUuid> addressed;
    int changes = 0;
    std::unique_ptr<MessageComposer> composer;
};

TEST_F(MessageComposerTest, TypingAndReturnQueuesOneTaskAndEmptiesTheField)
{
    EXPECT_EQ(field().placeholder(), u"Message Dana"_s);
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    type(u"Plan the launch"_s);
    EXPECT_EQ(window.draft, u"Plan the launch"_s) << "the draft follows the typing";
    EXPECT_TRUE(composer->sendButton()->isEnabled());

    press();
    ASSERT_EQ(jobs().size(), 1);
    EXPECT_EQ(jobs().first().deskID, worker);
    EXPECT_EQ(jobs().first().title, u"Plan the launch"_s);
    EXPECT_TRUE(field().toPlainText().isEmpty());
    EXPECT_TRUE(window.draft.isEmpty());
    EXPECT_FALSE(composer->sendButton()->isEnabled());

    press();
    EXPECT_EQ(jobs().size(), 1) << "an empty field sends nothing";
}

TEST_F(MessageComposerTest, ShiftReturnStartsALineAndTheButtonSends)
{
    type(u"One"_s);
    press(Qt::ShiftModifier);
    type(u"Two"_s);
    EXPECT_EQ(field().toPlainText(), u"One\nTwo"_s);
    EXPECT_TRUE(jobs().isEmpty());

    composer->sendButton()->click();
    ASSERT_EQ(jobs().size(), 1);
    EXPECT_EQ(jobs().first().prompt, u"One\nTwo"_s);
    EXPECT_EQ(jobs().first().title, u"One"_s);
    EXPECT_TRUE(field().toPlainText().isEmpty());
}

TEST_F(MessageComposerTest, WhatCannotBeSentKeepsTheButtonAndReturnInactive)
{
    const struct {
        const char* name;
        QString draft;
        bool saveIssue;
    } cases[] = {
        {"blank", u"  \n\t "_s, false},
        {"over the limit", QString(OfficeWindowState::draftLimitBytes, u' ') + u"x"_s, false},
        {"a save problem", u"Hello"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saveIssue)
            store->saveIssue.set(u"The office could not be saved."_s);
        window.draft = c.draft;
        composer->refresh();
        EXPECT_EQ(field().toPlainText(), c.draft);
        EXPECT_FALSE(composer->sendButton()->isEnabled());
        field().moveCursor(QTextCursor::End);
        press();
        composer->sendButton()->click();
        EXPECT_TRUE(jobs().isEmpty());
        EXPECT_EQ(field().toPlainText(), c.draft) << "nothing typed is lost";
    }

    store->saveIssue.set(std::nullopt);
    composer->refresh();
    EXPECT_TRUE(composer->sendButton()->isEnabled()) << "sendable once the office saves again";
}

TEST_F(MessageComposerTest, EachRecipientKeepsItsDraftInTheField)
{
    const QString directorName = store->desk(director)->name;
    type(u"For Dana"_s);
    pick(director);
    EXPECT_FALSE(window.recipient) << "the director is the fallback, not a pick";
    EXPECT_EQ(field().placeholder(), u"Message "_s + directorName);
    EXPECT_TRUE(field().toPlainText().isEmpty());
    EXPECT_EQ(composer->caption(), u"Delegates to your agents and connected offices."_s);

    type(u"For the director"_s);
    pick(worker);
    EXPECT_EQ(field().toPlainText(), u"For Dana"_s);
    EXPECT_EQ(composer->caption(), u"Research & Development"_s);
    pick(director);
    EXPECT_EQ(field().toPlainText(), u"For the director"_s);
}

TEST_F(MessageComposerTest, ARefreshWhileTypingKeepsTheTextCaretAndFocus)
{
    field().setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(field().hasFocus());
    EXPECT_TRUE(window.composerFocused) << "the focus is window state";

    type(u"Hello world"_s);
    QTextCursor caret = field().textCursor();
    caret.setPosition(5);
    field().setTextCursor(caret);
    addJob(JobStatus::running); // the agent's status changes as the owner types
    for (int pass = 0; pass < 3; ++pass)
        composer->refresh();
    QApplication::processEvents();
    EXPECT_EQ(field().toPlainText(), u"Hello world"_s);
    EXPECT_EQ(field().textCursor().position(), 5);
    EXPECT_TRUE(field().hasFocus());

    type(u","_s);
    EXPECT_EQ(window.draft, u"Hello, world"_s);
}

TEST_F(MessageComposerTest, TheWindowMayMoveTheFocusIntoTheField)
{
    composer->picker()->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(field().hasFocus());
    EXPECT_FALSE(window.composerFocused);

    window.prepareDirectorDraft(u"Review the plan"_s);
    windowChanged();
    QApplication::processEvents();
    EXPECT_TRUE(field().hasFocus());
    EXPECT_EQ(field().toPlainText(), u"Review the plan"_s);
}

TEST_F(MessageComposerTest, WithoutAnOfficeThereIsNoOneToWriteTo)
{
    store->editState([](OfficeState& state) { state.offices.clear(); });
    windowChanged();
    EXPECT_FALSE(composer->showsHeader());
    EXPECT_EQ(field().placeholder(), u"Message the office"_s);
    type(u"Hello"_s);
    EXPECT_FALSE(composer->sendButton()->isEnabled());
}

TEST_F(MessageComposerTest, TheCaptionShowsOnlyWhereItFits)
{
    composer->resize(1000, composer->height());
    QApplication::processEvents();
    EXPECT_TRUE(composer->showsCaption());
    composer->resize(composer->picker()->sizeHint().width() + 2 * (20 + 18) + 40, composer->height());
    QApplication::processEvents();
    EXPECT_FALSE(composer->showsCaption());
}

} // namespace
} // namespace lnh
