#include "tessik/views/TessikConversationCard.h"

#include "platform/LinkOpener.h"
#include "tessik/views/TessikSetupSection.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/panels/MarkdownText.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Card = TessikConversationCard;

const QUuid sourceJob(u"{3B0C1D22-0000-4000-8000-0000000000A1}"_s);

TessikTask taskIn(const QString& status, std::optional<QString> runID = std::nullopt)
{
    TessikTask task;
    task.prompt = u"Summarise the quarterly figures for the harbour office"_s;
    task.status = status;
    task.runID = std::move(runID);
    task.created = Date::fromDateTime(QDateTime(QDate(2026, 5, 14), QTime(16, 5)));
    return task;
}

TessikApproval approvalOf(const QString& requestID, const QString& kind, const QString& command = {},
                          const QString& reason = {})
{
    return TessikApproval{.requestID = requestID, .summary = u"Run a command in the workspace"_s,
                          .reason = reason, .command = command, .kind = kind};
}

Card::Inputs inputsFor(const TessikTask& task, bool expanded = true)
{
    return Card::Inputs{.task = task, .expanded = expanded, .busy = false, .paused = false, .canAct = true,
                        .author = std::nullopt};
}

// A card on screen at a width, showing `inputs`.
struct ShownCard {
    explicit ShownCard(const Card::Inputs& inputs, int width = 560)
    {
        card.setInputs(inputs);
        card.resize(width, card.heightForWidth(width));
        card.show();
    }

    template <typename Widget = QWidget>
    Widget* part(const QString& name) const
    {
        return card.findChild<Widget*>(name);
    }
    // Whether the named part is shown; a part inside closed details is not.
    bool shows(const QString& name) const
    {
        const QWidget* widget = part(name);
        return widget && widget->isVisibleTo(&card);
    }
    QAbstractButton* button(const QString& name) const { return part<QAbstractButton>(name); }
    QString text(const QString& name) const
    {
        const auto* label = part<QLabel>(name);
        return label ? label->text() : QString();
    }

    Card card;
};

TEST(TessikConversationCard, EachStatusHasItsTitleSymbolAndColour)
{
    struct Case {
        QString status;
        QString title;
        QString symbol;
        QColor colour;
    };
    const QList<Case> cases{
        {u"awaitingReview"_s, u"Ready for your review"_s, u"person.crop.circle.badge.checkmark"_s, OfficeColors::mint()},
        {u"sending"_s, u"Working in Tessik"_s, u"circle.dotted"_s, OfficeColors::mint()},
        {u"running"_s, u"Working in Tessik"_s, u"circle.dotted"_s, OfficeColors::mint()},
        {u"approval"_s, u"Your response needed"_s, u"hand.raised"_s, OfficeColors::mint()},
        {u"done"_s, u"Completed"_s, u"checkmark.circle"_s, OfficeColors::green()},
        {u"failed"_s, u"Needs attention"_s, u"exclamationmark.circle"_s, OfficeColors::orange()},
        {u"refused"_s, u"Needs attention"_s, u"exclamationmark.circle"_s, OfficeColors::orange()},
        {u"stopped"_s, u"Stopped"_s, u"stop.circle"_s, OfficeColors::muted()},
        {u"dismissed"_s, u"Dismissed"_s, u"minus.circle"_s, OfficeColors::muted()},
        {u"uncertain"_s, u"Check delivery in Tessik"_s, u"arrow.triangle.2.circlepath"_s, OfficeColors::orange()},
        // A status this build does not know is told like an unconfirmed delivery.
        {u"queued"_s, u"Check delivery in Tessik"_s, u"arrow.triangle.2.circlepath"_s, OfficeColors::orange()},
        {QString(), u"Check delivery in Tessik"_s, u"arrow.triangle.2.circlepath"_s, OfficeColors::orange()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(Card::statusOf(c.status), (Card::Status{c.title, c.symbol, c.colour}));
        ShownCard shown(inputsFor(taskIn(c.status), false));
        EXPECT_EQ(shown.text(u"tessikCardStatus"_s), c.title);
        EXPECT_EQ(shown.part<QLabel>(u"tessikCardStatusSymbol"_s)->accessibleName(), c.symbol);
        EXPECT_EQ(shown.part<QLabel>(u"tessikCardStatus"_s)->palette().color(QPalette::WindowText), c.colour);
    }
}

TEST(TessikConversationCard, NeedsAttentionForReviewDecisionsAndAnyError)
{
    struct Case {
        QString status;
        QString error;
        bool attention;
    };
    const QList<Case> cases{
        {u"awaitingReview"_s, {}, true},
        {u"approval"_s, {}, true},
        {u"running"_s, {}, false},
        {u"done"_s, {}, false},
        {u"uncertain"_s, {}, false},
        {u"done"_s, u"Tessik could not attach the report."_s, true},
        // The store's own note on a dismissed handoff counts like any other error.
        {u"dismissed"_s, u"The user dismissed this prepared handoff. It was not sent to Tessik."_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.status + u" / "_s + c.error).toStdString());
        TessikTask task = taskIn(c.status);
        task.error = c.error;
        Card card;
        card.setInputs(inputsFor(task));
        EXPECT_EQ(card.needsAttention(), c.attention);
    }
}

