#include "window/workroom/MessageComposer.h"

#include "capture/QuickCapture.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/panels/RecipientPicker.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/workroom/WorkroomAttachments.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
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
        test::awaited(store->saveNow());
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
        if (composer)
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

    // Local files of the given names with a line of text each, in a folder of their own.
    QList<QUrl> files(const QStringList& names)
    {
        return test::writeTextFiles(sources.path(), names);
    }
    QList<QUrl> numberedFiles(int count)
    {
        QStringList names;
        for (int n = 0; n < count; ++n)
            names.append(u"note-%1.txt"_s.arg(n));
        return files(names);
    }

    // Attaches through the composer and waits for the copy to end.
    void attach(const QList<QUrl>& urls)
    {
        composer->attachFiles(urls);
        ASSERT_TRUE(test::waitUntil([&] { return !composer->isAttaching(); }, test::kGenerousWaitMs));
    }

    // Drops a drag of `data` as the owner proposes `action`, on the composer's text (most of the
    // card) or beside it; returns the action the drop was taken with, none when it was refused.
    std::optional<Qt::DropAction> drop(QMimeData* data, Qt::DropAction action = Qt::CopyAction, bool onText = true)
    {
        QWidget* target = onText ? composer->field()->viewport() : composer->field()->parentWidget();
        const QPoint at = onText ? target->rect().center() : QPoint(4, 4);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(action);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return std::nullopt;
        EXPECT_TRUE(window.attachmentDropTargeted) << "the card shows the drag over it";
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        dropped.setDropAction(action);
        QApplication::sendEvent(target, &dropped);
        EXPECT_FALSE(window.attachmentDropTargeted);
        if (!dropped.isAccepted())
            return std::nullopt;
        return dropped.dropAction();
    }

    QStringList chipNames() const
    {
        QStringList names;
        for (const JobAttachment& attachment : composer->attachmentList()->attachments())
            names.append(attachment.name);
        return names;
    }

    QTemporaryDir chosen;
    QDir sources{chosen.path()};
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

TEST_F(MessageComposerTest, AComposerDestroyedWithTheFocusDoesNotCallTheWindowBack)
{
    // The window replaces the page, and its composer, while the owner is typing: the field that
    // goes with it loses the focus, which must not reach a composer that is being destroyed.
    field().setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(field().hasFocus());
    ASSERT_TRUE(window.composerFocused);
    const int before = changes;
    composer.reset();
    EXPECT_EQ(changes, before) << "the window was refreshed from inside the composer's destruction";
    EXPECT_FALSE(window.composerFocused) << "the focus left with the field";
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
    // A name long enough that the picker and the caption do not fit beside each other at the
    // narrowest the bottom row allows.
    store->editState([&](OfficeState& state) { state.desk(worker)->name = u"Dana Fairweather-Lindqvist of the harbour survey"_s; });
    windowChanged();
    composer->resize(1400, composer->height());
    QApplication::processEvents();
    EXPECT_TRUE(composer->showsCaption());
    const int narrow = composer->minimumSizeHint().width();
    ASSERT_LT(narrow, composer->picker()->sizeHint().width() + 2 * (20 + 18) + 12 + 60);
    composer->resize(narrow, composer->height());
    QApplication::processEvents();
    EXPECT_FALSE(composer->showsCaption());
}

TEST_F(MessageComposerTest, AttachedFilesAreCopiedShownAndSentWithTheMessage)
{
    ASSERT_NO_FATAL_FAILURE(attach(files({u"brief.txt"_s, u"notes.txt"_s})));
    EXPECT_FALSE(window.attachmentIssue);
    ASSERT_EQ(window.attachments.size(), 2);
    EXPECT_EQ(chipNames(), (QStringList{u"brief.txt"_s, u"notes.txt"_s}));
    EXPECT_TRUE(composer->attachmentList()->isVisibleTo(composer.get()));
    const QString copies = QDir(dir.path()).filePath(u"Attachments"_s);
    for (const JobAttachment& attachment : window.attachments)
        EXPECT_TRUE(attachment.path.startsWith(copies + u'/')) << attachment.path.toStdString();

    type(u"Read these"_s);
    press();
    ASSERT_EQ(jobs().size(), 1);
    ASSERT_TRUE(jobs().first().attachments);
    EXPECT_EQ(jobs().first().attachments->size(), 2);
    EXPECT_TRUE(window.attachments.isEmpty());
    EXPECT_FALSE(composer->attachmentList()->isVisibleTo(composer.get())) << "the sent files leave the composer";
}

