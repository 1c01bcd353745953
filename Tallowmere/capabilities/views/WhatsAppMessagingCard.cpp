#include "capabilities/views/WhatsAppMessagingCard.h"

#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/TextLabel.h"
#include "whatsapp/WhatsAppCoordinator.h"
#include "whatsapp/views/WhatsAppLinkedPage.h"
#include "whatsapp/views/WhatsAppSetupView.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

WhatsAppMessagingCard::WhatsAppMessagingCard(WhatsAppCoordinator& coordinator, const QUuid& officeID,
                                             const QUuid& directorID, const QString& directorName, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), officeID_(officeID), directorID_(directorID),
      directorName_(directorName)
{
    setObjectName(u"whatsAppCard"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingCard(
        tr("WhatsApp"),
        tr("Give %1 assignments from your own WhatsApp number, through a separate number linked to this computer.")
            .arg(directorName),
        this);
    outer->addWidget(card);
    outer->addStretch(1);
    QVBoxLayout* column = card->setColumnContent(10);

    state_ = kit::textLabel(u"whatsAppState"_s, QString(), OfficeFonts::system(13), QColor(), card, true);
    column->addWidget(state_);
    issue_ = kit::textLabel(u"whatsAppIssue"_s, QString(), OfficeFonts::system(12), OfficeColors::orange(), card, true);
    column->addWidget(issue_);

    auto* deliveryRow = new QWidget(card);
    auto* row = new QHBoxLayout(deliveryRow);
    row->setContentsMargins(0, 0, 0, 0);
    const QString switchTitle = tr("Process WhatsApp messages on this computer");
    row->addWidget(kit::textLabel(u"whatsAppDeliveryTitle"_s, switchTitle, OfficeFonts::system(12), QColor(), deliveryRow),
                   1);
    delivery_ = new QCheckBox(deliveryRow);
    delivery_->setObjectName(u"whatsAppDelivery"_s);
    delivery_->setAccessibleName(switchTitle);
    row->addWidget(delivery_, 0, Qt::AlignVCenter);
    column->addWidget(deliveryRow);
    connect(delivery_, &QCheckBox::toggled, this, [this](bool enabled) {
        if (const auto connection = coordinator_.connection(officeID_))
            coordinator_.setDeliveryEnabled(connection->id(), enabled);
        // A refused resume leaves the saved state as it was; the switch follows it.
        refresh();
    });

    auto* setup = new OfficeQuietButton(QString(), false, card);
    setup->setObjectName(u"whatsAppSetup"_s);
    setup_ = setup;
    column->addWidget(setup, 0, Qt::AlignLeft);
    connect(setup, &QAbstractButton::clicked, this, &WhatsAppMessagingCard::openSheet);

    for (const auto signal : {&WhatsAppCoordinator::stateChanged, &WhatsAppCoordinator::statusesChanged,
                              &WhatsAppCoordinator::issueChanged, &WhatsAppCoordinator::busyChanged})
        connect(&coordinator_, signal, this, &WhatsAppMessagingCard::refresh);
    refresh();
}

void WhatsAppMessagingCard::refresh()
{
    const std::optional<WhatsAppRelayConnection> connection = coordinator_.connection(officeID_);
    std::optional<WhatsAppRelayStatus> status;
    if (connection && coordinator_.statuses().contains(connection->id()))
        status = coordinator_.statuses().value(connection->id());
    state_->setText(connection ? WhatsAppLinkedPage::stateTitle(*connection, status, WhatsAppLinkedPage::isLive(*connection, status))
                               : tr("Not set up."));
    issue_->setText(coordinator_.issue().value_or(QString()));
    issue_->setVisible(coordinator_.issue().has_value());
    {
        const QSignalBlocker quiet(delivery_);
        delivery_->setChecked(connection && connection->enabled);
    }
    kit::setEnabledOr(delivery_->parentWidget(), !connection              ? tr("Set up WhatsApp first.")
                                                 : !connection->isLocal() ? tr("This connection runs on another computer.")
                                                 : coordinator_.busy()    ? tr("Wait until the current step is finished.")
                                                                          : QString());
    setup_->setText(connection ? tr("Open WhatsApp setup…") : tr("Set up WhatsApp…"));
}

void WhatsAppMessagingCard::openSheet()
{
    if (sheet_) {
        sheet_->raise();
        return;
    }
    auto* sheet = new QDialog(window());
    sheet->setObjectName(u"whatsAppSheet"_s);
    sheet->setWindowTitle(tr("WhatsApp"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet reads the client identity as it stands when it opens.
    layout->addWidget(new WhatsAppSetupView(coordinator_, officeID_, directorID_, directorName_,
                                            coordinator_.clientID(), [sheet] { sheet->close(); }, sheet));
    sheet->resize(660, 760);
    sheet_ = sheet;
    sheet->show();
}

} // namespace lnh