TEST(TessikConversationCard, BorderIsTheAccentOnlyWhileTheCardNeedsAttention)
{
    // The colour of the top edge's middle, drawn over the page's background.
    const auto edge = [](const QString& status) {
        ShownCard shown(inputsFor(taskIn(status), false), 400);
        QImage image(shown.card.size(), QImage::Format_ARGB32);
        image.fill(OfficeColors::desk());
        shown.card.render(&image, {}, {}, QWidget::DrawChildren);
        return QColor(image.pixel(image.width() / 2, 0));
    };
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const QColor attention = edge(u"awaitingReview"_s);
    const QColor plain = edge(u"done"_s);
    EXPECT_NE(attention, plain);
    EXPECT_LT(distance(attention, OfficeColors::mint()), distance(plain, OfficeColors::mint()));
}

TEST(TessikConversationCard, StatusDecidesTheReviewBlockAndTheActionRow)
{
    struct Case {
        QString status;
        std::optional<QString> runID;
        bool review;
        bool actions;
        bool checkDelivery;
        bool stop;
    };
    const QList<Case> cases{
        {u"awaitingReview"_s, {}, true, false, false, false},
        {u"sending"_s, {}, false, true, false, false},
        {u"running"_s, u"run-7"_s, false, true, false, true},
        {u"approval"_s, u"run-7"_s, false, true, false, true},
        {u"uncertain"_s, {}, false, true, true, false},
        {u"uncertain"_s, u"run-7"_s, false, true, false, true},
        {u"queued"_s, {}, false, true, false, false},
        {u"queued"_s, u"run-7"_s, false, true, false, true},
        {u"done"_s, u"run-7"_s, false, false, false, false},
        {u"failed"_s, u"run-7"_s, false, false, false, false},
        {u"refused"_s, {}, false, false, false, false},
        {u"stopped"_s, u"run-7"_s, false, false, false, false},
        {u"dismissed"_s, {}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.status + u" run "_s + c.runID.value_or(u"none"_s)).toStdString());
        ShownCard shown(inputsFor(taskIn(c.status, c.runID)));
        EXPECT_EQ(shown.shows(u"tessikReview"_s), c.review);
        EXPECT_EQ(shown.shows(u"tessikReviewNotice"_s), c.review);
        EXPECT_EQ(shown.shows(u"tessikSend"_s), c.review);
        EXPECT_EQ(shown.shows(u"tessikDismiss"_s), c.review);
        EXPECT_EQ(shown.shows(u"tessikActions"_s), c.actions);
        // "Open Tessik" stands in every action row.
        EXPECT_EQ(shown.shows(u"tessikOpen"_s), c.actions);
        EXPECT_EQ(shown.shows(u"tessikCheckDelivery"_s), c.checkDelivery);
        EXPECT_EQ(shown.shows(u"tessikStop"_s), c.stop);
    }
}

TEST(TessikConversationCard, ReviewNoticeSaysNothingWasSentYet)
{
    ShownCard shown(inputsFor(taskIn(u"awaitingReview"_s)));
    const auto* notice = shown.part<TessikInlineNotice>(u"tessikReviewNotice"_s);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(),
              u"This request has not been sent. Sending authorizes Tessik to act with your account’s permissions."_s);
    EXPECT_EQ(notice->symbol(), u"paperplane"_s);
    EXPECT_EQ(shown.button(u"tessikSend"_s)->text(), u"Send to Tessik"_s);
    EXPECT_EQ(shown.part<OfficeButtonSurface>(u"tessikSend"_s)->symbol(), u"paperplane"_s);
}

