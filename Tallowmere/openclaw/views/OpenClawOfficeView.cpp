#include "openclaw/views/OpenClawOfficeView.h"

#include "model/Job.h"
#include "model/Text.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/RemoteDelegation.h"
#include "openclaw/RemoteResultChecks.h"
#include "openclaw/views/OpenClawConnectionForm.h"
#include "openclaw/views/RemoteOfficeFloorView.h"
#include "runtime/OwnerControls.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCoro/QCoroTask>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The last `count` of the jobs, the latest first.
QList<Job> latestFirst(const QList<Job>& jobs, qsizetype count)
{
    QList<Job> shown = jobs.mid(std::max<qsizetype>(0, jobs.size() - count));
    std::reverse(shown.begin(), shown.end());
    return shown;
}

bool receiving(JobStatus status)
{
    return status == JobStatus::queued || status == JobStatus::running || status == JobStatus::approval;
}

QLabel* plainLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (colour.isValid())
        OfficeColors::setTextColour(label, colour);
    return label;
}

// A wrapping text the owner can select and copy, with `gap` points between its lines. The text is
// the owner's or an agent's and is shown as written; the label keeps it as its "plain" property.
QLabel* selectableText(const QString& name, qreal size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(OfficeFonts::system(size));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

void showSelectable(QLabel& label, const QString& text, qreal gap, const QColor& colour)
{
    const QVariant shown = label.property("plain");
    if (shown.isValid() && shown.toString() == text && label.property("colour").value<QColor>() == colour)
        return;
    label.setProperty("plain", text);
    label.setProperty("colour", colour);
    const int height = label.fontMetrics().height() + int(gap);
    label.setText(u"<div style=\"line-height:%1px; white-space:pre-wrap; color:%2\">%3</div>"_s.arg(height).arg(
        colour.name(QColor::HexArgb), text.toHtmlEscaped()));
}

} // namespace

// A section's button in the section bar: its name on a soft accent plate while it is open.
class OpenClawOfficeView::SectionButton : public QAbstractButton {
public:
    SectionButton(const QString& name, QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(name == officeSection ? u"officeSection"_s : u"conversationSection"_s);
        setText(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setOpen(false);
    }

    void setOpen(bool open)
    {
        open_ = open;
        setFont(OfficeFonts::system(12, open ? QFont::DemiBold : QFont::Normal));
        updateGeometry();
        update();
    }
    bool isOpen() const { return open_; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 32, metrics.height() + 20};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (open_) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(plate, OfficeColors::withAlpha(OfficeColors::mint(), 0.09));
        }
        painter.setFont(font());
        painter.setPen(open_ ? OfficeColors::mint() : OfficeColors::muted());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool open_ = false;
};

