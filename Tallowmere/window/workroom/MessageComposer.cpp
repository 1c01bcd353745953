#include "window/workroom/MessageComposer.h"

#include "accounts/Providers.h"
#include "capture/QuickCapture.h"
#include "model/Text.h"
#include "runtime/Attachments.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/LaterPlaceholder.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/panels/RecipientPicker.h"
#include "viewblocks/preview/FilePreview.h"
#include "viewblocks/state/AgentStatus.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/workroom/WorkroomAttachments.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QtMath>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

namespace lnh {

namespace {

constexpr qreal cardRadius = 14;

// The composer's ground: its fill, the line along its top and the card's soft shadow 4 points down,
// built from faint layers that grow outwards. The layers are the dearest part of a composer's
// paint, and every page that shows a composer makes one of its own: the ground is drawn once for
// each size and place of the card, and kept for the next composer.
QImage ground(const QSize& size, const QRect& cardPixels, qreal devicePixelRatio)
{
    struct Drawn {
        QImage image;
        QSize size;
        QRect card;
        QColor fill;
        QColor line;
    };
    static Drawn drawn;
    const QColor fill = OfficeColors::desk();
    const QColor line = OfficeColors::line();
    if (!drawn.image.isNull() && drawn.size == size && drawn.image.devicePixelRatio() == devicePixelRatio
        && drawn.card == cardPixels && drawn.fill == fill && drawn.line == line)
        return drawn.image;

    QImage image(QSize(qCeil(size.width() * devicePixelRatio), qCeil(size.height() * devicePixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect all(QPoint(0, 0), size);
    painter.fillRect(all, fill);
    painter.fillRect(QRectF(0, 0, size.width(), 1), line);

    // The opaque card covers the shadow's middle, so the layers are painted only around what it
    // covers whole (a point in from its edges, which may fall inside a pixel on a scaled screen).
    const QRectF card = QRectF(cardPixels);
    const int inset = int(std::ceil(cardRadius)) + 1;
    QRegion around(all);
    around -= QRegion(cardPixels.adjusted(1, inset, -1, -inset));
    around -= QRegion(cardPixels.adjusted(inset, 1, -inset, -1));
    painter.setClipRegion(around);
    constexpr int layers = 12;
    const qreal layerAlpha = 1 - std::pow(1 - 0.12, 1.0 / layers);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(layerAlpha * 255)));
    for (int layer = 0; layer < layers; ++layer) {
        const qreal grow = layer - layers / 2.0;
        const QRectF shape = card.translated(0, 4).adjusted(-grow, -grow, grow, grow);
        const qreal radius = std::max(0.0, cardRadius + grow);
        painter.drawRoundedRect(shape, radius, radius);
    }
    painter.end();
    drawn = {image, size, cardPixels, fill, line};
    return image;
}

// The symbol of the account's provider; a chip when no engine serves the account.
QString providerSymbol(const OfficeStore& store, const Desk& desk)
{
    const std::optional<EngineInfo> info = accounts::providerInfo(store, desk.provider);
    if (!info || info->symbol.isEmpty())
        return QStringLiteral("cpu");
    return info->symbol;
}

// The account an agent's model runs on, under the owner's name for it; the account id itself
// when no engine serves it.
QString providerLabel(const OfficeStore& store, const Desk& desk)
{
    const std::optional<EngineInfo> info = accounts::providerInfo(store, desk.provider);
    return info ? info->label : desk.provider;
}

// The picker lives inside the composer, which lives no longer than the window state: its lookups
// read the state's task index when they are asked.
RecipientLookups recipientLookups(const OfficeWindowState& state)
{
    const OfficeStore* from = &state.store();
    const OfficeWindowState* shown = &state;
    return {
        [from](const Desk& desk) { return providerLabel(*from, desk); },
        [from](const Desk& desk) { return accounts::agentModelLabel(*from, desk); },
        [from](const Desk& desk) { return providerSymbol(*from, desk); },
        [shown](const Desk& desk) { return office::agentStatus(shown->store(), shown->taskIndex().agent(desk.id), desk); },
        [shown](const Desk& desk) { return office::agentColor(shown->store(), shown->taskIndex().agent(desk.id), desk); },
    };
}

// The local files among dropped or chosen addresses; agents get copies of files, nothing else.
QList<QUrl> localFiles(const QMimeData* data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url);
    return files;
}

// A symbol-only button of the bottom row: the symbol in an 18-point frame.
OfficeQuietButton* symbolButton(const QString& symbol, const QString& help, const QString& name, QWidget* parent)
{
    auto* button = new OfficeQuietButton(QString(), true, parent);
    button->setSymbol(symbol);
    button->setToolTip(help);
    button->setAccessibleName(name);
    return button;
}

QString captionFor(const Desk& desk)
{
    if (desk.isCoordinator())
        return QStringLiteral("Delegates to your agents and connected offices.");
    return departmentTitle(desk.homeDepartment());
}

} // namespace

// The picker and, where it fits at its natural width beside it, the caption; nothing stands in for
// a caption that does not fit.
class ComposerHeader : public QWidget {
public:
    static constexpr int spacing = 12;

