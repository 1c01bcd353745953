#include "capture/views/QuickCaptureView.h"

#include "capture/CaptureMessage.h"
#include "capture/DictationSettings.h"
#include "capture/ScreenCapture.h"
#include "capture/VoiceCapture.h"
#include "capture/views/RegionOverlay.h"
#include "capture/views/VoiceInputControls.h"
#include "runtime/Attachments.h"
#include "runtime/Enqueue.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCoro/QCoroTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace lnh {

namespace {

QLabel* textLabel(const QString& text, qreal points, const QColor& colour, QWidget* parent, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

QuickCaptureView::QuickCaptureView(OfficeStore& store, std::optional<QUuid> initialOfficeID, std::function<void()> close,
                                   QWidget* parent)
    : QWidget(parent), store_(store), close_(std::move(close)), bus_(QDBusConnection::sessionBus())
{
    setObjectName(QStringLiteral("quickCapture"));
    setAcceptDrops(true);
    setMinimumSize(580, 560);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OfficeColors::panel());
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(textLabel(QStringLiteral("A thought. A file. A next step."), 17, Qt::white, content, true));
    titles->addWidget(textLabel(QStringLiteral("Review your message, then send it to your team."), 11,
                                OfficeColors::muted(), content));
    header->addLayout(titles, 1);
    auto* closeButton = new OfficeSymbolButton(QStringLiteral("xmark"), 13, QSize(26, 26), content);
    closeButton->setObjectName(QStringLiteral("closeCapture"));
    closeButton->setHelp(QStringLiteral("Close capture"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        if (close_)
            close_();
    });
    header->addWidget(closeButton, 0, Qt::AlignTop);
    column->addLayout(header);

    // Office, agent, project.
    auto* choices = new QHBoxLayout;
    office_ = new OfficeSelect(QStringLiteral("Office"), false, content);
    office_->setObjectName(QStringLiteral("captureOffice"));
    agent_ = new OfficeSelect(QStringLiteral("Agent"), false, content);
    agent_->setObjectName(QStringLiteral("captureAgent"));
    choices->addWidget(office_, 1);
    choices->addWidget(agent_, 1);
    column->addLayout(choices);
    project_ = new OfficeSelect(QStringLiteral("Project"), false, content);
    project_->setObjectName(QStringLiteral("captureProject"));
    column->addWidget(project_);
    connect(office_, &OfficeSelect::chosen, this, [this](const QVariant& value) { chooseOffice(optionalIDOf(value)); });
    connect(agent_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        agentID_ = optionalIDOf(value);
        refresh();
    });
    connect(project_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        projectID_ = optionalIDOf(value);
        refresh();
    });

    // The message on its card; files dropped anywhere on the panel are attached.
    auto* card = new QWidget(content);
    card->setObjectName(QStringLiteral("captureMessageCard"));
    // A style sheet on the card takes over its children's palette: the field's text colour is
    // named here too, or it draws in the style's dark default.
    card->setStyleSheet(QStringLiteral("#captureMessageCard { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                       " #captureMessage { color: #ffffff; background: transparent; border: none; }")
                            .arg(OfficeColors::desk().name(), OfficeColors::line().name()));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(10, 8, 10, 8);
    field_ = new MessageComposerField(card);
    field_->setObjectName(QStringLiteral("captureMessage"));
    field_->setPlaceholder(QStringLiteral("What would you like the team to do?"));
    field_->setFontSize(14);
    field_->setLineRange(7, 12);
    field_->setTextColor(Qt::white);
    field_->setPassesFileDrops(true);
    cardColumn->addWidget(field_);
    column->addWidget(card);
    connect(field_, &MessageComposerField::edited, this, [this](const QString& text) {
        message_ = text;
        refresh();
    });
    connect(field_, &MessageComposerField::submitted, this, &QuickCaptureView::send);

    chips_ = new QWidget(content);
    chips_->setObjectName(QStringLiteral("captureAttachments"));
    chipRow_ = new QHBoxLayout(chips_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(8);
    column->addWidget(chips_);

    voiceArea_ = new QVBoxLayout;
    voiceArea_->setSpacing(8);
    column->addLayout(voiceArea_);

    problem_ = textLabel(QString(), 11, OfficeColors::orange(), content);
    problem_->setObjectName(QStringLiteral("captureIssue"));
    column->addWidget(problem_);

    // Actions.
    auto* actions = new QHBoxLayout;
    actions_ = actions;
    auto* attach = new OfficeQuietButton(QStringLiteral("Attach files"), false, content);
    attach->setObjectName(QStringLiteral("captureAttachFiles"));
    attach->setSymbol(QStringLiteral("paperclip"));
    connect(attach, &QAbstractButton::clicked, this, &QuickCaptureView::chooseFiles);
    region_ = new OfficeQuietButton(QStringLiteral("Screen region"), false, content);
    region_->setObjectName(QStringLiteral("captureScreenRegion"));
    region_->setSymbol(QStringLiteral("viewfinder"));
    connect(region_, &QAbstractButton::clicked, this, [this] { screenshot(); });
    actions->addWidget(attach);
    actions->addWidget(region_);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addStretch(1);

    // Bottom row and hint.
    auto* bottom = new QHBoxLayout;
    note_ = textLabel(QString(), 11, OfficeColors::muted(), content);
    note_->setObjectName(QStringLiteral("captureHotKeyNote"));
    bottom->addWidget(note_, 1);
    send_ = new OfficePrimaryButton(QStringLiteral("Send"), content);
    send_->setObjectName(QStringLiteral("captureSend"));
    send_->setSymbol(QStringLiteral("paperplane"));
    connect(send_, &QAbstractButton::clicked, this, &QuickCaptureView::send);
    bottom->addWidget(send_);
    column->addLayout(bottom);
    column->addWidget(
        textLabel(QStringLiteral("Enter to send \u00b7 Shift + Enter for a new line"), 9, OfficeColors::muted(), content));

    storeChanged_ = connect(&store_, &OfficeStore::changed, this, &QuickCaptureView::refresh);
    chooseOffice(capture::openingOffice(store_.state(), initialOfficeID));
    field_->requestFocus();
}

QuickCaptureView::~QuickCaptureView()
{
    // Closing the panel ends any dictation at once.
    if (voice_)
        voice_->endRun();
}

void QuickCaptureView::setVoice(VoiceCapture& voice)
{
    voice_ = &voice;
    language_ = dictation::language();
    QWidget* content = problem_->parentWidget();

    dictation_ = new QWidget(content);
    dictation_->setObjectName(QStringLiteral("captureDictation"));
    dictation_->setStyleSheet(QStringLiteral("#captureDictation { background: %1; border-radius: 10px; }").arg(OfficeColors::desk().name()));
    auto* card = new QVBoxLayout(dictation_);
    card->setContentsMargins(12, 10, 12, 10);
    dictationStatus_ = textLabel(QString(), 12, OfficeColors::mint(), dictation_, true);
    card->addWidget(dictationStatus_);
    level_ = new VoiceLevelView(voice, dictation_);
    card->addWidget(level_);
    transcript_ = textLabel(QString(), 12, Qt::white, dictation_);
    transcript_->setObjectName(QStringLiteral("captureTranscript"));
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(transcript_);
    addTranscript_ = new OfficeQuietButton(QStringLiteral("Add transcript to message"), false, dictation_);
    addTranscript_->setObjectName(QStringLiteral("captureAddTranscript"));
    connect(addTranscript_, &QAbstractButton::clicked, this, &QuickCaptureView::addTranscript);
    card->addWidget(addTranscript_, 0, Qt::AlignLeft);
    voiceArea_->addWidget(dictation_);

    // Collapsed at first, its title small and muted like the chevron.
    const QFont titleFont = OfficeFonts::system(11);
    const qreal room = std::ceil(QFontMetricsF(titleFont).height() * 0.8);
    auto* disclosure = new DisclosureToggle(QStringLiteral("Microphone & permissions"), DisclosureToggle::Title::muted,
                                            {room, room * 0.8, 6, 4}, content);
    disclosure->setObjectName(QStringLiteral("captureMicrophoneDisclosure"));
    disclosure->setFont(titleFont);
    disclosure->setCursor(Qt::PointingHandCursor);
    disclosure->setAccessibleName(disclosure->text());
    // The ampersand is part of the title, not the mark of a shortcut letter.
    disclosure->setShortcut(QKeySequence());
    voiceArea_->addWidget(disclosure);
    controls_ = new VoiceInputControls(voice, language_, content);
    controls_->setVisible(false);
    voiceArea_->addWidget(controls_);
    connect(disclosure, &QAbstractButton::toggled, controls_, &QWidget::setVisible);
    noMicrophone_ = textLabel(QStringLiteral("No microphone connected. Connect one to record, or type your message."), 11,
                              OfficeColors::muted(), content);
    noMicrophone_->setObjectName(QStringLiteral("captureNoMicrophone"));
    voiceArea_->addWidget(noMicrophone_);

    record_ = new OfficeQuietButton(QStringLiteral("Record"), false, content);
    record_->setObjectName(QStringLiteral("captureRecord"));
    connect(record_, &QAbstractButton::clicked, this, &QuickCaptureView::toggleRecording);
    languageSelect_ = new OfficeSelect(QStringLiteral("Language"), false, content);
    languageSelect_->setObjectName(QStringLiteral("captureLanguage"));
    languageSelect_->setOptions({{QStringLiteral("en-US"), QStringLiteral("English")}, {QStringLiteral("de-DE"), QStringLiteral("Deutsch")}});
    languageSelect_->setFixedWidth(110);
    connect(languageSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) { chooseLanguage(value.toString()); });
    actions_->insertWidget(2, record_);
    actions_->insertWidget(3, languageSelect_);

    connect(&voice, &VoiceCapture::changed, this, &QuickCaptureView::refresh);
    voice.refresh(language_);
    refresh();
}

