#include "viewblocks/kit/BrowserLinks.h"

#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::ScriptedBrowser;

// A link no browser took is named to the owner over the window, by its own address: the one-time
// address that leads to it is the browser's business, not the owner's.
TEST(BrowserLinks, APageNoBrowserTookIsNamedOverTheWindow)
{
    const QUrl page(u"https://docs.example.com/setup?from=office"_s);
    const struct {
        const char* what;
        platform::LinkOpening answer;
        bool opened;
    } cases[] = {
        {"the portal took it", {platform::LinkRoad::portal, QUrl(u"http://127.0.0.1:4711/once"_s)}, true},
        {"the desktop's opener took it", {platform::LinkRoad::desktopOpener, {}}, true},
        {"no browser took it", ScriptedBrowser::notOpened(QUrl(u"http://127.0.0.1:4712/once"_s)), false},
        {"no one-time address could be made", ScriptedBrowser::notOpened(), false},
    };
    QWidget window;
    auto* control = new QWidget(&window);
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBrowser browser(c.answer);
        const test::TaskResult<bool> opened = test::finish(tryOpenInBrowser(page, control));
        ASSERT_TRUE(opened.value);
        EXPECT_EQ(*opened.value, c.opened);
        EXPECT_EQ(browser.links, QList<QUrl>{page});
        QMessageBox* box = window.findChild<QMessageBox*>(u"linkNotOpened"_s);
        if (c.opened) {
            EXPECT_FALSE(box);
            continue;
        }
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), u"No browser could be opened for this page."_s);
        EXPECT_EQ(box->informativeText(), u"Its address is https://docs.example.com/setup?from=office."_s);
        delete box;
    }

    // Without any opener installed, the page is not opened either.
    const test::TaskResult<bool> unopened = test::finish(tryOpenInBrowser(page, control));
    ASSERT_TRUE(unopened.value);
    EXPECT_FALSE(*unopened.value);
    delete window.findChild<QMessageBox*>(u"linkNotOpened"_s);

    // A control that went while the browser was asked takes the message with it.
    ScriptedBrowser browser(ScriptedBrowser::notOpened());
    browser.hold();
    auto* gone = new QWidget(&window);
    const auto pending = test::begin(tryOpenInBrowser(page, gone));
    delete gone;
    browser.release();
    ASSERT_TRUE(test::waitFor(pending));
    EXPECT_FALSE(window.findChild<QMessageBox*>(u"linkNotOpened"_s));
}

// A link label hands what the owner follows to its own opener, or else to the browser's road.
TEST(BrowserLinks, ALinkLabelOpensItsLinkWhereItIsTold)
{
    QWidget window;
    window.show();
    const QUrl guide(u"https://docs.example.com/guide"_s);
    QLabel* browsing = kit::linkLabel(u"guide"_s, QFont(), &window);
    browsing->setText(kit::linkMarkup(u"Guide \u2197"_s, guide, Qt::green));
    EXPECT_EQ(browsing->textFormat(), Qt::RichText);
    EXPECT_EQ(browsing->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(browsing->textInteractionFlags().testFlag(Qt::LinksAccessibleByKeyboard));
    EXPECT_TRUE(browsing->text().contains(u"href=\"https://docs.example.com/guide\""_s));
    {
        ScriptedBrowser browser(ScriptedBrowser::notOpened());
        Q_EMIT browsing->linkActivated(guide.toString());
        ASSERT_TRUE(test::waitUntil([&] { return window.findChild<QMessageBox*>(u"linkNotOpened"_s) != nullptr; }));
        EXPECT_EQ(browser.links, QList<QUrl>{guide});
        delete window.findChild<QMessageBox*>(u"linkNotOpened"_s);
    }

    QList<QUrl> handed;
    QLabel* own = kit::linkLabel(u"own"_s, QFont(), &window, [&](const QUrl& url) { handed.append(url); });
    ScriptedBrowser browser(ScriptedBrowser::notOpened());
    Q_EMIT own->linkActivated(guide.toString());
    EXPECT_EQ(handed, QList<QUrl>{guide});
    EXPECT_TRUE(browser.links.isEmpty());
}

// Where no browser took a sign-in page whose flow waits, the owner reads why and may copy the
// one-time address; without one only the sentence stays.
TEST(BrowserLinks, TheNoteOfAnUnopenedSignInPageOffersItsAddress)
{
    UnopenedPageNote note(UnopenedPageNote::Retry::none, QFont(), QColor());
    note.show();
    note.setAddress(QUrl(u"http://127.0.0.1:4711/once"_s));
    EXPECT_EQ(note.note()->text(), u"The sign-in page could not be opened in a browser. To go on, open this address in "
                                   u"a browser on this computer."_s);
    EXPECT_TRUE(note.addressField()->isVisible());
    EXPECT_TRUE(note.addressField()->isReadOnly());
    EXPECT_EQ(note.addressField()->text(), u"http://127.0.0.1:4711/once"_s);
    note.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"http://127.0.0.1:4711/once"_s);

    note.setAddress(QUrl());
    EXPECT_EQ(note.note()->text(), u"The sign-in page could not be opened in a browser. Sign in again once a browser "
                                   u"can be opened on this computer."_s);
    EXPECT_FALSE(note.addressField()->isVisible());
}

} // namespace
} // namespace lnh
