#pragma once

// The "Morning wake" card of the General settings: the owner picks a daily wake time for this
// computer, sees whether the wake helper is set up, and schedules, changes or turns off the wake.
// The card keeps only the unsaved wake time; everything else it shows is read from the store's
// morning wake controller and the wake helper client, and every change goes through them. A
// button starts its operation and returns; the busy flags of both owners disable what must not
// run twice.

#include "automations/WakeHelperClient.h"
#include "model/Date.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace lnh {

class Divider;
class MorningWakeController;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SettingCard;
class SpacedLabel;

class MorningWakeSettings : public QWidget {
    Q_OBJECT

public:
    // The wake time the card starts with while nothing is scheduled: 08:25 every day.
    static const WakePlan defaultDraft;

    // Without `client`, the application's one wake helper client.
    explicit MorningWakeSettings(OfficeStore& store, QWidget* parent = nullptr, WakeHelperClient* client = nullptr);
    ~MorningWakeSettings() override;

    // The title of the helper's main button for a registration, or none when it needs no step.
    static std::optional<QString> helperActionTitle(WakeRegistration registration, bool needsUpdate);

    const WakePlan& draft() const { return draft_; }
    MorningWakeController& controller() const;
    WakeHelperClient& client() const { return *client_; }

    // The system's repeating schedule is exactly the plan this application installed.
    bool confirmed() const;
    // A schedule change can be sent now.
    bool changeable() const;
    // Why the wake time cannot be changed now, in the owner's words; empty while it can.
    QString changeRefusal() const;

    SettingCard* card() const { return card_; }

    // The clock of the next-wake line; the system's by default.
    void setClock(std::function<QDateTime()> now);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Builds the card from top to bottom, one step per part.
    void build();
    void buildSummary(QVBoxLayout* column, QWidget* content);
    void buildHelper(QVBoxLayout* column, QWidget* content);
    void buildSetupCommands(QVBoxLayout* column, QWidget* helper);
    void buildPickers(QVBoxLayout* column, QWidget* content);
    void buildCoverage(QVBoxLayout* column, QWidget* content);
    void buildScheduleActions(QVBoxLayout* column, QWidget* content);
    void buildOutcome(QVBoxLayout* column, QWidget* content);
    void buildLimits(QVBoxLayout* column, QWidget* content);
    void refresh();
    void setDraft(const WakePlan& plan);
    void appear();
    bool scheduleEnabled() const;
    QString nextWakeText() const;

    OfficeStore& store_;
    QPointer<MorningWakeController> controller_;
    QPointer<WakeHelperClient> client_;
    std::function<QDateTime()> now_ = [] { return Date::now().toDateTime().toLocalTime(); };
    WakePlan draft_ = defaultDraft;
    // Moves on whenever the card leaves the screen, which ends the appearance task it started.
    quint64 appearance_ = 0;

    SettingCard* card_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* nextWake_ = nullptr;
    QLabel* zone_ = nullptr;
    QWidget* busy_ = nullptr;

    QLabel* helperSymbol_ = nullptr;
    QLabel* helperTitle_ = nullptr;
    SpacedLabel* helperExplanation_ = nullptr;
    QWidget* setupCommands_ = nullptr;
    QLabel* commandLines_ = nullptr;
    QLabel* installNote_ = nullptr;
    QWidget* helperButtons_ = nullptr;
    OfficePrimaryButton* helperAction_ = nullptr;
    OfficeQuietButton* checkHelper_ = nullptr;
    QToolButton* moreActions_ = nullptr;
    QWidget* helperBusy_ = nullptr;
    QWidget* helperIssueRow_ = nullptr;
    QLabel* helperIssue_ = nullptr;

    QWidget* pickers_ = nullptr;
    OfficeSelect* days_ = nullptr;
    OfficeSelect* hour_ = nullptr;
    OfficeSelect* minute_ = nullptr;
    QWidget* preferencesHint_ = nullptr;

    OfficePrimaryButton* schedule_ = nullptr;
    OfficeQuietButton* checkSchedule_ = nullptr;
    OfficeQuietButton* turnOff_ = nullptr;
    QWidget* issueRow_ = nullptr;
    QLabel* issue_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* conflict_ = nullptr;
    QLabel* conflictLines_ = nullptr;
};

} // namespace lnh