void QuickCaptureView::chooseLanguage(const QString& language)
{
    if (language == language_)
        return;
    language_ = language;
    dictation::setLanguage(language);
    if (controls_)
        controls_->setLanguage(language);
    if (voice_)
        voice_->refresh(language);
    refresh();
}

void QuickCaptureView::toggleRecording()
{
    if (!voice_)
        return;
    if (voice_->recording()) {
        voice_->finish();
        return;
    }
    transcriptInserted_ = false;
    voice_->start(language_);
}

void QuickCaptureView::addTranscript()
{
    if (!voice_ || transcriptInserted_)
        return;
    setMessage(capture::withTranscript(message_, voice_->transcript()));
    transcriptInserted_ = true;
    refresh();
}

void QuickCaptureView::setHotKeyName(const QString& name)
{
    hotKeyName_ = name;
    refresh();
}

void QuickCaptureView::setVoiceBusy(bool busy)
{
    voiceBusy_ = busy;
    refresh();
}

void QuickCaptureView::setVoiceIssue(const std::optional<QString>& issue)
{
    voiceIssue_ = issue;
    refresh();
}

QString QuickCaptureView::problemText() const
{
    if (issue_)
        return *issue_;
    if (voice_ && voice_->issue())
        return *voice_->issue();
    return voiceIssue_.value_or(QString());
}

