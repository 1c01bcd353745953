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

// The address of a sign-in page whose flow waits: from the start, with where it can be finished,
// and why the page did not open where no browser took it; without an address only the sentence
// stays. The field reads from the address's start and the button copies it whole.
TEST(BrowserLinks, TheSignInPageAddressSaysWhatToDoWithIt)
{
    using Retry = SignInPageAddress::Retry;
    using Reach = SignInPageAddress::Reach;
    const QUrl page(u"https://auth.example.test/authorize?state=s&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcb"_s);
    const struct {
        const char* name;
        Retry retry;
        Reach reach;
        bool refused;
        QUrl address;
        QString line;
    } cases[] = {
        {"shown, here", Retry::none, Reach::thisComputer, false, page,
         u"If no browser opened the sign-in page, open this address in a browser on this computer."_s},
        {"shown, anywhere", Retry::offered, Reach::anyBrowser, false, page,
         u"If no browser opened the sign-in page, open this address in any browser, on this computer or another device."_s},
        {"refused, here", Retry::none, Reach::thisComputer, true, page,
         u"The sign-in page could not be opened in a browser. To go on, open this address in a browser on this computer."_s},
        {"refused, here, with a retry", Retry::offered, Reach::thisComputer, true, page,
         u"The sign-in page could not be opened in a browser. To go on, open this address in a browser on this computer, "
         u"or try again."_s},
        {"refused, anywhere, with a retry", Retry::offered, Reach::anyBrowser, true, page,
         u"The sign-in page could not be opened in a browser. To go on, open this address in any browser, on this "
         u"computer or another device, or try again."_s},
        {"refused without an address", Retry::none, Reach::thisComputer, true, QUrl(),
         u"The sign-in page could not be opened in a browser. Sign in again once a browser can be opened on this "
         u"computer."_s},
        {"refused without an address, with a retry", Retry::offered, Reach::thisComputer, true, QUrl(),
         u"The sign-in page could not be opened in a browser. Try again once a browser can be opened on this computer."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInPageAddress shown(c.retry, c.reach, QFont(), QColor());
        shown.resize(240, 80); // narrower than the address
        shown.show();
        shown.setPage(c.address, c.refused);
        EXPECT_EQ(shown.note()->text(), c.line);
        EXPECT_EQ(shown.addressField()->isVisible(), !c.address.isEmpty());
        EXPECT_EQ(shown.copyButton()->isVisible(), !c.address.isEmpty());
        if (c.address.isEmpty())
            continue;
        EXPECT_TRUE(shown.addressField()->isReadOnly());
        EXPECT_EQ(shown.addressField()->text(), c.address.toString(QUrl::FullyEncoded));
        EXPECT_EQ(shown.addressField()->cursorPosition(), 0) << "the host shows, not the address's tail";
        QGuiApplication::clipboard()->clear();
        shown.copyButton()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.address.toString(QUrl::FullyEncoded));
    }
}

} // namespace
} // namespace lnh