// One job handed to this office: a row that opens on a click to show the job's request, its
// answer so far and its activity, and, while its result is still to come, "Stop receiving".
class OpenClawOfficeView::AssignmentRow : public QWidget {
public:
    AssignmentRow(OfficeStore& store, const QUuid& jobID, QWidget* parent) : QWidget(parent), store_(store), jobID_(jobID)
    {
        setObjectName(u"assignment"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(10);

        toggle_ = new Toggle(this);
        toggle_->setObjectName(u"assignmentToggle"_s);
        auto* label = new QHBoxLayout(toggle_);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(8);
        chevron_ = kit::symbolLabel(u"chevron"_s, toggle_);
        chevron_->setFixedSize(12, 12);
        label->addWidget(chevron_, 0, Qt::AlignVCenter);
        symbol_ = kit::symbolLabel(u"statusSymbol"_s, toggle_);
        symbol_->setFixedSize(14, 14);
        label->addWidget(symbol_, 0, Qt::AlignVCenter);
        title_ = new SpacedLabel(OfficeFonts::system(12), QColor(), 0, toggle_);
        title_->setObjectName(u"title"_s);
        title_->setMaximumLines(2);
        title_->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(title_, 1, Qt::AlignVCenter);
        word_ = plainLabel(u"statusWord"_s, OfficeFonts::system(12), {}, toggle_);
        label->addWidget(word_, 0, Qt::AlignVCenter);
        column->addWidget(toggle_);

        content_ = new QWidget(this);
        content_->setObjectName(u"assignmentContent"_s);
        auto* details = new QVBoxLayout(content_);
        details->setContentsMargins(0, 0, 0, 0);
        details->setSpacing(8);
        prompt_ = selectableText(u"prompt"_s, 12, content_);
        details->addWidget(prompt_);
        answer_ = selectableText(u"answer"_s, 13, content_);
        details->addWidget(answer_);
        activity_ = plainLabel(u"activity"_s, OfficeFonts::system(10), OfficeColors::muted(), content_);
        activity_->setWordWrap(true);
        details->addWidget(activity_);
        stop_ = new OfficeQuietButton(u"Stop receiving"_s, false, content_);
        stop_->setObjectName(u"stopReceiving"_s);
        stop_->setAutoDefault(false);
        details->addWidget(stop_, 0, Qt::AlignLeft);
        content_->hide();
        column->addWidget(content_);

        connect(toggle_, &QAbstractButton::clicked, this, [this] { setExpanded(content_->isHidden()); });
        connect(stop_, &QAbstractButton::clicked, this, [this] { runtime::stop(store_, jobID_); });
        setExpanded(false);
    }

    void showJob(const Job& job)
    {
        const QColor colour = kit::statusColour(job.status);
        symbol_->setPixmap(OfficeIcons::pixmap(kit::statusSymbol(job.status), colour, 12, devicePixelRatioF()));
        const QColor light = palette().color(QPalette::WindowText);
        title_->setColour(light);
        title_->setText(job.title);
        word_->setText(statusLabel(job.status));
        OfficeColors::setTextColour(word_, colour);
        showSelectable(*prompt_, job.prompt, 0, light);
        showSelectable(*answer_, job.text, 0, light);
        answer_->setVisible(!job.text.isEmpty());
        activity_->setText(job.activity);
        activity_->setVisible(!job.activity.isEmpty());
        stop_->setVisible(receiving(job.status));
    }

    QAbstractButton* toggle() const { return toggle_; }

    void setExpanded(bool expanded)
    {
        content_->setVisible(expanded);
        chevron_->setPixmap(OfficeIcons::pixmap(expanded ? u"chevron.down"_s : u"chevron.right"_s, OfficeColors::muted(),
                                                10, devicePixelRatioF()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(plate, OfficeColors::rail());
    }

private:
    // The row's label: the whole of it takes the click.
    class Toggle : public QAbstractButton {
    public:
        using QAbstractButton::QAbstractButton;
        QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

    protected:
        void paintEvent(QPaintEvent*) override {}
    };

    OfficeStore& store_;
    QUuid jobID_;
    Toggle* toggle_;
    QLabel* chevron_;
    QLabel* symbol_;
    SpacedLabel* title_;
    QLabel* word_;
    QWidget* content_;
    QLabel* prompt_;
    QLabel* answer_;
    QLabel* activity_;
    OfficeQuietButton* stop_;
};

// One message of the conversation: who wrote it and when, and its text.
class OpenClawOfficeView::MessageRow : public QWidget {
public:
    explicit MessageRow(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"message"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(17, 17, 17, 17);
        column->setSpacing(8);
        auto* heading = new QHBoxLayout();
        heading->setSpacing(8);
        sender_ = plainLabel(u"sender"_s, OfficeFonts::system(11, QFont::DemiBold), {}, this);
        heading->addWidget(sender_, 0, Qt::AlignVCenter);
        time_ = plainLabel(u"time"_s, OfficeFonts::system(10), OfficeColors::muted(), this);
        heading->addWidget(time_, 0, Qt::AlignVCenter);
        progress_ = new TurningArc(11, OfficeColors::muted(), this);
        progress_->setObjectName(u"progress"_s);
        heading->addWidget(progress_, 0, Qt::AlignVCenter);
        heading->addStretch(1);
        column->addLayout(heading);
        text_ = selectableText(u"text"_s, 13, this);
        column->addWidget(text_);
    }

    void showMessage(const RemoteMessage& message, const QString& sender)
    {
        user_ = message.role == u"user"_s;
        sender_->setText(sender);
        time_->setText(kit::timeOfDay(QLocale(u"en_GB"_s), message.date));
        progress_->setVisible(message.pending);
        const QString text = message.text.isEmpty() && message.pending ? u"Working \u2026"_s : message.text;
        showSelectable(*text_, text, 5, message.failed ? OfficeColors::orange() : QColor(Qt::white));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(plate, user_ ? OfficeColors::rail() : OfficeColors::panel());
    }

private:
    bool user_ = false;
    QLabel* sender_;
    QLabel* time_;
    TurningArc* progress_;
    QLabel* text_;
};

OpenClawOfficeView::OpenClawOfficeView(OfficeStore& store, const Office& office, bool editing, QWidget* parent)
    : QWidget(parent), store_(store), office_(office), officeID_(office.id), editing_(editing)
{
    setObjectName(u"openClawOfficePage"_s);
    setAutoFillBackground(true);
    OfficeColors::fillBackground(this, OfficeColors::desk());

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeHeader());
    page->addWidget(makeSectionBar());
    page->addWidget(new Divider(this));

    auto* main = new QWidget(this);
    main->setObjectName(u"mainArea"_s);
    mainArea_ = new QVBoxLayout(main);
    mainArea_->setContentsMargins(0, 0, 0, 0);
    mainArea_->setSpacing(0);

    formScroll_ = new QScrollArea(main);
    formScroll_->setObjectName(u"connectionScroll"_s);
    formScroll_->setFrameShape(QFrame::NoFrame);
    formScroll_->setWidgetResizable(true);
    formScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form_ = new OpenClawConnectionForm(store_, officeID_);
    OfficeColors::fillBackground(form_, OfficeColors::desk());
    formScroll_->setWidget(form_);
    mainArea_->addWidget(formScroll_);
    connect(form_, &OpenClawConnectionForm::openOfficeRequested, this, [this] {
        editing_ = false;
        section_ = officeSection;
        refresh();
    });

    conversation_ = makeConversation();
    mainArea_->addWidget(conversation_);
    page->addWidget(main, 1);

    // The page shows the document, the office's busy state and status line, and whether the
    // document can be saved; nothing else of the store.
    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state || property == OfficeStore::Property::saveIssue)
            refresh();
    });
    connect(&openclaw::officeStatus(store_), &OpenClawOfficeStatus::changed, this, [this] { refresh(); });

    refresh();
}