bool QuickCaptureView::canSend() const
{
    return !sending_ && capture::canSend({agentID_.has_value(), message_, !attachments_.isEmpty(), voiceBusy_ || (voice_ && voice_->busy()), capturing_,
                             store_.saveIssue().has_value()});
}

QString QuickCaptureView::sendRefusal() const
{
    if (sending_)
        return QStringLiteral("Sending\u2026");
    if (!agentID_)
        return QStringLiteral("Choose an agent first.");
    if (capturing_)
        return QStringLiteral("Finish selecting the screen area first.");
    if (voiceBusy_ || (voice_ && voice_->busy()))
        return QStringLiteral("Wait until the recording is finished.");
    if (store_.saveIssue())
        return QStringLiteral("The office cannot save changes right now.");
    if (message_.trimmed().isEmpty() && attachments_.isEmpty())
        return QStringLiteral("Type a message or attach a file first.");
    if (!canSend())
        return QStringLiteral("The message is too long.");
    return {};
}

void QuickCaptureView::setMessage(const QString& message)
{
    message_ = message;
    field_->showText(message);
    refresh();
}

void QuickCaptureView::chooseOffice(const std::optional<QUuid>& officeID)
{
    officeID_ = officeID;
    chooseAgent();
    projectID_.reset();
    refresh();
}

