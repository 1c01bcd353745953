#pragma once

// The two status cards of the computer and files section, shown for every office: whether the app
// control helper is installed and usable here (and why not), and what app control needs from this
// computer, each part with its state, a button where one click can change it and otherwise a
// sentence saying what to do. The states are read through `MacComputerStatus`, which the section
// hands in, so that the cards know nothing of how they are read.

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
    // The path of the app control helper; none when it is not installed.
    std::function<std::optional<QString>()> tool;
    // Whether the card names that path: not inside a build, which the owner runs nothing from.
    bool showsToolPath = true;
    // The command that installs the build the application runs from, when it runs from one.
    std::optional<QString> installCommand;
    // Why the helper cannot work here now, as a sentence; none when it can. Read at every call.
    std::function<std::optional<QString>()> toolProblem;
    // The status text of a part, read at every call.
    std::function<QString(MacSystemPermission)> status;
    // Asks the helper whether the display takes synthetic input and hands the answer to `done`
    // (none when it could not say); may answer later, on the window's thread.
    std::function<void(std::function<void(std::optional<bool>)> done)> input;
    // Carries out a part's button.
    std::function<bool(MacSystemPermission)> openSettings;

    // What `desktop` answers, with `helper` as the installed helper.
    static MacComputerStatus of(const macSystemPermission::Desktop& desktop, const std::optional<QString>& helper);
    // What this computer answers: the helper installed with the application, this session's bus
    // and display.
    static MacComputerStatus thisComputer();
};

class MacToolStatusCard : public QWidget {
    Q_OBJECT

public:
    explicit MacToolStatusCard(MacComputerStatus status, QWidget* parent = nullptr);

    // Reads whether the helper is usable again.
    void refresh();

    SettingCard* card() const { return card_; }
    // "Not installed", "Not usable here" or "Ready".
    QString headline() const;
    QString path() const;
    // The command to copy that the card shows; empty when it shows none.
    QString installCommand() const;
    // Why it is not usable, or what it is available for.
    QString explanation() const;

private:
    MacComputerStatus status_;
    std::optional<QString> tool_;
    SettingCard* card_ = nullptr;
    QLabel* mark_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* path_ = nullptr;
    SpacedLabel* explanation_ = nullptr;
    QLabel* installCommand_ = nullptr;
};

class MacPermissionStatusCard : public QWidget {
    Q_OBJECT

public:
    explicit MacPermissionStatusCard(MacComputerStatus status, QWidget* parent = nullptr);

    // Reads every state again.
    void refresh();

    SettingCard* card() const { return card_; }
    QString statusText(MacSystemPermission kind) const;
    // The sentence shown under a part that offers no button and is not ready; empty otherwise.
    QString adviceText(MacSystemPermission kind) const;
    // One per part, shown only where the part's state offers an action.
    QList<OfficeQuietButton*> openButtons() const { return openButtons_; }
    OfficeQuietButton* openButton(MacSystemPermission kind) const;
    OfficeQuietButton* refreshButton() const { return refresh_; }

    static QString title(MacSystemPermission kind);
    static QString description(MacSystemPermission kind);

Q_SIGNALS:
    // The states were read again, after a refresh or a button.
    void refreshed();

private:
    void showStatus(int index, const QString& text);

    MacComputerStatus status_;
    SettingCard* card_ = nullptr;
    QList<QLabel*> statuses_;
    QList<SpacedLabel*> advice_;
    QList<OfficeQuietButton*> openButtons_;
    OfficeQuietButton* refresh_ = nullptr;
    // Counts the reads so that a late answer of the helper does not overwrite a newer read.
    int generation_ = 0;
};

} // namespace lnh