    ComposerHeader(RecipientPicker* picker, QLabel* caption, QWidget* parent)
        : QWidget(parent), picker_(picker), caption_(caption)
    {
        picker_->setParent(this);
        caption_->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    bool showsCaption() const { return caption_->isVisibleTo(this); }

    QSize sizeHint() const override
    {
        const QSize picker = picker_->sizeHint();
        const QSize caption = caption_->sizeHint();
        return {picker.width() + spacing + caption.width(), std::max(picker.height(), caption.height())};
    }
    QSize minimumSizeHint() const override { return {picker_->minimumSizeHint().width(), sizeHint().height()}; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        const QSize picker = picker_->sizeHint();
        const int pickerWidth = std::clamp(picker.width(), std::min(picker_->minimumSizeHint().width(), width()), width());
        picker_->setGeometry(0, (height() - picker.height()) / 2, pickerWidth, picker.height());
        const QSize caption = caption_->sizeHint();
        const int left = pickerWidth + spacing;
        const bool fits = !caption_->text().isEmpty() && left + caption.width() <= width();
        caption_->setVisible(fits);
        if (fits)
            caption_->setGeometry(left, (height() - caption.height()) / 2, caption.width(), caption.height());
    }

    RecipientPicker* picker_;
    QLabel* caption_;
};

MessageComposer::MessageComposer(OfficeWindowState& state, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), state_(state), changed_(std::move(changed))
{
    bar_ = new QVBoxLayout(this);
    card_ = new QWidget(this);
    bar_->addWidget(card_);

    rows_ = new QVBoxLayout(card_);

    picker_ = new RecipientPicker;
    caption_ = new QLabel;
    caption_->setFont(OfficeFonts::sized(caption_->font(), 13));
    header_ = new ComposerHeader(picker_, caption_, card_);
    rows_->addWidget(header_);

    field_ = new MessageComposerField(card_);
    field_->setObjectName(QStringLiteral("officeMessage"));
    field_->setFontSize(17);
    field_->setTextColor(Qt::white);
    // The secondary label colour of a dark surface.
    field_->setPlaceholderColor(QColor(255, 255, 255, qRound(0.55 * 255)));
    rows_->addWidget(field_);

    attachmentList_ = new WorkroomAttachments(card_);
    attachmentList_->setRemovable(true);
    attachmentList_->hide();
    rows_->addWidget(attachmentList_);

    issue_ = new QWidget(card_);
    auto* issueRow = new QHBoxLayout(issue_);
    issueRow->setContentsMargins(0, 0, 0, 0);
    issueRow->setSpacing(5);
    issueSymbol_ = new QLabel(issue_);
    issueText_ = new QLabel(issue_);
    issueText_->setFont(OfficeFonts::sized(issueText_->font(), 10));
    issueText_->setWordWrap(true);
    OfficeColors::setTextColour(issueText_, OfficeColors::orange());
    issueSymbol_->setPixmap(
        OfficeIcons::pixmap(QStringLiteral("exclamationmark.circle"), OfficeColors::orange(), 11, devicePixelRatioF()));
    issueRow->addWidget(issueSymbol_, 0, Qt::AlignTop);
    issueRow->addWidget(issueText_, 1);
    issue_->hide();
    rows_->addWidget(issue_);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(9);
    attach_ = symbolButton(QStringLiteral("paperclip"), QStringLiteral("Attach files or drop them here"),
                           QStringLiteral("Attach files"), card_);
    bottom->addWidget(attach_, 0, Qt::AlignVCenter);
    capture_ = symbolButton(QStringLiteral("viewfinder"), QStringLiteral("Capture a screenshot or record a voice brief"),
                            QStringLiteral("Quick capture"), card_);
    bottom->addWidget(capture_, 0, Qt::AlignVCenter);
    // Screen readers call the project choice by what it chooses for.
    project_ = new OfficeSelect(QStringLiteral("Task project"), true, card_);
    project_->setHelp(
        QStringLiteral("Choose a local project. Office workspace is for general coordination and computer control."));
    project_->setMaximumWidth(220);
    bottom->addWidget(project_, 1, Qt::AlignVCenter);
    priority_ = new OfficeSelect(QStringLiteral("Priority"), true, card_);
    priority_->setHelp(QStringLiteral("Queue priority. The agent’s model and subscription stay the same."));
    priority_->setFixedWidth(105);
    priority_->setOptions(OfficeWindowState::priorityOptions());
    bottom->addWidget(priority_, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    hint_ = new QLabel(QStringLiteral("Enter to send · Shift Enter for a new line"), card_);
    hint_->setFont(OfficeFonts::sized(hint_->font(), 10));
    bottom->addWidget(hint_, 0, Qt::AlignVCenter);
    send_ = new OfficePrimaryButton(QStringLiteral("Send"), card_);
    send_->setObjectName(QStringLiteral("sendMessage"));
    send_->setSymbol(QStringLiteral("paperplane"));
    send_->setLabelPadding(4, 3);
    bottom->addWidget(send_, 0, Qt::AlignVCenter);
    rows_->addLayout(bottom);
    setCompact(false);

    const auto applyColours = [this] {
        OfficeColors::setTextColour(caption_, OfficeColors::muted());
        OfficeColors::setTextColour(hint_, OfficeColors::muted());
        update();
    };
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, applyColours);
    applyColours();

    connect(field_, &MessageComposerField::edited, this, &MessageComposer::typed);
    connect(field_, &MessageComposerField::submitted, this, &MessageComposer::sendDraft);
    connect(field_, &MessageComposerField::focusChanged, this, &MessageComposer::focusMoved);
    connect(send_, &QAbstractButton::clicked, this, &MessageComposer::sendDraft);
    connect(picker_, &RecipientPicker::chosen, this, [this](const Desk& desk) {
        state_.chooseRecipient(desk);
        changed_();
    });
    connect(attach_, &QAbstractButton::clicked, this, [this] {
        // The page, and this composer with it, may be replaced while the panel is open.
        const QPointer<MessageComposer> self(this);
        const QList<QUrl> chosen = WorkroomAttachmentPicker::choose(this);
        if (self)
            self->attachFiles(chosen);
    });
    connect(capture_, &QAbstractButton::clicked, this, [this] {
        if (QuickCapture* capture = state_.store().controller<QuickCapture>()) {
            const std::optional<Office> office = state_.office();
            capture->showCapture(office ? std::optional(office->id) : std::nullopt);
        } else {
            kit::showLater(QStringLiteral("Quick capture"), capture_);
        }
    });
    connect(project_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        state_.composeProjectID = value.isValid() ? std::optional(value.toUuid()) : std::nullopt;
        changed_();
    });
    connect(priority_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        state_.composePriority = TaskPriority(value.toInt());
        changed_();
    });
    connect(attachmentList_, &WorkroomAttachments::removeRequested, this, [this](const QUuid& id) {
        state_.removeAttachment(id);
        changed_();
    });
    connect(attachmentList_, &WorkroomAttachments::previewRequested, this,
            [this](const ResultAttachment& file) { FilePreview::present(state_.store(), file, this); });
    card_->setAcceptDrops(true);
    card_->installEventFilter(this);
    // Files dropped on the text are attached like those dropped beside it, not written out as
    // addresses.
    field_->setPassesFileDrops(true);

