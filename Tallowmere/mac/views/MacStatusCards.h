#pragma once

// The two status cards of the computer and files section, shown for every office: whether the
// outside automation tool is installed (its path and version), and the system permissions that app
// control depends on, each with a button that opens its settings. The statuses are read through
// `MacComputerStatus`, which the section hands in, so that the cards know nothing of how they are
// read.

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

// The system permissions the cards list, in their order.
enum class MacPermissionKind { accessibility, screenRecording, automation, fullDiskAccess };

// What the cards read of this computer.
struct MacComputerStatus {
    // The path of the automation tool's executable; none when it is not installed.
    std::function<std::optional<QString>()> tool;
    // Reads the tool's version line and hands it to `done` (none when it cannot be read); may answer
    // later, on the window's thread.
    std::function<void(std::function<void(std::optional<QString>)> done)> toolVersion;
    // The status text of a permission, read at every call.
    std::function<QString(MacPermissionKind)> status;
    // Opens the settings of a permission.
    std::function<void(MacPermissionKind)> openSettings;

    // What this computer answers without the app control layer: the tool found in the usual
    // folders, no version, the two readable permissions not granted and the fixed texts.
    static MacComputerStatus fallback();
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
    QString statusText(MacPermissionKind kind) const;
    QList<OfficeQuietButton*> openButtons() const { return openButtons_; }
    OfficeQuietButton* refreshButton() const { return refresh_; }

    static QString title(MacPermissionKind kind);
    static QString description(MacPermissionKind kind);

private:
    MacComputerStatus status_;
    SettingCard* card_ = nullptr;
    QList<QLabel*> statuses_;
    QList<OfficeQuietButton*> openButtons_;
    OfficeQuietButton* refresh_ = nullptr;
};

} // namespace lnh
