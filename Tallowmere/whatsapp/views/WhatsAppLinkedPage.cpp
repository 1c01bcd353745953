#include "whatsapp/views/WhatsAppLinkedPage.h"

#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "whatsapp/views/WhatsAppSetupParts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int qrSide = 240;

QFont monospaced(QFont font)
{
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({u"monospace"_s});
    return font;
}

QWidget* column(const QString& name, QWidget* parent, int spacing = 20)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QColor white()
{
    return Qt::white;
}

int count(const std::optional<WhatsAppRelayStatus>& status, const QString& key)
{
    return status ? status->counts.value(key, 0) : 0;
}

} // namespace

WhatsAppLinkedPage::WhatsAppLinkedPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"whatsAppLinkedPage"_s);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(20);
    rows->addWidget(buildHeader());
    rows->addWidget(legacy_ = buildLegacy());
    rows->addWidget(scan_ = buildScan());
    rows->addWidget(link_ = buildLink());
    rows->addWidget(verify_ = buildVerify());
    rows->addWidget(summary_ = buildSummary());

    auto* toggle = new QWidget(this);
    toggle->setObjectName(u"deliveryRow"_s);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    const QString toggleTitle = tr("Process WhatsApp messages on this computer");
    toggleRow->addWidget(kit::textLabel(u"deliveryTitle"_s, toggleTitle, OfficeFonts::system(12), QColor(), toggle), 1);
    delivery_ = new QCheckBox(toggle);
    delivery_->setObjectName(u"deliverySwitch"_s);
    delivery_->setAccessibleName(toggleTitle);
    toggleRow->addWidget(delivery_, 0, Qt::AlignVCenter);
    connect(delivery_, &QCheckBox::toggled, this, &WhatsAppLinkedPage::deliveryChangeRequested);
    rows->addWidget(toggle);

    rows->addWidget(whatsappviews::note(u"pauseNote"_s,
                                        tr("Pausing disconnects WhatsApp on this computer. Messages already received stay "
                                           "in private local storage. Work already running in the office continues; "
                                           "replies wait until you resume."),
                                        11, 3, this));

    // What the connection check found wrong, a reply that may not have arrived and a message that
    // stopped delivery all want the owner's eye: none wears the accent, which reads as success.
    statusIssue_ = whatsappviews::symbolText(u"statusIssue"_s, u"info.circle"_s, OfficeColors::orange(), 12, 3,
                                             statusIssueText_, this);
    rows->addWidget(statusIssue_);
    SpacedLabel* uncertainText = nullptr;
    uncertain_ = whatsappviews::symbolText(u"uncertainReply"_s, u"exclamationmark.triangle"_s, OfficeColors::orange(), 12,
                                           3, uncertainText, this);
    uncertainText->setText(tr("A reply has an uncertain delivery result. It will not be sent again automatically."));
    rows->addWidget(uncertain_);

    blocked_ = column(u"blockedMessage"_s, this, 10);
    blockedReason_ = new SpacedLabel(OfficeFonts::system(12), OfficeColors::orange(), 3, blocked_);
    blockedReason_->setObjectName(u"blockedReason"_s);
    blocked_->layout()->addWidget(blockedReason_);
    discard_ = new OfficeQuietButton(tr("Discard oversized message"), false, blocked_);
    discard_->setObjectName(u"discardBlocked"_s);
    connect(discard_, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::discardRequested);
    static_cast<QVBoxLayout*>(blocked_->layout())->addWidget(discard_, 0, Qt::AlignLeft);
    blocked_->layout()->addWidget(whatsappviews::note(
        u"blockedNote"_s,
        tr("This discards only the unaccepted message. No assignment has been started. Resume delivery afterward to "
           "receive shorter requests."),
        11, 3, blocked_));
    rows->addWidget(blocked_);

    rows->addWidget(buildChecks());

    unlink_ = new OfficeQuietButton(tr("Unlink number and reset setup"), false, this);
    unlink_->setObjectName(u"unlinkNumber"_s);
    connect(unlink_, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::unlinkRequested);
    rows->addWidget(unlink_, 0, Qt::AlignLeft);
}