    refresh();
}

void MessageComposer::refresh()
{
    const std::optional<Desk> desk = state_.selectedDesk();
    header_->setVisible(desk.has_value());
    if (desk) {
        picker_->setInputs(state_.agents(), *desk, recipientLookups(state_));
        const QString caption = captionFor(*desk);
        if (caption_->text() != caption) {
            caption_->setText(caption);
            header_->updateGeometry();
            QCoreApplication::postEvent(header_, new QEvent(QEvent::LayoutRequest));
        }
    }
    const QString placeholder = QStringLiteral("Message ") + (desk ? desk->name : QStringLiteral("the office"));
    if (field_->placeholder() != placeholder)
        field_->setPlaceholder(placeholder);

    // What the owner types is already the draft; a different draft was put there from outside.
    if (field_->toPlainText() != state_.draft)
        field_->showText(state_.draft);

    attachmentList_->setAttachments(state_.attachments);
    attachmentList_->setVisible(!state_.attachments.isEmpty());
    project_->setOptions(state_.projectOptions());
    project_->setSelection(state_.composeProjectID ? QVariant(*state_.composeProjectID) : QVariant());
    priority_->setSelection(int(state_.composePriority));

    issue_->setVisible(state_.attachmentIssue.has_value());
    if (state_.attachmentIssue)
        issueText_->setText(*state_.attachmentIssue);

    updateSendGate();
    if (state_.composerFocused && !field_->hasFocus())
        field_->requestFocus();
    if (dropTargeted_ != state_.attachmentDropTargeted) {
        dropTargeted_ = state_.attachmentDropTargeted;
        update(); // the card's border
    }
}