TEST_F(MessageComposerTest, TwelveFilesAtMostAndAFailedCopyKeepsWhatIsAttached)
{
    ASSERT_NO_FATAL_FAILURE(attach(numberedFiles(10)));
    ASSERT_EQ(window.attachments.size(), 10);

    composer->attachFiles(files({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
    EXPECT_FALSE(composer->isAttaching()) << "refused before anything is copied";
    EXPECT_EQ(window.attachmentIssue, u"Attach up to 12 files per task."_s);
    EXPECT_EQ(window.attachments.size(), 10);

    // Taking one off leaves the message; the next successful import clears it.
    composer->attachmentList()->removeRequested(window.attachments.first().id);
    EXPECT_EQ(window.attachments.size(), 9);
    EXPECT_EQ(window.attachmentIssue, u"Attach up to 12 files per task."_s);

    QDir(chosen.path()).mkdir(u"folder"_s);
    ASSERT_NO_FATAL_FAILURE(attach({QUrl::fromLocalFile(sources.filePath(u"folder"_s))}));
    EXPECT_EQ(window.attachmentIssue, u"Attach regular files up to 32 MB each. Choose individual files instead of folders."_s);
    EXPECT_EQ(window.attachments.size(), 9);

    ASSERT_NO_FATAL_FAILURE(attach(files({u"a.txt"_s, u"b.txt"_s})));
    EXPECT_FALSE(window.attachmentIssue);
    EXPECT_EQ(window.attachments.size(), 11);
}

TEST_F(MessageComposerTest, DroppedLocalFilesAreAttached)
{
    const struct {
        const char* name;
        QList<QUrl> urls;
        bool taken;
        qsizetype attached;
        std::optional<QString> issue;
    } cases[] = {
        {"no files", {}, false, 0, std::nullopt},
        {"a web address", {QUrl(u"https://example.com/report.pdf"_s)}, false, 0, std::nullopt},
        {"thirteen files", numberedFiles(13), true, 0, u"Attach up to 12 files per task."_s},
        {"a file and a web address", {files({u"plan.txt"_s}).first(), QUrl(u"https://example.com/x"_s)}, true, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.attachments.clear();
        window.attachmentIssue.reset();
        QMimeData data;
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        else
            data.setText(u"just text"_s);
        // Beside the text: text itself would be the field's to take.
        const std::optional<Qt::DropAction> taken = drop(&data, Qt::MoveAction, c.taken);
        EXPECT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(*taken, Qt::CopyAction) << "the owner keeps the originals";
        }
        ASSERT_TRUE(test::waitUntil([&] { return !composer->isAttaching(); }, test::kGenerousWaitMs));
        EXPECT_EQ(window.attachments.size(), c.attached);
        EXPECT_EQ(window.attachmentIssue, c.issue);
        EXPECT_EQ(field().toPlainText(), QString()) << "no address is written into the text";
    }

    // While a copy runs, a drop is refused rather than lost.
    window.attachments.clear();
    composer->attachFiles(files({u"first.txt"_s}));
    ASSERT_TRUE(composer->isAttaching());
    QMimeData more;
    more.setUrls(files({u"second.txt"_s}));
    EXPECT_FALSE(drop(&more));
    ASSERT_TRUE(test::waitUntil([&] { return !composer->isAttaching(); }, test::kGenerousWaitMs));
    EXPECT_EQ(chipNames(), QStringList{u"first.txt"_s});
}

TEST_F(MessageComposerTest, EachRecipientKeepsItsFilesWhileThePriorityStays)
{
    ASSERT_NO_FATAL_FAILURE(attach(files({u"dana.txt"_s, u"more.txt"_s})));
    composer->priorityPicker()->chosen(int(TaskPriority::urgent));
    EXPECT_EQ(window.composePriority, TaskPriority::urgent);

    pick(director);
    EXPECT_TRUE(chipNames().isEmpty());
    EXPECT_EQ(composer->priorityPicker()->selection(), int(TaskPriority::urgent)) << "the priority belongs to no recipient";
    pick(worker);
    EXPECT_EQ(chipNames(), (QStringList{u"dana.txt"_s, u"more.txt"_s}));

    type(u"Now"_s);
    press();
    ASSERT_EQ(jobs().size(), 1);
    EXPECT_EQ(jobs().first().priority, TaskPriority::urgent);
}

TEST_F(MessageComposerTest, FilesCopiedWhileAnotherRecipientIsShownJoinTheirOwnDraft)
{
    composer->attachFiles(files({u"for-dana.txt"_s}));
    ASSERT_TRUE(composer->isAttaching());
    EXPECT_FALSE(composer->attachButton()->isEnabled()) << "one copy at a time";
    type(u"Wait"_s);
    EXPECT_FALSE(composer->sendButton()->isEnabled()) << "a message waits for its files";
    pick(director);
    ASSERT_TRUE(test::waitUntil([&] { return !composer->isAttaching(); }, test::kGenerousWaitMs));
    EXPECT_TRUE(window.attachments.isEmpty()) << "the director's draft got nothing";
    pick(worker);
    EXPECT_EQ(chipNames(), QStringList{u"for-dana.txt"_s});
}

TEST_F(MessageComposerTest, ACopyOutlivesTheComposerThatStartedIt)
{
    // The window replaces a page, and its composer, while files are being copied for it.
    composer->attachFiles(files({u"kept.txt"_s}));
    ASSERT_TRUE(composer->isAttaching());
    composer.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !window.isAttaching(); }, test::kGenerousWaitMs));
    EXPECT_GE(changes, 1) << "the window heard that the copy ended";
    composer = std::make_unique<MessageComposer>(window, [this] { windowChanged(); });
    EXPECT_EQ(chipNames(), QStringList{u"kept.txt"_s});
}

