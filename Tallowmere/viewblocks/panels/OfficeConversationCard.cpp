#include "viewblocks/panels/OfficeConversationCard.h"

#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SoftShadow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lnh {

namespace {

// The card's own colours; the themed ones come from OfficeColors.
const QColor cardText(232, 230, 224);
const QColor cardBorder(65, 65, 68);
const QColor hoveredFill(41, 41, 42);
const QColor errorText(239, 172, 164);

constexpr int padding = 17;
// The width the open card gives its texts.
constexpr int contentWidth = OfficeConversationCard::expandedWidth - 2 * padding;

// The shadows of the two forms.
constexpr SoftShadow panelShadow{20, 10, 0.4};
constexpr SoftShadow capsuleShadow{10, 5, 0.35};

// Scroll bars of the texts and the answer field, quiet on the dark panel.
const char* const scrollBars = "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                               "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60);"
                               " border-radius: 3px; min-height: 20px; margin: 1px 2px; }"
                               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

QSize ceilSize(qreal width, qreal height)
{
    return {int(std::ceil(width)), int(std::ceil(height))};
}

QLabel* wrappingLabel(const QFont& font, const QColor& colour, const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// The symbols of the card's controls; the kind's own symbol comes with the item.
enum class Control { minimise, later, opened, closed };

QString controlSymbol(Control control)
{
    switch (control) {
    case Control::minimise:
        return QStringLiteral("minus");
    case Control::later:
        return QStringLiteral("xmark");
    case Control::opened:
        return QStringLiteral("chevron.down");
    case Control::closed:
        break;
    }
    return QStringLiteral("chevron.right");
}

void drawSymbol(QPainter& painter, const QWidget& widget, const QString& name, const QColor& colour, qreal points,
                const QPointF& centre)
{
    const QPixmap symbol = OfficeIcons::pixmap(name, colour, points, widget.devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - points / 2, centre.y() - points / 2), symbol);
}

// A plain button that shows one symbol in a 26-point square, all of which is its hit area; its tip
// says what it does, its accessible name what it does to the message.
OfficeSymbolButton* symbolButton(const QString& symbol, const QString& help, const QString& name)
{
    auto* button = new OfficeSymbolButton(symbol, 13, QSize(26, 26));
    button->setToolTip(help);
    button->setAccessibleName(name);
    return button;
}

