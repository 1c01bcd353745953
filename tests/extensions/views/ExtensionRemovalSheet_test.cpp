#include "extensions/views/ExtensionRemovalSheet.h"

#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

ExtensionExpected<void> removed()
{
    return {};
}

QString textOf(const QWidget& parent, const QString& name)
{
    const auto* label = parent.findChild<SpacedLabel*>(name);
    return label ? label->text() : u"<missing %1>"_s.arg(name);
}

// The effect rows the sheet shows, top to bottom.
QList<ExtensionRemovalEffect> shownEffects(const ExtensionRemovalSheet& sheet)
{
    QList<ExtensionRemovalEffect> list;
    for (const QWidget* row : sheet.findChildren<QWidget*>(u"removalEffect"_s)) {
        const auto* symbol = row->findChild<QLabel*>(u"rowSymbol"_s);
        list.append({symbol ? symbol->property("symbol").toString() : QString(), textOf(*row, u"rowTitle"_s),
                     textOf(*row, u"rowDetail"_s)});
    }
    return list;
}

TEST(ExtensionRemovalSheet, TheTextsFollowTheNameTheOfficeAndTheNumberOfGrants)
{
    const ExtensionRemovalEffect disconnect{
        u"link"_s, u"Disconnect from this office"_s,
        u"Weather API will no longer be available to this office\u2019s agents."_s};
    const auto grants = [](const QString& title) {
        return ExtensionRemovalEffect{u"person.crop.circle.badge.minus"_s, title,
                                      u"Access granted through this connection will be removed."_s};
    };
    const QList<std::pair<int, QList<ExtensionRemovalEffect>>> cases = {
        {-1, {disconnect}},
        {0, {disconnect}},
        {1, {disconnect, grants(u"Remove 1 agent access grant"_s)}},
        {7, {disconnect, grants(u"Remove 7 agent access grants"_s)}},
        {12, {disconnect, grants(u"Remove 12 agent access grants"_s)}},
    };
    for (const auto& [count, effects] : cases) {
        ExtensionRemovalSheet sheet(u"Weather API"_s, u"link"_s, u"Harbour Studio"_s, count, removed);
        EXPECT_EQ(shownEffects(sheet), effects) << count;
        EXPECT_EQ(textOf(sheet, u"removalTitle"_s), u"Remove Weather API?"_s);
        EXPECT_EQ(textOf(sheet, u"removalSubtitle"_s), u"From Harbour Studio"_s);
        EXPECT_EQ(sheet.removeButton()->text(), u"Remove from office"_s);
        EXPECT_EQ(sheet.removeButton()->accessibleName(), u"Remove Weather API from Harbour Studio"_s);
        EXPECT_EQ(sheet.findChildren<QWidget*>(u"recoveryNote"_s).size(), 1) << "the recovery note always shows";
        EXPECT_TRUE(sheet.findChild<QWidget*>(u"removalIssue"_s)->isHidden());
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    }
}

TEST(ExtensionRemovalSheet, ALongNameWrapsAndTheSheetGrowsInHeightOnly)
{
    ExtensionRemovalSheet plain(u"Weather API"_s, u"link"_s, u"Harbour Studio"_s, 0, removed);
    ExtensionRemovalSheet wordy(QString(u"Weather forecasts for every harbour of the northern coast "_s).repeated(3),
                                u"link"_s, u"Harbour Studio "_s + QString(80, u'x'), 0, removed);
    plain.show();
    wordy.show();
    EXPECT_EQ(plain.width(), 540);
    EXPECT_EQ(wordy.width(), 540);
    EXPECT_GT(wordy.height(), plain.height());
    for (const QString& name : {u"removalTitle"_s, u"removalSubtitle"_s}) {
        const auto* label = wordy.findChild<SpacedLabel*>(name);
        EXPECT_GE(label->height(), 2 * label->fontMetrics().height()) << name.toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "not cut";
    }
}

TEST(ExtensionRemovalSheet, AFailedRemovalStaysInTheSheetUntilOneSucceeds)
{
    QList<ExtensionExpected<void>> answers = {
        std::unexpected(ExtensionFailure::invalid(u"Wait for the current extension operation to finish."_s)),
        std::unexpected(ExtensionFailure::unavailable(u"The extension database is unavailable."_s)),
        {}};
    int calls = 0;
    ExtensionRemovalSheet sheet(u"Weather API"_s, u"link"_s, u"Harbour Studio"_s, 2, [&] {
        ++calls;
        return answers.takeFirst();
    });
    sheet.show();
    const int before = sheet.height();
    const auto* issue = sheet.findChild<QWidget*>(u"removalIssue"_s);

    sheet.removeButton()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(issue->isHidden());
    EXPECT_EQ(textOf(*issue, u"removalIssueText"_s), u"Wait for the current extension operation to finish."_s);
    EXPECT_EQ(issue->accessibleName(), u"Removal failed: Wait for the current extension operation to finish."_s);
    EXPECT_GT(sheet.height(), before) << "the sheet grows to show the failure";
    EXPECT_TRUE(sheet.removeButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());

    sheet.removeButton()->click();
    EXPECT_EQ(sheet.issue(), u"The extension database is unavailable."_s) << "a new failure replaces the last";
    EXPECT_EQ(issue->accessibleName(), u"Removal failed: The extension database is unavailable."_s);
    EXPECT_TRUE(sheet.isVisible());

    sheet.removeButton()->click();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(ExtensionRemovalSheet, CancelAndEscapeCloseWithoutRemovingAndReturnNeverRemoves)
{
    int calls = 0;
    const auto count = [&]() -> ExtensionExpected<void> {
        ++calls;
        return {};
    };
    ExtensionRemovalSheet cancelled(u"PDF"_s, u"book.closed"_s, u"Harbour Studio"_s, 1, count);
    cancelled.show();
    cancelled.cancelButton()->click();
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);

    ExtensionRemovalSheet escaped(u"PDF"_s, u"book.closed"_s, u"Harbour Studio"_s, 1, count);
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Return);
    EXPECT_TRUE(escaped.isVisible());
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped.isVisible());
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
    EXPECT_EQ(calls, 0);
}

TEST(ExtensionRemovalButtonStyle, HoverStrengthensThePressDimsAndDisabledWins)
{
    const auto rest = ExtensionRemovalButtonStyle::of(false, false, true);
    const auto hovered = ExtensionRemovalButtonStyle::of(true, false, true);
    EXPECT_NEAR(rest.fill.alphaF(), 0.18, 0.002);
    EXPECT_NEAR(hovered.fill.alphaF(), 0.27, 0.002);
    EXPECT_NEAR(rest.border.alphaF(), 0.4, 0.002);
    EXPECT_NEAR(hovered.border.alphaF(), 0.65, 0.002);
    EXPECT_EQ(rest.fill.rgb(), QColor(186, 78, 67).rgb());
    EXPECT_EQ(rest.text, QColor(255, 184, 173));
    EXPECT_EQ(rest.opacity, 1.0);
    EXPECT_EQ(ExtensionRemovalButtonStyle::of(true, true, true).opacity, 0.75);
    for (const bool hover : {false, true})
        for (const bool press : {false, true})
            EXPECT_EQ(ExtensionRemovalButtonStyle::of(hover, press, false).opacity, 0.45) << hover << press;
}

} // namespace
} // namespace lnh
