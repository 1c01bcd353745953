#include "capture/views/CaptureSettings.h"

#include "capture/CaptureController.h"
#include "capture/CaptureShortcut.h"
#include "capture/views/VoiceSetupView.h"
#include "lifecycle/AppLifecycle.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace lnh {

namespace {

// A wrapping paragraph at a design size, like the texts of every other settings section.
QLabel* note(const QString& text, qreal size, const QColor& colour, QWidget* parent)
{
    return kit::textLabel(QString(), text, OfficeFonts::system(size), colour, parent, true);
}

} // namespace

CaptureSettings::CaptureSettings(OfficeStore& store, AppLifecycle* lifecycle, CaptureController* capture, QUuid officeID,
                                 QWidget* parent)
    : QWidget(parent), lifecycle_(lifecycle), capture_(capture), officeID_(officeID)
{
    setObjectName(QStringLiteral("captureSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* card = new SettingCard(QStringLiteral("Send a thought to your team"),
                                 QStringLiteral("Open a small composer from any app. Add a message, files or a screenshot region, "
                                                "choose an agent and review before sending."),
                                 this);
    QVBoxLayout* content = card->setColumnContent(10);
    QWidget* body = card->content();

    enabled_ = new QCheckBox(QStringLiteral("Enable global shortcut"), body);
    enabled_->setObjectName(QStringLiteral("captureShortcutEnabled"));
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
        if (lifecycle_)
            lifecycle_->updatePreferences([on](LifecyclePreferences& preferences) { preferences.captureShortcut = on; });
        refresh();
    });
    content->addWidget(enabled_);

    combination_ = new OfficeSelect(QStringLiteral("Capture shortcut"), false, body);
    combination_->setObjectName(QStringLiteral("captureShortcutCombination"));
    QList<OfficeSelectOption> options;
    for (const CaptureShortcutPreset preset : capture::presets)
        options.append({QVariant(int(preset)), capture::label(preset)});
    combination_->setOptions(options);
    connect(combination_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const auto preset = CaptureShortcutPreset(value.toInt());
        if (lifecycle_)
            lifecycle_->updatePreferences([preset](LifecyclePreferences& preferences) { preferences.captureShortcutPreset = preset; });
        refresh();
    });
    content->addWidget(combination_);

    auto* status = new QHBoxLayout;
    status_ = status;
    status->setContentsMargins(0, 5, 0, 5);
    status->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    statusTitle_ = note(QString(), 12, Qt::white, body);
    statusTitle_->setObjectName(QStringLiteral("captureShortcutStatus"));
    QFont medium = statusTitle_->font();
    medium.setWeight(QFont::Medium);
    statusTitle_->setFont(medium);
    statusDetail_ = note(QString(), 11, OfficeColors::muted(), body);
    texts->addWidget(statusTitle_);
    texts->addWidget(statusDetail_);
    status->addLayout(texts, 1);
    retry_ = new OfficeQuietButton(QStringLiteral("Try again"), false, body);
    retry_->setObjectName(QStringLiteral("captureShortcutRetry"));
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        if (capture_)
            capture_->configureShortcut();
    });
    status->addWidget(retry_, 0, Qt::AlignTop);
    content->addLayout(status);

    auto* buttons = new QHBoxLayout;
    test_ = new OfficeQuietButton(QStringLiteral("Test shortcut"), false, body);
    test_->setObjectName(QStringLiteral("captureShortcutTest"));
    connect(test_, &QAbstractButton::clicked, this, [this] {
        if (capture_)
            capture_->beginShortcutTest();
    });
    cancelTest_ = new OfficeQuietButton(QStringLiteral("Cancel test"), false, body);
    cancelTest_->setObjectName(QStringLiteral("captureShortcutCancelTest"));
    connect(cancelTest_, &QAbstractButton::clicked, this, [this] {
        if (capture_)
            capture_->cancelShortcutTest();
    });
    auto* open = new OfficePrimaryButton(QStringLiteral("Open quick capture"), body);
    open->setObjectName(QStringLiteral("openQuickCapture"));
    open->setSymbol(QStringLiteral("square.and.pencil"));
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (capture_)
            capture_->showCapture(officeID_);
    });
    buttons->addWidget(test_);
    buttons->addWidget(cancelTest_);
    buttons->addStretch(1);
    buttons->addWidget(open);
    content->addLayout(buttons);

    result_ = note(QString(), 11, OfficeColors::muted(), body);
    result_->setObjectName(QStringLiteral("captureShortcutResult"));
    content->addWidget(result_);
    lastReceived_ = note(QString(), 10, OfficeColors::muted(), body);
    lastReceived_->setObjectName(QStringLiteral("captureShortcutLastReceived"));
    content->addWidget(lastReceived_);
    content->addWidget(note(QStringLiteral("Screen region selection uses the desktop's screenshot interface. Press Escape to "
                                           "cancel. Captures are only attached to the message you send."),
                            11, OfficeColors::muted(), body));
    column->addWidget(card);

    column->addWidget(new VoiceSetupView(this));

    // The transcripts go to this office's own director, by name.
    QString director = QStringLiteral("your office director");
    for (const Desk& desk : store.state().desks) {
        if (desk.officeID == officeID && desk.isCoordinator() && !desk.archived.value_or(false)) {
            director = desk.name;
            break;
        }
    }
    auto* meetings = new SettingCard(QStringLiteral("Meeting transcripts"),
                                     QStringLiteral("Attach an existing transcript or paste notes into quick capture, then ask "
                                                    "%1 to extract decisions, owners and follow-up work.")
                                         .arg(director),
                                     this);
    meetings->setColumnContent(0)->addWidget(
        note(QStringLiteral("Long-form meeting recording is separate from short voice messages and is not enabled here."), 11,
             OfficeColors::muted(), meetings->content()));
    column->addWidget(meetings);

    if (lifecycle_)
        connect(lifecycle_, &AppLifecycle::changed, this, &CaptureSettings::refresh);
    if (capture_)
        connect(capture_, &CaptureController::changed, this, &CaptureSettings::refresh);
    refresh();
}