OpenClawOfficeView::~OpenClawOfficeView() = default;

QWidget* OpenClawOfficeView::makeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"header"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(14);

    auto* tile = new RoundedFill(OfficeColors::mint, 13, header, 0.08);
    tile->setObjectName(u"officeSymbol"_s);
    tile->setFixedSize(54, 54);
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(
        kit::symbolLabel(u"point.3.connected.trianglepath.dotted"_s, OfficeColors::mint(), 24, tile), 0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout();
    titles->setSpacing(5);
    name_ = plainLabel(u"officeName"_s, OfficeFonts::system(24, QFont::DemiBold), {}, header);
    titles->addWidget(name_);
    status_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 0, header);
    status_->setObjectName(u"statusLine"_s);
    status_->setMaximumLines(2);
    titles->addWidget(status_);
    row->addLayout(titles, 1);

    headerButtons_ = new QWidget(header);
    headerButtons_->setObjectName(u"headerButtons"_s);
    auto* buttons = new QHBoxLayout(headerButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    const auto quiet = [&](const QString& name, const QString& text) {
        auto* button = new OfficeQuietButton(text, false, headerButtons_);
        button->setObjectName(name);
        button->setAutoDefault(false);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    connection_ = quiet(u"connection"_s, u"Connection"_s);
    stopChecking_ = quiet(u"stopChecking"_s, u"Stop checking"_s);
    checkInterrupted_ = quiet(u"checkInterruptedReplies"_s, u"Check interrupted replies"_s);
    newConversation_ = quiet(u"newConversation"_s, u"New conversation"_s);
    row->addWidget(headerButtons_, 0, Qt::AlignVCenter);

    connect(connection_, &QAbstractButton::clicked, this, [this] { setEditing(!editing_); });
    connect(stopChecking_, &QAbstractButton::clicked, this,
            [this] { openclaw::stopCheckingReplies(store_, officeID_); });
    connect(checkInterrupted_, &QAbstractButton::clicked, this,
            [this] { openclaw::checkInterruptedReplies(store_, officeID_); });
    connect(newConversation_, &QAbstractButton::clicked, this, &OpenClawOfficeView::askNewConversation);
    return header;
}

QWidget* OpenClawOfficeView::makeSectionBar()
{
    sectionBar_ = new QWidget(this);
    sectionBar_->setObjectName(u"sectionBar"_s);
    auto* row = new QHBoxLayout(sectionBar_);
    row->setContentsMargins(24, 0, 24, 14);
    row->setSpacing(8);
    officeButton_ = new SectionButton(officeSection, sectionBar_);
    conversationButton_ = new SectionButton(conversationSection, sectionBar_);
    row->addWidget(officeButton_);
    row->addWidget(conversationButton_);
    row->addStretch(1);
    connect(officeButton_, &QAbstractButton::clicked, this, [this] { setSection(officeSection); });
    connect(conversationButton_, &QAbstractButton::clicked, this, [this] { setSection(conversationSection); });
    return sectionBar_;
}

QWidget* OpenClawOfficeView::makeConversation()
{
    auto* area = new QWidget(this);
    area->setObjectName(u"conversation"_s);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    messagesScroll_ = new QScrollArea(area);
    messagesScroll_->setObjectName(u"messages"_s);
    messagesScroll_->setFrameShape(QFrame::NoFrame);
    messagesScroll_->setWidgetResizable(true);
    messagesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget();
    OfficeColors::fillBackground(holder, OfficeColors::desk());
    auto* centred = new QHBoxLayout(holder);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    auto* content = new QWidget(holder);
    content->setObjectName(u"messagesContent"_s);
    content->setMaximumWidth(950);
    centred->addStretch(1);
    centred->addWidget(content, 100);
    centred->addStretch(1);

    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(24, 24, 24, 24);
    list->setSpacing(24);

    assignments_ = new QWidget(content);
    assignments_->setObjectName(u"assignments"_s);
    auto* assignments = new QVBoxLayout(assignments_);
    assignments->setContentsMargins(0, 0, 0, 10);
    assignments->setSpacing(12);
    QLabel* heading = plainLabel(u"assignmentsHeading"_s, OfficeFonts::system(15, QFont::DemiBold), {}, assignments_);
    heading->setText(u"Assignments from other offices"_s);
    assignments->addWidget(heading);
    auto* assignmentList = new QVBoxLayout();
    assignmentList->setSpacing(12);
    assignments->addLayout(assignmentList);
    assignmentRows_ = std::make_unique<KeyedRows<AssignmentRow>>(assignmentList);
    list->addWidget(assignments_);

    introduction_ = new QWidget(content);
    introduction_->setObjectName(u"introduction"_s);
    auto* introduction = new QVBoxLayout(introduction_);
    introduction->setContentsMargins(0, 40, 0, 40);
    introduction->setSpacing(10);
    introductionTitle_ = plainLabel(u"introductionTitle"_s, OfficeFonts::system(23, QFont::DemiBold), {}, introduction_);
    introduction->addWidget(introductionTitle_);
    introductionText_ = new SpacedLabel(OfficeFonts::system(13), OfficeColors::muted(), 4, introduction_);
    introductionText_->setObjectName(u"introductionText"_s);
    introduction->addWidget(introductionText_);
    list->addWidget(introduction_);

    messages_ = new QWidget(content);
    messages_->setObjectName(u"messageList"_s);
    auto* messages = new QVBoxLayout(messages_);
    messages->setContentsMargins(0, 0, 0, 0);
    messages->setSpacing(24);
    messageRows_ = std::make_unique<KeyedRows<MessageRow>>(messages);
    list->addWidget(messages_);

    auto* bottom = new QWidget(content);
    bottom->setObjectName(u"bottom"_s);
    bottom->setFixedHeight(1);
    list->addWidget(bottom);
    list->addStretch(1);

    messagesScroll_->setWidget(holder);
    column->addWidget(messagesScroll_, 1);

    // Following the bottom ends when the owner scrolls; layouts that settle later keep it there.
    QScrollBar* bar = messagesScroll_->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followingBottom_)
            bar->setValue(maximum);
    });
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { followingBottom_ = false; });

    column->addWidget(makeComposer());
    return area;
}