// A text button without a body, like a link: "Open task".
class TextButton : public QAbstractButton {
public:
    TextButton(const QString& text, const QFont& font)
    {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return ceilSize(metrics.horizontalAdvance(text()), metrics.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(isDown() ? cardText : OfficeColors::muted());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

// An action of the card: its title in 11 points, on at most two lines when the button is narrow.
template <class Button>
Button* actionButton(const QString& title, const QString& name, bool stretches)
{
    auto* button = new Button(title);
    button->setObjectName(name);
    button->setFont(OfficeFonts::system(11, QFont::DemiBold));
    if (stretches) {
        button->setLabelLines(2);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    return button;
}

} // namespace

// The folded card: the kind's symbol, the title, the count of pending items and a chevron, on a
// capsule.
class OfficeConversationCard::Capsule : public QAbstractButton {
public:
    std::function<void(bool)> hovered;

    Capsule()
    {
        setObjectName(QStringLiteral("compact"));
        setToolTip(QStringLiteral("Open office message"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

    void setContent(const QString& symbol, const QString& title, int remaining, bool hover)
    {
        if (symbol == symbol_ && title == title_ && remaining == remaining_ && hover == hover_)
            return;
        const bool resized = title != title_ || remaining != remaining_;
        symbol_ = symbol;
        title_ = title;
        remaining_ = remaining;
        hover_ = hover;
        if (resized)
            updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const Parts parts = measure();
        return ceilSize(parts.width, parts.height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(rect());
        const qreal radius = body.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover_ ? hoveredFill : OfficeColors::panel());
        painter.drawRoundedRect(body, radius, radius);
        painter.setPen(QPen(hover_ ? OfficeColors::withAlpha(OfficeColors::mint(), 0.45) : cardBorder, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

        const Parts parts = measure();
        const qreal middle = body.height() / 2;
        qreal x = sideInset;
        drawSymbol(painter, *this, symbol_, OfficeColors::mint(), symbolSize, QPointF(x + symbolSize / 2, middle));
        x += symbolSize + spacing;

        const qreal titleWidth = std::min(parts.titleWidth, width() - parts.width + parts.titleWidth);
        painter.setFont(titleFont());
        painter.setPen(cardText);
        painter.drawText(QRectF(x, 0, titleWidth, body.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(titleFont()).elidedText(title_, Qt::ElideRight, titleWidth));
        x += titleWidth + spacing;

        if (parts.count > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(OfficeColors::withAlpha(OfficeColors::mint(), 0.13));
            painter.drawEllipse(QRectF(x, middle - parts.count / 2, parts.count, parts.count));
            painter.setFont(countFont());
            painter.setPen(cardText);
            painter.drawText(QRectF(x, middle - parts.count / 2, parts.count, parts.count), Qt::AlignCenter,
                             QString::number(remaining_));
            x += parts.count + spacing;
        }
        drawSymbol(painter, *this, controlSymbol(Control::opened), OfficeColors::muted(), chevronSize,
                   QPointF(x + chevronSize / 2, middle));
    }

    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        if (hovered)
            hovered(true);
    }

    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        if (hovered)
            hovered(false);
    }

private:
    static constexpr qreal sideInset = 14;
    static constexpr qreal topInset = 12;
    static constexpr qreal spacing = 9;
    static constexpr qreal symbolSize = 15;
    static constexpr qreal chevronSize = 10;

    struct Parts {
        qreal titleWidth;
        qreal count; // the circle's diameter, 0 without one
        qreal width;
        qreal height;
    };

    static QFont titleFont() { return OfficeFonts::system(12, QFont::DemiBold); }
    static QFont countFont() { return OfficeFonts::system(10, QFont::Bold); }

    Parts measure() const
    {
        Parts parts{};
        const QFontMetricsF title(titleFont());
        qreal content = std::max({symbolSize, chevronSize, title.height()});
        if (remaining_ >= 2) {
            const QFontMetricsF count(countFont());
            parts.count = std::max(count.horizontalAdvance(QString::number(remaining_)), count.height()) + 2 * 5;
            content = std::max(content, parts.count);
        }
        const qreal fixed = 2 * sideInset + symbolSize + spacing + spacing + chevronSize
            + (parts.count > 0 ? parts.count + spacing : 0);
        // A long name is cut rather than making the capsule wider than the open card.
        parts.titleWidth = std::min(title.horizontalAdvance(title_), OfficeConversationCard::expandedWidth - fixed);
        parts.width = fixed + parts.titleWidth;
        parts.height = content + 2 * topInset;
        return parts;
    }

    QString symbol_;
    QString title_;
    int remaining_ = 0;
    bool hover_ = false;
};

// The open card's body: a rounded dark panel with a border.
class OfficeConversationCard::Panel : public QWidget {
public:
    static constexpr qreal radius = 16;

    std::function<void(bool)> hovered;

    Panel()
    {
        setObjectName(QStringLiteral("expanded"));
        setFixedWidth(OfficeConversationCard::expandedWidth);
        setStyleSheet(QString::fromLatin1(scrollBars));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::panel());
        painter.drawRoundedRect(body, radius, radius);
        painter.setPen(QPen(cardBorder, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }

    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        if (hovered)
            hovered(true);
    }

    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        if (hovered)
            hovered(false);
    }
};

// A selectable text that grows with its lines up to a height and scrolls beyond it.
class OfficeConversationCard::CardText : public QTextEdit {
public:
    CardText(const QFont& font, const QColor& colour, int maxHeight, qreal lineSpacing)
        : maxHeight_(maxHeight), lineSpacing_(lineSpacing)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::ClickFocus);
        setFont(font);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, colour);
        palette.setColor(QPalette::Highlight, OfficeColors::withAlpha(OfficeColors::mint(), 0.35));
        palette.setColor(QPalette::HighlightedText, colour);
        setPalette(palette);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fit();
    }

    void setText(const QString& text)
    {
        if (text == text_)
            return;
        text_ = text;
        setPlainText(text);
        if (lineSpacing_ > 0) {
            QTextCursor all(document());
            all.select(QTextCursor::Document);
            QTextBlockFormat spaced;
            spaced.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
            all.mergeBlockFormat(spaced);
        }
        fit();
    }

private:
    // The text's height at the card's width, at most the most.
    void fit()
    {
        const std::unique_ptr<QTextDocument> measure(document()->clone());
        measure->setTextWidth(contentWidth);
        setFixedHeight(std::min(maxHeight_, int(std::ceil(measure->size().height()))));
    }

    QString text_;
    int maxHeight_;
    qreal lineSpacing_;
};

// The answer field's surface: the darkest fill, outlined in the accent while the field has focus.
class OfficeConversationCard::ReplyFrame : public QWidget {
public:
    explicit ReplyFrame(QWidget* field)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(field);
    }

    void setFocused(bool focused)
    {
        if (focused == focused_)
            return;
        focused_ = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::desk());
        painter.drawRoundedRect(body, 9, 9);
        painter.setPen(QPen(focused_ ? OfficeColors::withAlpha(OfficeColors::mint(), 0.65) : OfficeColors::line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    }

private:
    bool focused_ = false;
};

OfficeConversationCard::OfficeConversationCard(OfficeStore& store, const OfficeConversationItem& item, int remaining,
                                               bool expanded, std::function<void(bool)> setExpanded,
                                               std::function<void()> dismiss, std::function<void()> inspect,
                                               QWidget* parent)
    : QWidget(parent), remaining_(remaining), writeExpanded_(std::move(setExpanded)),
      dismiss_(std::move(dismiss)), inspect_(std::move(inspect))
{
    state_ = std::make_unique<ConversationCardState>(store, item, expanded, [this](bool value) {
        if (writeExpanded_)
            writeExpanded_(value);
        sync();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowMargins());
    layout->setSpacing(0);
    capsule_ = new Capsule;
    capsule_->hovered = [this](bool on) { hover(on); };
    connect(capsule_, &QAbstractButton::clicked, this, [this] { state_->setExpanded(true); });
    layout->addWidget(capsule_, 0, Qt::AlignRight | Qt::AlignTop);
    buildPanel();
    layout->addWidget(panel_, 0, Qt::AlignRight | Qt::AlignTop);
    sync();
}

OfficeConversationCard::~OfficeConversationCard()
{
    // The children go after the state; what they report on their way out (the pointer leaving,
    // the focus moving on as the card hides) must reach nothing.
    capsule_->hovered = {};
    panel_->hovered = {};
    if (field_)
        field_->disconnect(this);
}

QMargins OfficeConversationCard::shadowMargins()
{
    return panelShadow.margins();
}

void OfficeConversationCard::buildPanel()
{
    const OfficeConversationItem& item = state_->item();
    panel_ = new Panel;
    panel_->hovered = [this](bool on) { hover(on); };
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    tile_ = new AgentGlyph(30, AgentGlyph::Plate{4, 9, OfficeColors::mint()});
    header->addWidget(tile_);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    title_ = new ElidedLabel(OfficeFonts::system(11, QFont::Bold), OfficeColors::mint());
    taskTitle_ = new ElidedLabel(OfficeFonts::system(10), OfficeColors::muted());
    names->addWidget(title_);
    names->addWidget(taskTitle_);
    header->addLayout(names, 1);
    auto* minimise = symbolButton(controlSymbol(Control::minimise), QStringLiteral("Minimize message"),
                                  QStringLiteral("Minimize office message"));
    minimise->setObjectName(QStringLiteral("minimise"));
    connect(minimise, &QAbstractButton::clicked, this, [this] { state_->minimise(); });
    auto* later = symbolButton(controlSymbol(Control::later), QStringLiteral("Later · keep in Inbox"),
                               QStringLiteral("Hide this office message for now"));
    later->setObjectName(QStringLiteral("later"));
    connect(later, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    header->addWidget(minimise);
    header->addWidget(later);
    column->addLayout(header);

    message_ = new CardText(OfficeFonts::system(13, QFont::Medium), cardText, 96, 3);
    message_->setObjectName(QStringLiteral("message"));
    column->addWidget(message_);

    using Kind = OfficeConversationItem::Kind;
    if (item.kind == Kind::approval || item.kind == Kind::input) {
        details_ = new QWidget;
        auto* details = new QVBoxLayout(details_);
        details->setContentsMargins(0, 0, 0, 0);
        details->setSpacing(5);
        detailsToggle_ = new DisclosureToggle(QStringLiteral("Details"), DisclosureToggle::Title::muted, {10, 10, 5});
        detailsToggle_->setFont(OfficeFonts::system(11));
        detailsToggle_->setFocusPolicy(Qt::TabFocus);
        detailsToggle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        detailsToggle_->setObjectName(QStringLiteral("details"));
        connect(detailsToggle_, &QAbstractButton::clicked, this, [this](bool open) {
            state_->showDetails = open;
            state_->touched();
            sync();
        });
        detailText_ = new CardText(OfficeFonts::system(11), OfficeColors::muted(), 110, 0);
        detailText_->setObjectName(QStringLiteral("detail"));
        details->addWidget(detailsToggle_, 0, Qt::AlignLeft);
        details->addWidget(detailText_);
        column->addWidget(details_);
    }

    if (item.kind == Kind::approval) {
        column->addWidget(buildApprovalActions());
    } else if (item.kind == Kind::report) {
        auto* view =
            actionButton<OfficePrimaryButton>(QStringLiteral("View result"), QStringLiteral("viewResult"), true);
        connect(view, &QAbstractButton::clicked, this, [this] {
            if (inspect_)
                inspect_();
        });
        column->addWidget(view);
    } else {
        buildAnswerSections(column);
    }

    issue_ = wrappingLabel(OfficeFonts::system(11), errorText);
    issue_->setObjectName(QStringLiteral("issue"));
    column->addWidget(issue_);

    column->addWidget(new Divider);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* openTask = new TextButton(QStringLiteral("Open task"), OfficeFonts::system(10, QFont::Medium));
    openTask->setObjectName(QStringLiteral("openTask"));
    connect(openTask, &QAbstractButton::clicked, this, [this] {
        if (inspect_)
            inspect_();
    });
    footer->addWidget(openTask);
    footer->addStretch(1);
    count_ = wrappingLabel(OfficeFonts::system(10), OfficeColors::muted());
    count_->setWordWrap(false);
    count_->setObjectName(QStringLiteral("remaining"));
    footer->addWidget(count_);
    column->addLayout(footer);
}

QWidget* OfficeConversationCard::buildApprovalActions()
{
    auto* box = new QWidget;
    auto* actions = new QVBoxLayout(box);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* deny = actionButton<OfficeQuietButton>(QStringLiteral("Deny"), QStringLiteral("deny"), false);
    auto* allow = actionButton<OfficePrimaryButton>(QStringLiteral("Allow once"), QStringLiteral("allow"), false);
    connect(deny, &QAbstractButton::clicked, this, [this] { state_->decide(false); });
    connect(allow, &QAbstractButton::clicked, this, [this] { state_->decide(true); });
    // The two share the row with an equal space after them, equally wide and each on one line.
    const int least = std::max(deny->sizeHint().width(), allow->sizeHint().width());
    for (QWidget* button : {static_cast<QWidget*>(deny), static_cast<QWidget*>(allow)}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumWidth(least);
    }
    row->addWidget(deny, 1);
    row->addWidget(allow, 1);
    row->addStretch(1);
    actions->addLayout(row);
    actions->addWidget(wrappingLabel(OfficeFonts::system(10), OfficeColors::muted(),
                                     QStringLiteral("Only this action. Review the details before allowing it.")));
    return box;
}

void OfficeConversationCard::buildAnswerSections(QVBoxLayout* column)
{
    choices_ = new QWidget;
    choiceGrid_ = new QGridLayout(choices_);
    choiceGrid_->setContentsMargins(0, 0, 0, 0);
    choiceGrid_->setHorizontalSpacing(8);
    choiceGrid_->setVerticalSpacing(7);
    choiceGrid_->setColumnStretch(0, 1);
    choiceGrid_->setColumnStretch(1, 1);
    choices_->hide();
    column->addWidget(choices_);

    field_ = new MessageComposerField;
    field_->setObjectName(QStringLiteral("officeQuestionAnswer"));
    field_->setPlaceholder(QStringLiteral("Your answer…"));
    field_->setFontSize(12);
    field_->setLineRange(1, 3);
    field_->setTextColor(cardText);
    field_->setPlaceholderColor(OfficeColors::muted());
    connect(field_, &MessageComposerField::edited, this, [this](const QString& text) {
        state_->reply = text;
        state_->touched();
        sync();
    });
    connect(field_, &MessageComposerField::focusChanged, this, [this](bool focused) {
        state_->focused = focused;
        state_->touched();
        sync();
    });
    connect(field_, &MessageComposerField::submitted, this, [this] {
        state_->send(state_->reply, [this] { sync(); });
        sync();
    });
    replyFrame_ = new ReplyFrame(field_);

    send_ = actionButton<OfficePrimaryButton>(QStringLiteral("Send"), QStringLiteral("send"), false);
    connect(send_, &QAbstractButton::clicked, this, [this] {
        state_->send(state_->reply, [this] { sync(); });
        sync();
    });

    auto* row = new QHBoxLayout;
    row->setSpacing(7);
    row->addWidget(replyFrame_, 1, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    column->addLayout(row);
}

void OfficeConversationCard::showChoices(const QList<QString>& choices)
{
    if (choices == shownChoices_)
        return;
    shownChoices_ = choices;
    while (QLayoutItem* old = choiceGrid_->takeAt(0)) {
        if (QWidget* button = old->widget()) {
            // A choice may be the button being clicked right now.
            button->hide();
            button->deleteLater();
        }
        delete old;
    }
    for (int index = 0; index < choices.size(); ++index) {
        auto* button = actionButton<OfficeQuietButton>(choices[index], QStringLiteral("choice"), true);
        connect(button, &QAbstractButton::clicked, this, [this, choice = choices[index]] {
            state_->send(choice, [this] { sync(); });
            sync();
        });
        choiceGrid_->addWidget(button, index / 2, index % 2);
        button->show(); // at once, not when the layout next gets round to it
    }
    choices_->setVisible(!choices.isEmpty());
}

void OfficeConversationCard::setRemaining(int remaining)
{
    if (remaining == remaining_)
        return;
    remaining_ = remaining;
    sync();
}

void OfficeConversationCard::setItem(const OfficeConversationItem& item)
{
    state_->setItem(item);
    sync();
}

void OfficeConversationCard::setExpanded(bool expanded)
{
    state_->setExpanded(expanded);
    sync();
}

void OfficeConversationCard::hover(bool hovered)
{
    state_->hovered = hovered;
    state_->touched();
    sync();
}

void OfficeConversationCard::sync()
{
    // Showing the state may move the focus, which reports back here; that pass runs after this one.
    if (syncing_) {
        syncAgain_ = true;
        return;
    }
    syncing_ = true;
    do {
        syncAgain_ = false;
        syncNow();
    } while (syncAgain_);
    syncing_ = false;
}

void OfficeConversationCard::syncNow()
{
    const ConversationCardState& state = *state_;
    const OfficeConversationItem& item = state.item();
    const bool expanded = state.expanded();
    setAccessibleName(item.title());
    panel_->setAccessibleName(item.title());
    capsule_->setAccessibleName(QStringLiteral("Expand message: ") + item.title());
    capsule_->setContent(item.symbol(), item.title(), remaining_, state.hovered);

    tile_->setAgent(item.agent, OfficeColors::mint());
    title_->setText(item.title());
    taskTitle_->setText(item.job.title);
    message_->setText(item.message());

    if (details_) {
        const QString detail = item.detail();
        details_->setVisible(!detail.isEmpty());
        detailsToggle_->setChecked(state.showDetails);
        detailText_->setText(detail);
        detailText_->setVisible(state.showDetails);
    }
    if (field_) {
        showChoices(state.choices());
        field_->setAccessibleName(QStringLiteral("Answer ") + item.agent.name);
        field_->showText(state.reply);
        field_->setCanSend(state.canSendReply());
        kit::setEnabledOr(send_, state.sendEnabled() ? QString()
                                 : state.sending()   ? QStringLiteral("Sending\u2026")
                                                     : QStringLiteral("Type an answer first."));
        replyFrame_->setFocused(state.focused);
    }
    issue_->setText(state.issue.value_or(QString()));
    issue_->setVisible(state.issue.has_value());
    count_->setText(QString::number(remaining_) + u' ' + text::noun(remaining_, u"message", u"messages"));
    count_->setVisible(remaining_ >= 2);

    // Last: hiding the open form takes the focus from the answer field, which reports back.
    capsule_->setVisible(!expanded);
    panel_->setVisible(expanded);
    update();
}

QSize OfficeConversationCard::sizeHint() const
{
    const QMargins margins = shadowMargins();
    if (!state_->expanded())
        return capsule_->sizeHint().grownBy(margins);
    int height = panel_->heightForWidth(expandedWidth);
    if (height < 0)
        height = panel_->sizeHint().height();
    return QSize(expandedWidth, height).grownBy(margins);
}

void OfficeConversationCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (state_->expanded())
        paintSoftShadow(painter, QRectF(panel_->geometry()), Panel::radius, panelShadow);
    else
        paintSoftShadow(painter, QRectF(capsule_->geometry()), capsule_->height() / 2.0, capsuleShadow);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_OfficeConversationCard.cpp"