CaptureSettings::CaptureSettings(OfficeStore& store, QUuid officeID, QWidget* parent)
    : CaptureSettings(store, lifecycle::controller(store), dynamic_cast<CaptureController*>(store.controller<QuickCapture>()),
                      officeID, parent)
{
}

void CaptureSettings::refresh()
{
    const bool on = lifecycle_ ? lifecycle_->preferences().captureShortcut : false;
    const CaptureShortcutPreset preset =
        lifecycle_ ? lifecycle_->preferences().captureShortcutPreset.value_or(capture::defaultPreset) : capture::defaultPreset;
    const CaptureShortcutStatus status = capture_ ? capture_->shortcutStatus() : CaptureShortcutStatus::disabled;
    const CaptureShortcutProbe probe = capture_ ? capture_->shortcutProbe() : CaptureShortcutProbe{};
    enabled_->setChecked(on);
    combination_->setSelection(QVariant(int(preset)));

    // The symbol follows the status: the label is made again for each.
    delete statusSymbol_;
    statusSymbol_ = status == CaptureShortcutStatus::registered
                        ? kit::symbolLabel(QStringLiteral("checkmark.circle"), OfficeColors::green(), 14, this)
                    : status == CaptureShortcutStatus::unavailable
                        ? kit::symbolLabel(QStringLiteral("exclamationmark.triangle"), OfficeColors::orange(), 14, this)
                        : kit::symbolLabel(QStringLiteral("keyboard"), OfficeColors::muted(), 14, this);
    status_->insertWidget(0, statusSymbol_, 0, Qt::AlignTop);
    switch (status) {
    case CaptureShortcutStatus::disabled:
        statusTitle_->setText(QStringLiteral("Global shortcut is off"));
        statusDetail_->setText(QStringLiteral("Quick capture remains available from the tray menu."));
        break;
    case CaptureShortcutStatus::registered:
        statusTitle_->setText(QStringLiteral("Registered with the desktop"));
        statusDetail_->setText(
            QStringLiteral("Use Test shortcut to confirm that your keyboard opens capture from another app."));
        break;
    case CaptureShortcutStatus::unavailable:
        statusTitle_->setText(QStringLiteral("Global shortcut could not be registered"));
        statusDetail_->setText(QStringLiteral(
            "Another app or the desktop may be using this combination, or the desktop offers no global shortcuts. Choose "
            "another shortcut or change the conflicting shortcut, then try again. You can also bind the command "
            "\u201cLanternhall --capture\u201d in the desktop's keyboard shortcut settings."));
        break;
    }
    retry_->setVisible(status == CaptureShortcutStatus::unavailable);

    const bool waiting = probe.status == CaptureShortcutProbe::Status::waiting;
    test_->setText(waiting ? QStringLiteral("Waiting for your shortcut\u2026") : QStringLiteral("Test shortcut"));
    kit::setEnabledOr(test_, waiting                                       ? QStringLiteral("Press your shortcut now, or cancel the test.")
                             : status != CaptureShortcutStatus::registered ? QStringLiteral("The shortcut is not registered yet.")
                                                                           : QString());
    cancelTest_->setVisible(waiting);
    switch (probe.status) {
    case CaptureShortcutProbe::Status::idle:
        result_->setText(QStringLiteral(
            "Registration is separate from a keyboard test. Opening capture with a button does not test the shortcut."));
        OfficeColors::setTextColour(result_, OfficeColors::muted());
        break;
    case CaptureShortcutProbe::Status::waiting:
        result_->setText(QStringLiteral("Within 60 seconds, press ") + capture::label(preset)
                         + QStringLiteral(" on your keyboard. You can switch to another app first. Capture will open when "
                                          "the shortcut arrives."));
        OfficeColors::setTextColour(result_, OfficeColors::mint());
        break;
    case CaptureShortcutProbe::Status::passed:
        result_->setText(QStringLiteral("Shortcut received. Keyboard test passed."));
        OfficeColors::setTextColour(result_, OfficeColors::green());
        break;
    case CaptureShortcutProbe::Status::timedOut:
        result_->setText(QStringLiteral(
            "The shortcut did not arrive during the test. Try your keyboard again or choose another combination. Check "
            "conflicting shortcuts in the desktop or other apps; the tray menu remains available."));
        OfficeColors::setTextColour(result_, OfficeColors::orange());
        break;
    case CaptureShortcutProbe::Status::receivedLater:
        result_->setText(QStringLiteral("Shortcut received after the test window. Your shortcut works."));
        OfficeColors::setTextColour(result_, OfficeColors::green());
        break;
    }
    const std::optional<Date> last = capture_ ? capture_->lastShortcutReceivedAt() : std::nullopt;
    lastReceived_->setVisible(last.has_value());
    if (last)
        lastReceived_->setText(QStringLiteral("Last shortcut received: ")
                               + QLocale().toString(last->toDateTime().toLocalTime().time(), QLocale::ShortFormat));
}

QWidget* capture::dictationSection(const SectionMaking& making)
{
    return new CaptureSettings(making.context.store(), making.context.current().id, making.holder);
}

} // namespace lnh