QWidget* OpenClawOfficeView::makeComposer()
{
    auto* margin = new QWidget(this);
    auto* outer = new QVBoxLayout(margin);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* card = new RoundedFill(OfficeColors::rail, 14, margin);
    card->setObjectName(u"composerCard"_s);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    composer_ = new MessageComposerField(card);
    composer_->setObjectName(u"openClawMessage"_s);
    composer_->setFontSize(14);
    composer_->setLineRange(2, 6);
    composer_->setTextColor(Qt::white);
    composer_->setPlaceholderColor(QColor(235, 235, 245, 153));
    column->addWidget(composer_);
    connect(composer_, &MessageComposerField::edited, this, [this](const QString& text) {
        draft_ = text;
        refreshComposer(current());
    });
    connect(composer_, &MessageComposerField::submitted, this, &OpenClawOfficeView::send);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* separate = plainLabel(u"composerNote"_s, OfficeFonts::system(10), OfficeColors::muted(), card);
    separate->setText(u"Separate conversation \u00b7 Uses this OpenClaw instance\u2019s tools and permissions"_s);
    row->addWidget(separate, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* keys = plainLabel(u"composerKeys"_s, OfficeFonts::system(10), OfficeColors::muted(), card);
    keys->setText(u"Enter to send \u00b7 Shift + Enter for a new line"_s);
    row->addWidget(keys, 0, Qt::AlignVCenter);
    send_ = new OfficePrimaryButton(u"Send"_s, card);
    send_->setObjectName(u"send"_s);
    send_->setSymbol(u"paperplane"_s);
    send_->setAutoDefault(false);
    connect(send_, &QAbstractButton::clicked, this, &OpenClawOfficeView::send);
    row->addWidget(send_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return margin;
}

RemoteOfficeFloorView* OpenClawOfficeView::floor() const
{
    return floor_;
}

QMessageBox* OpenClawOfficeView::newConversationAlert() const
{
    return alert_;
}

Office OpenClawOfficeView::current() const
{
    const Office* stored = store_.state().office(officeID_);
    return stored ? *stored : office_;
}

bool OpenClawOfficeView::connected() const
{
    return current().openClaw.has_value();
}

bool OpenClawOfficeView::busy() const
{
    return openclaw::officeStatus(store_).busy().contains(officeID_);
}

bool OpenClawOfficeView::pending() const
{
    return openclaw::remoteResultPending(store_, officeID_);
}

bool OpenClawOfficeView::canSend() const
{
    return !busy() && !pending() && !text::isBlank(draft_)
           && !text::exceedsCharacters(draft_, openclaw::maximumMessageCharacters) && !store_.saveIssue().has_value();
}

QString OpenClawOfficeView::statusLine() const
{
    if (pending())
        return u"Checking the original result \u00b7 No task is being resent"_s;
    if (busy())
        return u"Office working \u00b7 Receiving result"_s;
    if (openclaw::officeStatus(store_).status().contains(officeID_))
        return openclaw::officeStatus(store_).status().value(officeID_);
    if (!connected())
        return u"OpenClaw \u00b7 Set up connection"_s;
    return u"OpenClaw \u00b7 Connection saved"_s;
}

void OpenClawOfficeView::setEditing(bool editing)
{
    editing_ = editing;
    refresh();
}

void OpenClawOfficeView::setSection(const QString& section)
{
    section_ = section;
    refresh();
}

void OpenClawOfficeView::setDraft(const QString& draft)
{
    draft_ = draft;
    composer_->showText(draft);
    refreshComposer(current());
}

void OpenClawOfficeView::send()
{
    if (!canSend())
        return;
    // The store refuses what it cannot store and send; the owner's text then comes back to be sent
    // again, unless another was typed meanwhile.
    const QString sent = draft_;
    setDraft(QString());
    whenFinished(this, openclaw::sendOpenClaw(store_, sent, officeID_), [sent](OpenClawOfficeView& view, bool accepted) {
        if (!accepted && view.draft_.isEmpty())
            view.setDraft(sent);
    });
}

void OpenClawOfficeView::askNewConversation()
{
    if (alert_)
        return;
    auto* alert = new QMessageBox(QMessageBox::NoIcon, u"Start a new conversation?"_s, u"Start a new conversation?"_s,
                                  QMessageBox::NoButton, this);
    alert->setObjectName(u"newConversationAlert"_s);
    alert->setInformativeText(
        u"The current conversation will be hidden here. Its session remains available in OpenClaw."_s);
    alert->addButton(u"Cancel"_s, QMessageBox::RejectRole)->setObjectName(u"cancelNewConversation"_s);
    QPushButton* start = alert->addButton(u"New conversation"_s, QMessageBox::AcceptRole);
    start->setObjectName(u"confirmNewConversation"_s);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this, alert, start] {
        const bool confirmed = alert->clickedButton() == start;
        alert_ = nullptr;
        if (!confirmed)
            return;
        openclaw::newOpenClawConversation(store_, officeID_);
        setSection(conversationSection);
    });
    alert_ = alert;
    alert->open();
}