QWidget* WhatsAppLinkedPage::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"linkedHeader"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    names->addWidget(kit::textLabel(u"linkedTitle"_s, tr("On this computer"), OfficeFonts::system(15, QFont::DemiBold),
                                    QColor(), header));
    ownerLine_ = kit::textLabel(u"ownerLine"_s, QString(), monospaced(OfficeFonts::system(11)), OfficeColors::muted(),
                                header);
    names->addWidget(ownerLine_);
    row->addLayout(names, 1);
    auto* state = new QHBoxLayout;
    state->setSpacing(5);
    stateSymbol_ = new QLabel(header);
    stateSymbol_->setObjectName(u"stateSymbol"_s);
    stateSymbol_->setFixedSize(13, 13);
    stateSymbol_->setAlignment(Qt::AlignCenter);
    state->addWidget(stateSymbol_, 0, Qt::AlignVCenter);
    stateText_ = kit::textLabel(u"stateTitle"_s, QString(), OfficeFonts::system(11, QFont::Medium), QColor(), header);
    state->addWidget(stateText_, 0, Qt::AlignVCenter);
    row->addLayout(state);
    return header;
}

QWidget* WhatsAppLinkedPage::buildLegacy()
{
    QWidget* legacy = column(u"legacyNotice"_s, this);
    legacy->layout()->addWidget(whatsappviews::note(
        u"legacyText"_s,
        tr("This saved setup used a remote host and is disabled. Remove it, then link the dedicated number directly on "
           "this computer."),
        12, 4, legacy));
    auto* remove = new OfficePrimaryButton(tr("Remove old setup"), legacy);
    remove->setObjectName(u"removeOldSetup"_s);
    connect(remove, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::unlinkRequested);
    static_cast<QVBoxLayout*>(legacy->layout())->addWidget(remove, 0, Qt::AlignLeft);
    return legacy;
}

QWidget* WhatsAppLinkedPage::buildScan()
{
    QWidget* scan = column(u"scanStep"_s, this);
    auto* rows = static_cast<QVBoxLayout*>(scan->layout());
    rows->addWidget(whatsappviews::stepHeading(u"3"_s, tr("Link the separate number"), scan));
    rows->addWidget(whatsappviews::note(u"scanText"_s,
                                        tr("On the phone with the separate WhatsApp number, open Settings \u2192 Linked "
                                           "devices \u2192 Link a device, then scan this QR."),
                                        12, 4, scan));
    QWidget* frame = whatsappviews::roundedBox(&white, 12, 1, scan);
    frame->setObjectName(u"qrFrame"_s);
    auto* padding = new QVBoxLayout(frame);
    padding->setContentsMargins(14, 14, 14, 14);
    qrImage_ = new QLabel(frame);
    qrImage_->setObjectName(u"qrImage"_s);
    qrImage_->setFixedSize(qrSide, qrSide);
    qrImage_->setAlignment(Qt::AlignCenter);
    qrImage_->setAccessibleName(tr("WhatsApp linked-device QR code for the dedicated account"));
    padding->addWidget(qrImage_);
    rows->addWidget(frame, 0, Qt::AlignHCenter);
    auto* waiting = new QHBoxLayout;
    waiting->addWidget(kit::textLabel(u"scanWaiting"_s, tr("Waiting for you to scan. Keep this window open."),
                                      OfficeFonts::system(11), OfficeColors::muted(), scan),
                       0, Qt::AlignVCenter);
    waiting->addStretch(1);
    refreshQR_ = new OfficeQuietButton(tr("Refresh QR"), false, scan);
    refreshQR_->setObjectName(u"refreshQR"_s);
    connect(refreshQR_, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::loginRequested);
    waiting->addWidget(refreshQR_);
    rows->addLayout(waiting);
    return scan;
}

QWidget* WhatsAppLinkedPage::buildLink()
{
    QWidget* link = column(u"linkStep"_s, this);
    auto* rows = static_cast<QVBoxLayout*>(link->layout());
    rows->addWidget(whatsappviews::stepHeading(u"3"_s, tr("Link the separate number"), link));
    rows->addWidget(whatsappviews::note(
        u"linkText"_s,
        tr("Have the separate number's phone ready. The QR appears here and is never sent to an agent."), 12, 4, link));
    showQR_ = new OfficePrimaryButton(tr("Show login QR"), link);
    showQR_->setObjectName(u"showLoginQR"_s);
    connect(showQR_, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::loginRequested);
    rows->addWidget(showQR_, 0, Qt::AlignLeft);
    return link;
}