TEST(TessikConversationCard, ResponseFailureAndApprovalsFollowTheirOwnConditions)
{
    // A finished task still shows what Tessik answered, what went wrong and what it asked.
    TessikTask task = taskIn(u"done"_s, u"run-7"_s);
    task.output = u"The figures are **up** by 4 %."_s;
    task.error = u"Tessik could not attach the report."_s;
    task.pendingApprovals = {approvalOf(u"req-1"_s, u"approval"_s)};
    ShownCard full(inputsFor(task));
    EXPECT_TRUE(full.shows(u"tessikResponse"_s));
    EXPECT_EQ(full.part<JobMarkdownView>(u"jobMarkdown"_s)->text(), task.output);
    ASSERT_TRUE(full.shows(u"tessikFailure"_s));
    const auto* failure = full.part<TessikInlineNotice>(u"tessikFailure"_s);
    EXPECT_EQ(failure->text(), task.error);
    EXPECT_EQ(failure->symbol(), u"exclamationmark.circle"_s);
    EXPECT_EQ(failure->colour(), OfficeColors::orange());
    EXPECT_TRUE(full.card.approvalCard(task.pendingApprovals.first()));

    // Without them, none of the three parts shows.
    ShownCard bare(inputsFor(taskIn(u"running"_s, u"run-7"_s)));
    EXPECT_FALSE(bare.shows(u"tessikResponse"_s));
    EXPECT_FALSE(bare.shows(u"tessikFailure"_s));
    EXPECT_FALSE(bare.shows(u"tessikApprovalCard"_s));

    // A later refresh that clears them takes them away again.
    full.card.setInputs(inputsFor(taskIn(u"done"_s, u"run-7"_s)));
    EXPECT_FALSE(full.shows(u"tessikResponse"_s));
    EXPECT_FALSE(full.shows(u"tessikFailure"_s));
    EXPECT_FALSE(full.card.approvalCard(task.pendingApprovals.first()));
}