void OpenClawOfficeView::refresh()
{
    const Office office = current();
    refreshHeader(office);
    refreshFace(office);
    if (inView_) {
        const std::optional<QString> gateway =
            office.openClaw ? std::optional(office.openClaw->gateway) : std::nullopt;
        if (!checkedGateway_ || *checkedGateway_ != gateway)
            checkConnection(gateway);
    }
}

void OpenClawOfficeView::refreshHeader(const Office& office)
{
    name_->setText(office.name);
    status_->setText(statusLine());
    const bool isConnected = office.openClaw.has_value();
    headerButtons_->setVisible(isConnected);
    const QList<RemoteMessage> messages = office.remoteMessages.value_or(QList<RemoteMessage>{});
    const bool checking = std::ranges::any_of(messages, [](const RemoteMessage& m) { return m.recoveryPending == true; });
    const bool interrupted =
        std::ranges::any_of(messages, [](const RemoteMessage& m) { return m.failed && m.remoteRun.has_value(); });
    const QString held = pending() ? u"Wait until the original result has been checked."_s
        : busy()                   ? u"Wait until the current step with this office is finished."_s
                                   : QString();
    kit::setEnabledOr(connection_, held);
    stopChecking_->setVisible(checking);
    checkInterrupted_->setVisible(!checking && interrupted);
    kit::setEnabledOr(checkInterrupted_, held);
    kit::setEnabledOr(newConversation_, held);
}

