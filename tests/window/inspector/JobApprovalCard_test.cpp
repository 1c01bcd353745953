#include "window/inspector/JobApprovalCard.h"

#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include "support/EventLoop.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Approval commandApproval(const QString& detail = u"rm -rf build && npm run build"_s)
{
    return Approval{newID(), u"Run a command"_s, detail, std::nullopt};
}

Approval permissionApproval(MacGrantAction action = MacGrantAction::control)
{
    return Approval{newID(), u"Use an app"_s, u"Open the pricing sheet and fill in column C."_s,
                    MacPermissionApproval{u"org.example.sheets"_s, u"Sheets"_s, action}};
}

class JobApprovalCardTest : public ::testing::Test {
protected:
    JobApprovalCard& show(const Approval& approval, int width = 640)
    {
        card = new JobApprovalCard(approval, u"Dana"_s, [this](bool approved, bool remember) {
            answers.append({approved, remember});
        }, &host);
        host.resize(width, 600);
        host.show();
        fit(width);
        return *card;
    }
    // Gives the card `width` and the height it needs there, and lets nested layouts settle.
    void fit(int width)
    {
        const int height = card->heightForWidth(width);
        card->resize(width, height > 0 ? height : card->sizeHint().height());
        test::settle();
    }

    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* found = card->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) const { return child(name)->isVisibleTo(&host); }
    QString text(const QString& name) const { return child<QLabel>(name)->text(); }
    // The answers as "text (primary|quiet)", in their order.
    QStringList buttons() const
    {
        QStringList shownButtons;
        for (QAbstractButton* button : card->buttons())
            shownButtons << button->text() + (qobject_cast<OfficePrimaryButton*>(button) ? u" (primary)"_s : u" (quiet)"_s);
        return shownButtons;
    }
    void pressAll()
    {
        for (QAbstractButton* button : card->buttons())
            QTest::mouseClick(button, Qt::LeftButton);
    }

    QWidget host;
    JobApprovalCard* card = nullptr;
    QList<std::pair<bool, bool>> answers;
};

TEST_F(JobApprovalCardTest, ARequestWithoutAPermissionIsAllowedOnceOrDenied)
{
    show(commandApproval());
    EXPECT_EQ(text(u"approvalTitle"_s), u"Run a command"_s);
    EXPECT_TRUE(shown(u"approvalScope"_s));
    EXPECT_EQ(text(u"approvalScope"_s), u"This request applies only to the current action."_s);
    EXPECT_EQ(text(u"approvalPreview"_s), u"rm -rf build && npm run build"_s);
    EXPECT_FALSE(shown(u"approvalPermission"_s));
    EXPECT_FALSE(shown(u"approvalRemember"_s));

    EXPECT_EQ(buttons(), (QStringList{u"Deny (quiet)"_s, u"Allow once (primary)"_s}));
    pressAll();
    EXPECT_EQ(answers, (QList<std::pair<bool, bool>>{{false, false}, {true, false}}));
    // Answering leaves the card as it is; the store removes it.
    EXPECT_EQ(card->buttons().size(), 2);
}

TEST_F(JobApprovalCardTest, APermissionMayAlsoBeAllowedForGood)
{
    const struct {
        MacGrantAction action;
        QString word;
    } actions[] = {{MacGrantAction::observe, u"Observe"_s},
                   {MacGrantAction::capture, u"Capture"_s},
                   {MacGrantAction::control, u"Control"_s}};
    for (const auto& a : actions)
        EXPECT_EQ(inspector::grantActionWord(a.action), a.word);

    show(permissionApproval(MacGrantAction::capture));
    EXPECT_EQ(text(u"approvalPermission"_s), u"Sheets · Capture"_s);
    EXPECT_EQ(child<SpacedLabel>(u"approvalRemember"_s)->text(),
              u"Remember this permission for Dana in this office. You can revoke it in Settings → Computer & files."_s);
    // Its detail is only in the disclosure.
    EXPECT_FALSE(shown(u"approvalScope"_s));
    EXPECT_FALSE(shown(u"approvalPreview"_s));

    EXPECT_EQ(buttons(), (QStringList{u"Deny (quiet)"_s, u"Allow once (quiet)"_s, u"Always allow for Dana (primary)"_s}));
    pressAll();
    EXPECT_EQ(answers, (QList<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}));

    // The agent's new name reaches the texts.
    card->setInputs(card->approval(), u"Dana Reyes"_s);
    EXPECT_EQ(card->buttons().last()->text(), u"Always allow for Dana Reyes"_s);
}

TEST_F(JobApprovalCardTest, ThePreviewIsCutAtACharacterTheDetailsShowItAll)
{
    // 278 letters and an accented one, then a thumb with a skin tone (four UTF-16 units, one character), then more.
    const QString thumb = u"\U0001F44D\U0001F3FD"_s;
    const QString detail = QString(278, u'a') + u"é"_s + thumb + u"after the cut"_s;
    show(commandApproval(detail));
    EXPECT_EQ(inspector::approvalPreview(detail), QString(278, u'a') + u"é"_s + thumb);
    EXPECT_EQ(text(u"approvalPreview"_s), QString(278, u'a') + u"é"_s + thumb);
    EXPECT_EQ(inspector::approvalPreview(u"short"_s), u"short"_s);
    // At most three lines of it.
    const QLabel* preview = child<QLabel>(u"approvalPreview"_s);
    EXPECT_LE(preview->height(), 3 * QFontMetrics(preview->font()).lineSpacing());

    auto* details = child<Disclosure>(u"requestDetails"_s);
    EXPECT_EQ(details->title(), u"Request details"_s);
    EXPECT_FALSE(card->detailsShown());
    EXPECT_FALSE(shown(u"approvalDetail"_s));
    QTest::mouseClick(details->toggle(), Qt::LeftButton);
    EXPECT_TRUE(card->detailsShown());
    EXPECT_TRUE(shown(u"approvalDetail"_s));
    EXPECT_EQ(text(u"approvalDetail"_s), detail);

    // The same request keeps its details open; another one starts closed.
    card->setInputs(card->approval(), u"Dana"_s);
    EXPECT_TRUE(card->detailsShown());
    card->setInputs(commandApproval(), u"Dana"_s);
    EXPECT_FALSE(card->detailsShown());
}

TEST_F(JobApprovalCardTest, ANarrowCardStacksItsAnswersInTheSameOrder)
{
    show(permissionApproval(), 640);
    EXPECT_FALSE(card->buttonsStacked());

    fit(240);
    EXPECT_TRUE(card->buttonsStacked());
    const QList<QAbstractButton*> stacked = card->buttons();
    ASSERT_EQ(stacked.size(), 3);
    EXPECT_LT(stacked[0]->y(), stacked[1]->y());
    EXPECT_LT(stacked[1]->y(), stacked[2]->y());
    EXPECT_EQ(stacked[0]->x(), stacked[2]->x());
}

} // namespace
} // namespace lnh
