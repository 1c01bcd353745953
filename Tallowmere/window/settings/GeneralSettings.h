#pragma once

// The "General" section of the settings page: the company's header, its name, the company setup,
// the owner's and the office's names, the project folder, how the office keeps working with the
// interface closed or idle, the communication preferences, and the company reset and backups. The
// three text fields start from the page's buffers and are not reloaded; everything else follows
// the store at every change.

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lnh {

class OfficeFeedback;
class OfficeSelect;
class SettingsPageContext;
class WorkspaceResetView;

class GeneralSettings : public QWidget {
    Q_OBJECT

public:
    // `feedback` reports the desktop-notification status; the application's own when null.
    explicit GeneralSettings(SettingsPageContext& context, QWidget* parent = nullptr, OfficeFeedback* feedback = nullptr);

    // The idle-sleep minutes and titles in the order the choice lists them.
    static QList<QPair<qint64, QString>> idleSleepChoices();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildCompanyName();
    QWidget* buildCompanySetup();
    QWidget* buildDisplayName();
    QWidget* buildOfficeName();
    QWidget* buildProjectFolder();
    QWidget* buildAvailability();
    QWidget* buildCommunication();
    // A text field on the office's field surface beside a "Save" button, in a row.
    QWidget* fieldRow(const QString& name, const QString& placeholder, const QString& text, QLineEdit** field,
                      QPushButton** save);
    void setDesktopNotifications(bool on);
    void refresh();

    SettingsPageContext& context_;
    OfficeFeedback& feedback_;

    QLabel* monogram_ = nullptr;
    QLabel* companyTitle_ = nullptr;
    QLabel* counts_ = nullptr;
    QLineEdit* companyField_ = nullptr;
    QPushButton* companySave_ = nullptr;
    QPushButton* setupButton_ = nullptr;
    QLabel* setupCaption_ = nullptr;
    QLineEdit* displayField_ = nullptr;
    QPushButton* displaySave_ = nullptr;
    QLineEdit* officeField_ = nullptr;
    QPushButton* officeSave_ = nullptr;
    QWidget* folderCard_ = nullptr;
    QLabel* folderPath_ = nullptr;
    QPushButton* changeFolder_ = nullptr;
    QLabel* runtime_ = nullptr;
    OfficeSelect* idleSleep_ = nullptr;
    QLabel* notificationLine_ = nullptr;
    WorkspaceResetView* resetView_ = nullptr;
};

} // namespace lnh