void OpenClawOfficeView::refreshFace(const Office& office)
{
    const bool showForm = !office.openClaw || editing_;
    sectionBar_->setVisible(!showForm);
    officeButton_->setOpen(section_ == officeSection);
    conversationButton_->setOpen(section_ != officeSection);
    formScroll_->setVisible(showForm);

    const bool showFloor = !showForm && section_ == officeSection;
    if (showFloor && !floor_) {
        floor_ = new RemoteOfficeFloorView(store_, office, this);
        floor_->setObjectName(u"remoteFloor"_s);
        connect(floor_, &RemoteOfficeFloorView::configureRequested, this, [this] { setEditing(true); });
        connect(floor_, &RemoteOfficeFloorView::conversationRequested, this,
                [this] { setSection(conversationSection); });
        mainArea_->insertWidget(1, floor_, 1);
        floor_->show(); // at once, not when the layout gets round to it
    } else if (!showFloor && floor_) {
        // The floor reads the remote team only while it is shown.
        floor_->hide();
        floor_->deleteLater();
        floor_ = nullptr;
    }

    const bool showConversation = !showForm && section_ != officeSection;
    conversation_->setVisible(showConversation);
    mainArea_->setStretchFactor(formScroll_, showForm ? 1 : 0);
    mainArea_->setStretchFactor(conversation_, showConversation ? 1 : 0);
    if (showConversation)
        refreshConversation(office);
    refreshComposer(office);
}

