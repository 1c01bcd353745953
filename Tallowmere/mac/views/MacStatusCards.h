#pragma once

// The two status cards of the computer and files section, shown for every office: whether the
// outside automation tool is installed (its path and version), and the system permissions that app
// control depends on, each with a button that opens its settings. The statuses are read through
// `MacComputerStatus`, which the section hands in, so that the cards know nothing of how they are
// read.

#include "mac/MacSystemPermission.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeQuietButton;
class SettingCard;
class SpacedLabel;

// What the cards read of this computer.
struct MacComputerStatus {
    // The path of the automation tool's executable; none when it is not installed.
    std::function<std::optional<QString>()> tool;
    // Reads the tool's version line and hands it to `done` (none when it cannot be read); may answer
    // later, on the window's thread.
    std::function<void(std::function<void(std::optional<QString>)> done)> toolVersion;
    // The status text of a permission, read at every call.
    std::function<QString(MacSystemPermission)> status;
    // Opens the settings of a permission.
    std::function<void(MacSystemPermission)> openSettings;

    // What this computer answers: Peekaboo as found for this user with its version, and the
    // system permissions as they read now.
    static MacComputerStatus thisComputer();
};

class MacToolStatusCard : public QWidget {
    Q_OBJECT

public:
    explicit MacToolStatusCard(MacComputerStatus status, QWidget* parent = nullptr);

    SettingCard* card() const { return card_; }
    // "Not installed", the version line or "Peekaboo detected".
    QString headline() const;
    QString path() const;

private:
    MacComputerStatus status_;
    SettingCard* card_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* path_ = nullptr;
};

class MacPermissionStatusCard : public QWidget {
    Q_OBJECT

public:
    explicit MacPermissionStatusCard(MacComputerStatus status, QWidget* parent = nullptr);

    // Reads every status again.
    void refresh();

    SettingCard* card() const { return card_; }
    QString statusText(MacSystemPermission kind) const;
    QList<OfficeQuietButton*> openButtons() const { return openButtons_; }
    OfficeQuietButton* refreshButton() const { return refresh_; }

    static QString title(MacSystemPermission kind);
    static QString description(MacSystemPermission kind);

private:
    MacComputerStatus status_;
    SettingCard* card_ = nullptr;
    QList<QLabel*> statuses_;
    QList<OfficeQuietButton*> openButtons_;
    OfficeQuietButton* refresh_ = nullptr;
};

} // namespace lnh