void QuickCaptureView::chooseAgent()
{
    agentID_ = capture::chosenAgent(capture::captureAgents(store_.state(), officeID_));
}

void QuickCaptureView::send()
{
    if (!canSend() || sending_)
        return;
    const QString prompt = capture::capturePrompt(message_);
    // The panel stays until the task is written, so that a message that could not be kept is not lost.
    sending_ = true;
    refresh();
    whenFinished(this,
                 runtime::enqueue(store_, *agentID_, capture::captureTitle(prompt), prompt, std::nullopt, std::nullopt,
                                  attachments_, projectID_, TaskPriority::normal),
                 [](QuickCaptureView& view, const std::optional<QUuid>& queued) {
                     view.sending_ = false;
                     if (!queued) {
                         view.issue_ = QString::fromUtf8(capture::queueFailed);
                         view.refresh();
                         return;
                     }
                     if (view.close_)
                         view.close_();
                 });
}

QCoro::Task<> QuickCaptureView::importFiles(QList<QUrl> urls)
{
    const QPointer<QuickCaptureView> self(this);
    const Expected<QList<JobAttachment>> imported = co_await runtime::importJobAttachments(store_, urls);
    if (!self)
        co_return;
    if (imported) {
        attachments_.append(*imported);
        issue_.reset();
    } else {
        issue_ = imported.error().localizedDescription();
    }
    rebuildChips();
    refresh();
}

void QuickCaptureView::chooseFiles()
{
    const QPointer<QuickCaptureView> self(this);
    QList<QUrl> chosen;
    for (const QString& path :
         FolderPicker::choose({.kind = FolderPicker::Kind::files, .choice = FolderPicker::Choice::files}, this))
        chosen.append(QUrl::fromLocalFile(path));
    if (self && !chosen.isEmpty())
        importFiles(chosen);
}

QWidget* QuickCaptureView::panelWindow()
{
    return window();
}

QCoro::Task<> QuickCaptureView::screenshot()
{
    if (capturing_)
        co_return;
    const QPointer<QuickCaptureView> self(this);
    // The portal lets the desktop's own tool choose the region; on X11 without it, our overlay does.
    const bool portal = co_await capture::portalOffersScreenshot(bus_);
    if (!self)
        co_return;
    if (!portal && !RegionOverlay::available()) {
        issue_ = QString::fromUtf8(capture::screenAccessRefused);
        refresh();
        co_return;
    }
    capturing_ = true;
    issue_.reset();
    refresh();
    QPointer<QWidget> panel = panelWindow();
    if (panel)
        panel->hide();

    const QString root = store_.folder();
    const QString target = capture::newCaptureFile(root);
    std::optional<QString> failure;
    bool written = false;
    if (const Expected<void> folder = capture::makeCapturesFolder(root); !folder) {
        failure = folder.error().localizedDescription();
    } else {
        // Lets the hidden panel leave the screen before the selection starts.
        co_await QCoro::sleepFor(std::chrono::milliseconds(150));
        if (portal) {
            const Expected<capture::PortalShot> shot = co_await capture::portalScreenshot(bus_, target);
            if (!shot)
                failure = shot.error().localizedDescription();
            else
                written = *shot == capture::PortalShot::written;
        } else {
            written = co_await RegionOverlay::select(target);
        }
    }
    if (!self) {
        QFile::remove(target);
        co_return;
    }
    if (QFileInfo(target).isFile()) {
        if (failure)
            issue_ = *failure;
        else if (written)
            co_await importFiles(QList<QUrl>() << QUrl::fromLocalFile(target));
        QFile::remove(target);
    }
    if (!self)
        co_return;
    capturing_ = false;
    refresh();
    if (QWidget* window = panelWindow()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void QuickCaptureView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void QuickCaptureView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    // Each dropped file is imported on its own, as it arrives.
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            importFiles({url});
}

void QuickCaptureView::rebuildChips()
{
    while (QLayoutItem* item = chipRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const JobAttachment& attachment : attachments_) {
        auto* chip = new QWidget(chips_);
        chip->setObjectName(QStringLiteral("captureChip"));
        chip->setStyleSheet(QStringLiteral("#captureChip { background: %1; border-radius: 8px; }").arg(OfficeColors::desk().name()));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 4, 4);
        row->setSpacing(6);
        row->addWidget(kit::symbolLabel(attachment.isImage() ? QStringLiteral("photo") : QStringLiteral("doc"),
                                        OfficeColors::muted(), 12, chip));
        auto* name = new QLabel(attachment.name, chip);
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        name->setPalette(palette);
        row->addWidget(name);
        auto* remove = new OfficeSymbolButton(QStringLiteral("xmark"), 10, QSize(18, 18), chip);
        remove->setHelp(QStringLiteral("Remove ") + attachment.name);
        const QUuid id = attachment.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            attachments_.removeIf([&](const JobAttachment& entry) { return entry.id == id; });
            rebuildChips();
            refresh();
        });
        row->addWidget(remove);
        chipRow_->addWidget(chip);
    }
    chipRow_->addStretch(1);
}