void OpenClawOfficeView::refreshConversation(const Office& office)
{
    const QList<Job> delegated = openclaw::delegatedJobs(store_, officeID_);
    assignments_->setVisible(!delegated.isEmpty());
    assignmentRows_->update(
        latestFirst(delegated, openclaw::shownAssignments),
        [this](const QUuid& id) {
            auto* row = new AssignmentRow(store_, id, assignments_);
            // The owner opened a row to read it: the list stays where it is.
            connect(row->toggle(), &QAbstractButton::clicked, this, [this] { followingBottom_ = false; });
            return row;
        },
        [](AssignmentRow& row, const Job& job) { row.showJob(job); });

    const QList<RemoteMessage> messages = office.remoteMessages.value_or(QList<RemoteMessage>{});
    introduction_->setVisible(messages.isEmpty());
    introductionTitle_->setText(u"Work directly with "_s + office.name);
    const QString agent = office.openClaw ? office.openClaw->agent : QString();
    introductionText_->setText(u"Messages go to the \u201c"_s + agent
                               + u"\u201d agent on this instance. Its tools and permissions are managed in OpenClaw."_s);

    const std::optional<OfficePreferences> preferences = store_.state().preferences;
    const QString owner = preferences ? preferences->displayName : OfficePreferences{}.displayName;
    messages_->setVisible(!messages.isEmpty());
    messageRows_->update(
        messages, [this](const QUuid&) { return new MessageRow(messages_); },
        [&](MessageRow& row, const RemoteMessage& message) {
            row.showMessage(message, message.role == u"user"_s ? owner : office.name);
        });

    const std::optional<QString> last = messages.isEmpty() ? std::nullopt : std::optional(messages.last().text);
    if (!lastText_ || *lastText_ != last) {
        lastText_ = last;
        followBottom();
    }
}

void OpenClawOfficeView::followBottom()
{
    followingBottom_ = true;
    QScrollBar* bar = messagesScroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void OpenClawOfficeView::refreshComposer(const Office& office)
{
    composer_->setPlaceholder(u"Message "_s + office.name);
    const bool may = canSend();
    composer_->setCanSend(may);
    kit::setEnabledOr(send_, may                          ? QString()
                             : pending()                  ? u"Wait until the original result has been checked."_s
                             : busy()                     ? u"Wait until the current step with this office is finished."_s
                             : store_.saveIssue()         ? u"The office cannot save changes right now."_s
                             : text::isBlank(draft_)      ? u"Type a message first."_s
                                                          : u"The message is too long."_s);
}

void OpenClawOfficeView::checkConnection(const std::optional<QString>& gateway)
{
    checkedGateway_ = gateway;
    if (!gateway)
        return;
    // The check leaves its outcome in the store's status line of the office; the page only starts it.
    [](QPointer<OfficeStore> store, QUuid officeID) -> QCoro::Task<void> {
        if (store)
            co_await openclaw::probeOpenClaw(*store, officeID);
    }(&store_, officeID_);
}

void OpenClawOfficeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || inView_)
        return;
    inView_ = true;
    checkedGateway_.reset();
    form_->loadConnectionDraft();
    refresh();
}

void OpenClawOfficeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        inView_ = false;
}

} // namespace lnh