QWidget* WhatsAppLinkedPage::buildVerify()
{
    QWidget* verify = column(u"verifyStep"_s, this);
    auto* rows = static_cast<QVBoxLayout*>(verify->layout());
    rows->addWidget(whatsappviews::stepHeading(u"4"_s, tr("Verify both directions"), verify));
    instruction_ = whatsappviews::note(u"verifyText"_s, QString(), 12, 4, verify);
    rows->addWidget(instruction_);

    QWidget* box = whatsappviews::roundedBox(&OfficeColors::panel, 10, 1, verify);
    box->setObjectName(u"codeBox"_s);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(16, 16, 16, 16);
    code_ = kit::textLabel(u"verificationCode"_s, QString(), monospaced(OfficeFonts::system(17, QFont::Medium)),
                           QColor(), box);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(code_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    auto* copy = new OfficeQuietButton(QString(), false, box);
    copy->setObjectName(u"copyCode"_s);
    copy->setSymbol(u"doc.on.doc"_s);
    copy->setAccessibleName(tr("Copy verification message"));
    copy->setToolTip(tr("Copy verification message"));
    connect(copy, &QAbstractButton::clicked, this, [this] {
        // The code alone, as plain text, in place of whatever was there.
        QGuiApplication::clipboard()->setText(shown_.connection.verificationCode);
    });
    line->addWidget(copy, 0, Qt::AlignVCenter);
    rows->addWidget(box);

    checkVerification_ = new OfficePrimaryButton(tr("Check verification"), verify);
    checkVerification_->setObjectName(u"checkVerification"_s);
    connect(checkVerification_, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::verificationCheckRequested);
    rows->addWidget(checkVerification_, 0, Qt::AlignLeft);
    return verify;
}

QWidget* WhatsAppLinkedPage::buildSummary()
{
    QWidget* summary = column(u"summary"_s, this);
    auto* rows = static_cast<QVBoxLayout*>(summary->layout());
    summaryText_ = whatsappviews::note(u"summaryText"_s, QString(), 12, 4, summary);
    rows->addWidget(summaryText_);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(20);
    metrics->addWidget(whatsappviews::metric(tr("Waiting"), 0, waiting_, summary));
    metrics->addWidget(whatsappviews::metric(tr("With your office"), 0, accepted_, summary));
    metrics->addWidget(whatsappviews::metric(tr("Replies queued"), 0, outbox_, summary));
    metrics->addStretch(1);
    rows->addLayout(metrics);
    return summary;
}

QWidget* WhatsAppLinkedPage::buildChecks()
{
    auto* checks = new QWidget(this);
    checks->setObjectName(u"checkRow"_s);
    auto* row = new QHBoxLayout(checks);
    row->setContentsMargins(0, 0, 0, 0);
    checkedAt_ = kit::textLabel(u"checkedAt"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), checks);
    row->addWidget(checkedAt_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    reconnect_ = new OfficeQuietButton(tr("Reconnect"), false, checks);
    reconnect_->setObjectName(u"reconnect"_s);
    connect(reconnect_, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::reconnectRequested);
    row->addWidget(reconnect_);
    checkConnection_ = new OfficeQuietButton(tr("Check connection"), false, checks);
    checkConnection_->setObjectName(u"checkConnection"_s);
    connect(checkConnection_, &QAbstractButton::clicked, this, &WhatsAppLinkedPage::connectionCheckRequested);
    row->addWidget(checkConnection_);
    return checks;
}

WhatsAppLinkedPage::Step WhatsAppLinkedPage::stepFor(const WhatsAppRelayConnection& connection,
                                                     const std::optional<WhatsAppRelayStatus>& status, bool qrShows)
{
    if (!connection.isLocal())
        return Step::legacy;
    if (qrShows)
        return Step::scan;
    if (connection.enabled && (!status || !status->linked))
        return Step::link;
    if (connection.enabled && !connection.verifiedAt)
        return Step::verify;
    return Step::summary;
}

bool WhatsAppLinkedPage::isLive(const WhatsAppRelayConnection& connection, const std::optional<WhatsAppRelayStatus>& status)
{
    return connection.enabled && connection.verifiedAt && status && status->ready && status->linked &&
           status->connected && status->scopeVerified;
}

QString WhatsAppLinkedPage::stateTitle(const WhatsAppRelayConnection& connection,
                                       const std::optional<WhatsAppRelayStatus>& status, bool live)
{
    if (!connection.enabled)
        return tr("Delivery paused");
    if (live)
        return tr("Ready");
    if (!connection.verifiedAt && status && status->linked)
        return tr("Linked \u00B7 verification needed");
    if (!connection.verifiedAt)
        return tr("Not linked");
    return tr("Disconnected");
}

void WhatsAppLinkedPage::present(const Shown& shown)
{
    shown_ = shown;
    const WhatsAppRelayConnection& connection = shown_.connection;
    const std::optional<WhatsAppRelayStatus>& status = shown_.status;
    const bool busy = shown_.busy;

    ownerLine_->setText(connection.draft.ownerE164 + u" \u2192 "_s + shown_.directorName);
    const QColor stateColour = shown_.live ? OfficeColors::green() : OfficeColors::mint();
    whatsappviews::showSymbol(stateSymbol_, shown_.live ? u"checkmark.circle.fill"_s : u"circle.dotted"_s, stateColour,
                              12);
    stateText_->setText(stateTitle(connection, status, shown_.live));
    OfficeColors::setTextColour(stateText_, stateColour);

    // A code whose bytes make no picture is as good as none.
    QImage picture;
    if (shown_.qr)
        picture = QImage::fromData(shown_.qr->png, "PNG");
    step_ = stepFor(connection, status, !picture.isNull());
    legacy_->setVisible(step_ == Step::legacy);
    scan_->setVisible(step_ == Step::scan);
    link_->setVisible(step_ == Step::link);
    verify_->setVisible(step_ == Step::verify);
    summary_->setVisible(step_ == Step::summary);

    if (step_ == Step::scan) {
        // Each module stays a sharp square, however far the code is scaled.
        const qreal ratio = qrImage_->devicePixelRatioF();
        QPixmap scaled = QPixmap::fromImage(picture.scaled(QSize(qrSide, qrSide) * ratio, Qt::KeepAspectRatio,
                                                           Qt::FastTransformation));
        scaled.setDevicePixelRatio(ratio);
        qrImage_->setPixmap(scaled);
    } else {
        qrImage_->clear();
    }
    const QString working = busy ? tr("Wait until the current step is finished.") : QString();
    kit::setEnabledOr(refreshQR_, working);
    kit::setEnabledOr(showQR_, working);
    instruction_->setText(tr("From ") + connection.draft.ownerE164 +
                          tr(", send the following text to the separate number. Setup finishes after the app receives "
                             "it and WhatsApp confirms the reply was sent."));
    code_->setText(connection.verificationCode);
    kit::setEnabledOr(checkVerification_, working);
    summaryText_->setText(tr("Messages from your approved number become assignments for ") + shown_.directorName +
                          tr(". Replies return to that same conversation after the office finishes the complete task."));
    waiting_->setText(QString::number(count(status, u"queued"_s)));
    accepted_->setText(QString::number(count(status, u"accepted"_s)));
    outbox_->setText(QString::number(count(status, u"outbox"_s)));

    {
        const QSignalBlocker quiet(delivery_);
        delivery_->setChecked(connection.enabled);
    }
    kit::setEnabledOr(delivery_, working);

    statusIssue_->setVisible(status && status->issue);
    statusIssueText_->setText(status ? status->issue.value_or(QString()) : QString());
    uncertain_->setVisible(status && status->deliveryUnknown >= 1);
    blocked_->setVisible(shown_.blocked.has_value());
    blockedReason_->setText(shown_.blocked ? shown_.blocked->reason : QString());
    kit::setEnabledOr(discard_, working);

    checkedAt_->setVisible(status.has_value());
    checkedAt_->setText(status ? tr("Checked ") + kit::timeOfDay(QLocale(), status->checkedAt) : QString());
    const QString paused = tr("Turn delivery on first.");
    kit::setEnabledOr(reconnect_, busy                     ? working
                                  : !connection.enabled    ? paused
                                  : !connection.isLocal()  ? tr("This connection runs on another computer.")
                                                           : QString());
    kit::setEnabledOr(checkConnection_, busy ? working : !connection.enabled ? paused : QString());
    unlink_->setVisible(connection.isLocal());
    kit::setEnabledOr(unlink_, working);
}

} // namespace lnh