void QuickCaptureView::refresh()
{
    const OfficeState& state = store_.state();
    QList<OfficeSelectOption> offices;
    for (const Office& office : capture::captureOffices(state))
        offices.append({optionalIDValue(office.id), office.name});
    office_->setOptions(offices);
    office_->setSelection(optionalIDValue(officeID_));
    QList<OfficeSelectOption> agents;
    for (const Desk& desk : capture::captureAgents(state, officeID_))
        agents.append({optionalIDValue(desk.id), desk.name});
    agent_->setOptions(agents);
    agent_->setSelection(optionalIDValue(agentID_));
    QList<OfficeSelectOption> projects{{optionalIDValue(std::nullopt), QStringLiteral("General office work")}};
    for (const OfficeProject& project : capture::captureProjects(state, officeID_))
        projects.append({optionalIDValue(project.id), project.name});
    project_->setOptions(projects);
    project_->setSelection(optionalIDValue(projectID_));

    chips_->setVisible(!attachments_.isEmpty());
    const QString problem = problemText();
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    region_->setText(capturing_ ? QStringLiteral("Select an area\u2026") : QStringLiteral("Screen region"));
    kit::setEnabledOr(region_, capturing_ ? QStringLiteral("Select the area on the screen, or press Escape.") : QString());
    if (voice_) {
        const bool live = voice_->recording() || voice_->finalizing();
        dictation_->setVisible(live || !voice_->transcript().isEmpty());
        dictationStatus_->setText(voice_->recording() ? QStringLiteral("Listening on this computer")
                                  : voice_->finalizing() ? QStringLiteral("Finishing transcript\u2026")
                                                         : QStringLiteral("Transcript ready to review"));
        level_->setVisible(live);
        transcript_->setText(voice_->transcript());
        transcript_->setVisible(!voice_->transcript().isEmpty());
        addTranscript_->setVisible(!live && !voice_->transcript().isEmpty());
        addTranscript_->setText(transcriptInserted_ ? QStringLiteral("Added to message") : QStringLiteral("Add transcript to message"));
        kit::setEnabledOr(addTranscript_, transcriptInserted_ ? QStringLiteral("The transcript is in the message already.") : QString());
        noMicrophone_->setVisible(voice_->devices().isEmpty());
        record_->setText(voice_->recording() ? QStringLiteral("Stop") : QStringLiteral("Record"));
        record_->setSymbol(voice_->recording() ? QStringLiteral("stop.circle") : QStringLiteral("mic"));
        kit::setEnabledOr(record_, voice_->recording()           ? QString()
                                   : voice_->busy()              ? QStringLiteral("Wait until the transcript is finished.")
                                   : voice_->devices().isEmpty() ? QStringLiteral("No microphone is connected.")
                                                                 : QString());
        languageSelect_->setSelection(language_);
        kit::setEnabledOr(languageSelect_, voice_->busy() ? QStringLiteral("Wait until the recording is finished.") : QString());
    }
    note_->setText(hotKeyName_ + QStringLiteral(" \u00b7 Audio stays on this computer"));
    const bool sendable = canSend();
    kit::setEnabledOr(send_, sendable ? QString() : sendRefusal());
    field_->setCanSend(sendable);
    Q_EMIT changed();
}

} // namespace lnh