TEST_F(MessageComposerTest, TheBottomRowOffersTheWorkspaceThePrioritiesAndCapture)
{
    EXPECT_EQ(composer->projectPicker()->accessibleName(), u"Task project"_s);
    EXPECT_EQ(composer->projectPicker()->selection(), QVariant()) << "the office workspace is chosen";
    EXPECT_EQ(window.projectOptions(), (QList<OfficeSelectOption>{{QVariant(), u"Office workspace"_s}}));
    QStringList priorities;
    for (const OfficeSelectOption& option : OfficeWindowState::priorityOptions())
        priorities.append(option.title);
    EXPECT_EQ(priorities, (QStringList{u"Low"_s, u"Normal"_s, u"High"_s, u"Urgent"_s}));
    EXPECT_EQ(composer->priorityPicker()->selection(), int(TaskPriority::normal));
    composer->priorityPicker()->activated(2);
    EXPECT_EQ(window.composePriority, TaskPriority::high) << "the picker's choice is the window's";
    EXPECT_EQ(composer->attachButton()->accessibleName(), u"Attach files"_s);

    struct CaptureLog : QuickCapture {
        QList<std::optional<QUuid>>* shown;
        void showCapture(std::optional<QUuid> officeID) override { shown->append(officeID); }
    };
    QList<std::optional<QUuid>> shown;
    store->setControllerFactory<QuickCapture>([&](OfficeStore&, const QString&) {
        auto log = std::make_unique<CaptureLog>();
        log->shown = &shown;
        return log;
    });
    composer->captureButton()->click();
    EXPECT_EQ(shown, (QList<std::optional<QUuid>>{office}));
}

} // namespace
} // namespace lnh