TEST(TessikConversationCard, ActionsAreEnabledByBusyPauseAndAccount)
{
    struct Case {
        const char* name;
        bool busy;
        bool paused;
        bool canAct;
        bool send;
        bool dismiss;
        bool checkDelivery;
        bool stop;
        bool decide;
    };
    const QList<Case> cases{
        {"ready", false, false, true, true, true, true, true, true},
        {"busy", true, false, true, false, false, false, false, false},
        // A paused office sends nothing new but can still stop its run and answer its decisions.
        {"paused", false, true, true, false, true, false, true, true},
        // Signed out, or in as another account: only what stays on this computer.
        {"other account", false, false, false, false, true, false, false, false},
        {"paused and busy", true, true, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto withState = [&](TessikTask task) {
            Card::Inputs inputs = inputsFor(task);
            inputs.busy = c.busy;
            inputs.paused = c.paused;
            inputs.canAct = c.canAct;
            return inputs;
        };
        ShownCard review(withState(taskIn(u"awaitingReview"_s)));
        EXPECT_EQ(review.button(u"tessikSend"_s)->isEnabled(), c.send);
        EXPECT_EQ(review.button(u"tessikDismiss"_s)->isEnabled(), c.dismiss);

        ShownCard unconfirmed(withState(taskIn(u"uncertain"_s)));
        EXPECT_EQ(unconfirmed.button(u"tessikCheckDelivery"_s)->isEnabled(), c.checkDelivery);
        EXPECT_TRUE(unconfirmed.button(u"tessikOpen"_s)->isEnabled());

        TessikTask running = taskIn(u"approval"_s, u"run-7"_s);
        running.pendingApprovals = {approvalOf(u"req-1"_s, u"approval"_s),
                                    approvalOf(u"req-2"_s, u"input"_s, u"security-screen"_s),
                                    approvalOf(u"req-3"_s, u"input"_s)};
        ShownCard asking(withState(running));
        EXPECT_EQ(asking.button(u"tessikStop"_s)->isEnabled(), c.stop);
        EXPECT_TRUE(asking.button(u"tessikOpen"_s)->isEnabled());
        for (const TessikApproval& approval : running.pendingApprovals.first(2)) {
            QWidget* card = asking.card.approvalCard(approval);
            ASSERT_TRUE(card);
            EXPECT_EQ(card->findChild<QAbstractButton*>(u"tessikApprove"_s)->isEnabled(), c.decide);
            EXPECT_EQ(card->findChild<QAbstractButton*>(u"tessikDecline"_s)->isEnabled(), c.decide);
        }
        QWidget* webOnly = asking.card.approvalCard(running.pendingApprovals.at(2));
        ASSERT_TRUE(webOnly);
        EXPECT_TRUE(webOnly->findChild<QAbstractButton*>(u"tessikApprovalOpen"_s)->isEnabled());
    }
}

TEST(TessikConversationCard, ButtonsAskThePageForTheirAction)
{
    struct Case {
        QString status;
        std::optional<QString> runID;
        QString button;
        const char* signal;
    };
    const QList<Case> cases{
        {u"awaitingReview"_s, {}, u"tessikSend"_s, SIGNAL(sendRequested())},
        {u"awaitingReview"_s, {}, u"tessikDismiss"_s, SIGNAL(dismissRequested())},
        // Checking an unconfirmed delivery sends the same request again.
        {u"uncertain"_s, {}, u"tessikCheckDelivery"_s, SIGNAL(sendRequested())},
        {u"running"_s, u"run-7"_s, u"tessikOpen"_s, SIGNAL(openTessikRequested())},
        {u"running"_s, u"run-7"_s, u"tessikStop"_s, SIGNAL(stopRequested())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        ShownCard shown(inputsFor(taskIn(c.status, c.runID)));
        QSignalSpy asked(&shown.card, c.signal);
        QSignalSpy anyApproval(&shown.card, &Card::approveRequested);
        shown.button(c.button)->click();
        EXPECT_EQ(asked.count(), 1);
        EXPECT_EQ(anyApproval.count(), 0);
    }
}

TEST(TessikConversationCard, ApprovalCardsFollowTheKindOfRequest)
{
    struct Case {
        const char* name;
        QString kind;
        QString command;
        // The two decisions' labels; empty for a request only the web interface answers.
        QString approve;
        QString decline;
    };
    const QList<Case> cases{
        {"approval", u"approval"_s, {}, u"Approve"_s, u"Decline"_s},
        {"approval of a command", u"approval"_s, u"rm -rf build"_s, u"Approve"_s, u"Decline"_s},
        {"approval named like the screen", u"approval"_s, u"security-screen"_s, u"Approve"_s, u"Decline"_s},
        {"held message", u"input"_s, u"security-screen"_s, u"Allow held message once"_s, u"Keep blocked"_s},
        {"other input", u"input"_s, {}, {}, {}},
        {"other input with a command", u"input"_s, u"choose-branch"_s, {}, {}},
        {"unknown kind", u"elicitation"_s, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessikTask task = taskIn(u"approval"_s, u"run-7"_s);
        task.pendingApprovals = {approvalOf(u"req-9"_s, c.kind, c.command)};
        ShownCard shown(inputsFor(task));
        QWidget* card = shown.card.approvalCard(task.pendingApprovals.first());
        ASSERT_TRUE(card);
        const auto visible = [&](const QString& name) {
            const QWidget* widget = card->findChild<QWidget*>(name);
            return widget && widget->isVisibleTo(card);
        };
        QSignalSpy answered(&shown.card, &Card::approveRequested);
        QSignalSpy opened(&shown.card, &Card::openTessikRequested);
        if (c.approve.isEmpty()) {
            EXPECT_FALSE(visible(u"tessikDecision"_s));
            ASSERT_TRUE(visible(u"tessikWebOnlyNotice"_s));
            const auto* notice = card->findChild<TessikInlineNotice*>(u"tessikWebOnlyNotice"_s);
            EXPECT_EQ(notice->text(), u"This Tessik request requires its web interface."_s);
            EXPECT_EQ(notice->symbol(), u"arrow.up.right.square"_s);
            auto* open = card->findChild<QAbstractButton*>(u"tessikApprovalOpen"_s);
            EXPECT_EQ(open->text(), u"Open Tessik"_s);
            open->click();
            EXPECT_EQ(opened.count(), 1);
            EXPECT_EQ(answered.count(), 0);
            continue;
        }
        EXPECT_FALSE(visible(u"tessikWebOnly"_s));
        ASSERT_TRUE(visible(u"tessikDecision"_s));
        auto* approve = card->findChild<QAbstractButton*>(u"tessikApprove"_s);
        auto* decline = card->findChild<QAbstractButton*>(u"tessikDecline"_s);
        EXPECT_EQ(approve->text(), c.approve);
        EXPECT_EQ(decline->text(), c.decline);
        approve->click();
        decline->click();
        ASSERT_EQ(answered.count(), 2);
        EXPECT_EQ(answered.at(0), (QVariantList{u"req-9"_s, true}));
        EXPECT_EQ(answered.at(1), (QVariantList{u"req-9"_s, false}));
        EXPECT_EQ(opened.count(), 0);
    }
}

TEST(TessikConversationCard, ApprovalCardsShowReasonAndCommandOnlyWhenGivenInStoredOrder)
{
    TessikTask task = taskIn(u"approval"_s, u"run-7"_s);
    task.pendingApprovals = {
        approvalOf(u"req-2"_s, u"approval"_s, u"git push origin main"_s, u"Publishes the branch."_s),
        approvalOf(u"req-1"_s, u"approval"_s),
    };
    ShownCard shown(inputsFor(task));
    QWidget* first = shown.card.approvalCard(task.pendingApprovals.at(0));
    QWidget* second = shown.card.approvalCard(task.pendingApprovals.at(1));
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->y(), second->y());

    const auto shownText = [](QWidget* card, const QString& name) -> std::optional<QString> {
        const auto* text = card->findChild<QTextEdit*>(name);
        if (!text || !text->isVisibleTo(card))
            return std::nullopt;
        return text->toPlainText();
    };
    EXPECT_EQ(shownText(first, u"tessikApprovalSummary"_s), u"Run a command in the workspace"_s);
    EXPECT_EQ(shownText(first, u"tessikApprovalReason"_s), u"Publishes the branch."_s);
    EXPECT_EQ(shownText(first, u"tessikApprovalCommand"_s), u"git push origin main"_s);
    EXPECT_EQ(shownText(second, u"tessikApprovalSummary"_s), u"Run a command in the workspace"_s);
    EXPECT_EQ(shownText(second, u"tessikApprovalReason"_s), std::nullopt);
    EXPECT_EQ(shownText(second, u"tessikApprovalCommand"_s), std::nullopt);

    // An answered decision leaves; the other keeps its card.
    task.pendingApprovals.removeFirst();
    shown.card.setInputs(inputsFor(task));
    EXPECT_FALSE(shown.card.approvalCard(approvalOf(u"req-2"_s, u"approval"_s)));
    EXPECT_EQ(shown.card.approvalCard(task.pendingApprovals.first()), second);
}

TEST(TessikConversationCard, HeadingNamesWhoWroteTheRequest)
{
    struct Case {
        const char* name;
        std::optional<QUuid> sourceJobID;
        std::optional<QString> author;
        QString heading;
    };
    const QList<Case> cases{
        {"the owner", std::nullopt, std::nullopt, u"Your request"_s},
        {"the owner, whatever author is given", std::nullopt, u"Ines"_s, u"Your request"_s},
        {"a director", sourceJob, u"Ines"_s, u"Prepared by Ines"_s},
        {"a director whose job or desk is gone", sourceJob, std::nullopt, u"Prepared by your managing director"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessikTask task = taskIn(u"awaitingReview"_s);
        task.sourceJobID = c.sourceJobID;
        Card::Inputs inputs = inputsFor(task);
        inputs.author = c.author;
        ShownCard shown(inputs);
        EXPECT_EQ(shown.text(u"tessikCardHeading"_s), c.heading);
    }
}

TEST(TessikConversationCard, HeaderShowsTwoLinesClosedAndOneOpenWithTheWholePromptBelow)
{
    TessikTask task = taskIn(u"running"_s, u"run-7"_s);
    task.prompt = u"Collect the open invoices of every harbour office, group them by customer, flag the ones "
                  u"older than sixty days, and draft a short reminder for each customer whose total exceeds "
                  u"the agreed credit limit, then list what you could not match."_s;
    ShownCard shown(inputsFor(task, false), 420);
    auto* headline = shown.part<SpacedLabel>(u"tessikCardHeadline"_s);
    ASSERT_TRUE(headline);
    const int width = headline->width();
    ASSERT_GT(width, 100);
    EXPECT_EQ(headline->text(), task.prompt);
    const qreal line = QFontMetricsF(headline->font()).height();
    const int closed = headline->heightForWidth(width);
    EXPECT_NEAR(closed, 2 * line, line / 2);
    EXPECT_EQ(shown.part<QLabel>(u"tessikCardChevron"_s)->accessibleName(), u"chevron.down"_s);
    EXPECT_FALSE(shown.shows(u"tessikCardDetails"_s));

    shown.card.setInputs(inputsFor(task, true));
    const int open = headline->heightForWidth(width);
    EXPECT_NEAR(open, line, line / 2);
    EXPECT_EQ(shown.part<QLabel>(u"tessikCardChevron"_s)->accessibleName(), u"chevron.up"_s);
    EXPECT_TRUE(shown.shows(u"tessikCardDetails"_s));
    EXPECT_EQ(shown.part<QTextEdit>(u"tessikCardRequest"_s)->toPlainText(), task.prompt);
}

TEST(TessikConversationCard, PressingTheHeaderAsksToFlipAndChangesNothingItself)
{
    for (const bool expanded : {false, true}) {
        SCOPED_TRACE(expanded);
        ShownCard shown(inputsFor(taskIn(u"running"_s), expanded));
        QSignalSpy toggled(&shown.card, &Card::expandedToggled);
        shown.button(u"tessikCardHeader"_s)->click();
        ASSERT_EQ(toggled.count(), 1);
        EXPECT_EQ(toggled.first().first().toBool(), !expanded);
        // The page owns whether the card is open.
        EXPECT_EQ(shown.card.inputs().expanded, expanded);
        EXPECT_EQ(shown.shows(u"tessikCardDetails"_s), expanded);
    }
}

TEST(TessikConversationCard, CreationTimeIsBritishWhateverTheComputersLocale)
{
    const QLocale before;
    const Date created = Date::fromDateTime(QDateTime(QDate(2026, 5, 14), QTime(16, 5)));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QString british = Card::createdText(created);
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_EQ(Card::createdText(created), british);
        ShownCard shown(inputsFor(taskIn(u"running"_s), false));
        EXPECT_EQ(shown.text(u"tessikCardCreated"_s), british);
    }
    QLocale::setDefault(before);
    // Day before the abbreviated month, and a 24-hour time without a marker.
    EXPECT_TRUE(british.contains(u"14 May"_s)) << british.toStdString();
    EXPECT_TRUE(british.contains(u"16:05"_s)) << british.toStdString();
    EXPECT_FALSE(british.contains(u"PM"_s, Qt::CaseInsensitive)) << british.toStdString();
    EXPECT_FALSE(british.contains(u"2026"_s)) << british.toStdString();
}

// Tessik's answer comes from a remote server: a file it names is looked at in Tessik, never
// opened from this computer, and only web links reach the browser.
class TessikResponseLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override { platform::setLinkOpener({}); }

    QList<QUrl> opened;
};

TEST_F(TessikResponseLinks, FilePreviewsOpenTessikAndWebLinksTheBrowser)
{
    TessikTask task = taskIn(u"done"_s);
    task.output = u"The summary is ready.\n\n[figures.xlsx](/Users/owner/figures.xlsx)"_s;
    ShownCard shown(inputsFor(task));
    auto* markdown = shown.part<JobMarkdownView>(u"jobMarkdown"_s);
    ASSERT_TRUE(markdown);
    QSignalSpy tessik(&shown.card, &Card::openTessikRequested);

    auto* preview = markdown->findChild<QAbstractButton*>(u"preview"_s);
    ASSERT_TRUE(preview);
    preview->click();
    markdown->openLink(QUrl(u"file:///etc/passwd"_s));
    EXPECT_EQ(tessik.count(), 2);
    EXPECT_TRUE(opened.isEmpty());

    markdown->openLink(QUrl(u"https://tessik.example.com/web-ui/s/abc"_s));
    markdown->openLink(QUrl(u"javascript:alert(1)"_s));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(u"https://tessik.example.com/web-ui/s/abc"_s)}));
    EXPECT_EQ(tessik.count(), 2);
}

} // namespace
} // namespace lnh