void MessageComposer::focusField()
{
    state_.composerFocused = true;
    field_->setFocus(Qt::OtherFocusReason);
    field_->requestFocus(); // for a window that is not shown yet
}

void MessageComposer::setCompact(bool compact)
{
    // The bar keeps room below the card for its shadow.
    bar_->setContentsMargins(20, compact ? 6 : 12, 20, compact ? 12 : 18);
    const int inset = compact ? 12 : 18;
    rows_->setContentsMargins(18, inset, 18, inset);
    rows_->setSpacing(compact ? 9 : 17);
    field_->setLineRange(2, 5);
}

QString MessageComposer::caption() const
{
    return caption_->text();
}

bool MessageComposer::showsCaption() const
{
    return header_->isVisibleTo(this) && header_->showsCaption();
}

bool MessageComposer::showsHeader() const
{
    return header_->isVisibleTo(this);
}

MessageComposer::~MessageComposer()
{
    // QWidget's destructor, which runs after this one, destroys the children; the field, losing the
    // focus as it goes, would report that to a composer that is no longer one, and through it
    // refresh a window that is replacing or closing it. The children's signals stop reaching it
    // here; the focus leaves with the field, which the window hears of in its own refresh.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    if (field_->hasFocus())
        state_.composerFocused = false;
}

void MessageComposer::typed(const QString& text)
{
    state_.draft = text;
    updateSendGate();
    changed_();
}

void MessageComposer::focusMoved(bool focused)
{
    update(); // the card's border shows the focus
    if (state_.composerFocused == focused)
        return;
    state_.composerFocused = focused;
    changed_();
}

void MessageComposer::sendDraft()
{
    const std::optional<OfficeWindowState::SentMessage> sent = state_.send();
    if (!sent)
        return; // a refused task keeps everything typed
    // Emptied at once, so that nothing typed before the window's refresh joins the sent text.
    refresh();
    changed_();
    // A task that could not be written is taken back, and its message comes back to be sent again.
    whenFinished(this, sent->task.written, [message = *sent](MessageComposer& composer, bool written) {
        if (written)
            return;
        composer.state_.returnUnsent(message);
        composer.refresh();
        composer.changed_();
    });
}

void MessageComposer::updateSendGate()
{
    // Files still being copied belong to the message; it waits for them.
    const bool sendable = state_.canSendMessage() && !state_.isAttaching();
    const QString attaching = state_.isAttaching() ? tr("Wait until the files are attached.") : QString();
    const std::optional<Desk> desk = state_.selectedDesk();
    kit::setEnabledOr(send_, sendable                              ? QString()
                             : !attaching.isEmpty()                ? attaching
                             : !desk                               ? tr("Choose an agent first.")
                             : desk->archived.value_or(false)      ? tr("This agent is archived.")
                             : text::isBlank(state_.draft)         ? tr("Type a message first.")
                             : state_.store().saveIssue()          ? tr("The office cannot save changes right now.")
                                                                   : tr("The message is too long."));
    field_->setCanSend(sendable);
    kit::setEnabledOr(attach_, attaching);
}

void MessageComposer::attachFiles(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    // The copy outlives this composer when its page is replaced meanwhile; the window state takes
    // the files, and the window refreshes whichever composer shows them then.
    const QPointer<MessageComposer> self(this);
    state_.attachFiles(urls, [self, changed = changed_] {
        changed();
        if (self) {
            self->refresh();
            Q_EMIT self->attachingFinished();
        }
    });
    updateSendGate();
    changed_();
}

bool MessageComposer::isAttaching() const
{
    return state_.isAttaching();
}

void MessageComposer::setDropTargeted(bool targeted)
{
    if (state_.attachmentDropTargeted == targeted)
        return;
    state_.attachmentDropTargeted = targeted;
    dropTargeted_ = targeted;
    update(); // the card's border
}

bool MessageComposer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != card_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        // Files are copied, never moved: the owner keeps the originals.
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (localFiles(drag->mimeData()).isEmpty() || state_.isAttaching()) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        setDropTargeted(true);
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        setDropTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setDropTargeted(false);
        const QList<QUrl> files = localFiles(drop->mimeData());
        if (files.isEmpty() || state_.isAttaching()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        attachFiles(files);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void MessageComposer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), ground(size(), card_->geometry(), devicePixelRatioF()));

    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(card_->geometry());
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::panel());
    painter.drawRoundedRect(card, cardRadius, cardRadius);
    QColor border = OfficeColors::line();
    if (dropTargeted_)
        border = OfficeColors::mint();
    else if (field_->hasFocus())
        border = QColor(85, 84, 86);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5, cardRadius - 0.5);
}

} // namespace lnh
