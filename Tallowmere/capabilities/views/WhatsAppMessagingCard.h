#pragma once

// The messaging page's WhatsApp card for one office: where the office's channel stands, the switch
// that pauses and resumes it, and the button that opens the setup sheet.

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QDialog;
class QLabel;

namespace lnh {

class WhatsAppCoordinator;

class WhatsAppMessagingCard : public QWidget {
    Q_OBJECT

public:
    WhatsAppMessagingCard(WhatsAppCoordinator& coordinator, const QUuid& officeID, const QUuid& directorID,
                          const QString& directorName, QWidget* parent = nullptr);

    QLabel* stateLabel() const { return state_; }
    QLabel* issueLabel() const { return issue_; }
    QCheckBox* deliverySwitch() const { return delivery_; }
    QAbstractButton* setupButton() const { return setup_; }
    // The setup sheet while it is open.
    QDialog* sheet() const { return sheet_; }
    // Opens the setup sheet, window-modal; "Close" or "Done" in it closes it.
    void openSheet();

private:
    void refresh();

    WhatsAppCoordinator& coordinator_;
    QUuid officeID_;
    QUuid directorID_;
    QString directorName_;
    QLabel* state_ = nullptr;
    QLabel* issue_ = nullptr;
    QCheckBox* delivery_ = nullptr;
    QAbstractButton* setup_ = nullptr;
    QPointer<QDialog> sheet_;
};

} // namespace lnh
