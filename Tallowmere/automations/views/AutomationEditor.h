#pragma once

// The sheet in which the owner creates one timed automation or changes one. It shapes the owner's
// input into a record, names the first problem while the owner types, and hands a valid record to
// the save function it was given; it never writes the store itself. The timing input (kind, hour,
// minute, weekday, interval and start) is kept apart from the record and turned into a timing only
// when needed, so that switching the kind back and forth loses nothing.

#include "model/Date.h"
#include "model/Desk.h"
#include "model/WorkRecords.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <expected>
#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimeZone;
class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSegmentedControl;
class OfficeSelect;
class OfficeSymbolButton;

// Stores the automation; the outcome comes once it is written.
using AutomationSave = std::function<QCoro::Task<std::expected<void, AutomationFailure>>(const OfficeAutomation&)>;

class AutomationEditor : public QDialog {
    Q_OBJECT

public:
    // `agents` are offered under "Send to" in the order given; `close` hears the close button,
    // "Cancel", Escape and a successful save, and leaves the dismissal to the opener.
    AutomationEditor(const OfficeAutomation& original, const QList<Desk>& agents, bool isNew, AutomationSave save,
                     std::function<void()> close, QWidget* parent = nullptr);

    // The record that would be saved now: the draft with its timing rebuilt from the timing input,
    // the start cut back to its whole minute.
    OfficeAutomation preparedDraft() const;
    // The first problem of the current input, if any.
    std::optional<QString> validationIssue() const;
    // Validates the prepared draft and hands it to the save function; closes on success, else
    // keeps the refusal in view.
    void commit();

    const OfficeAutomation& draft() const { return draft_; }
    AutomationTiming::Kind kind() const { return kind_; }
    Date start() const { return start_; }
    const std::optional<QString>& issue() const { return issue_; }
    // The zone the date pickers show and edit in: the draft's when it names a valid zone, else the
    // system's.
    QTimeZone pickerZone() const;

    QLabel* heading() const { return heading_; }
    OfficeSymbolButton* closeButton() const { return closeButton_; }
    QLineEdit* nameField() const { return name_; }
    OfficeSelect* agentSelect() const { return agent_; }
    QPlainTextEdit* assignmentField() const { return assignment_; }
    OfficeSegmentedControl* kindControl() const { return kindControl_; }
    QDateTimeEdit* onceField() const { return once_; }
    QLineEdit* minutesField() const { return minutes_; }
    QDateTimeEdit* firstRunField() const { return firstRun_; }
    OfficeSelect* weekdaySelect() const { return weekdaySelect_; }
    // The hour and minute of the timing shown now (daily or weekly).
    OfficeSelect* hourSelect() const;
    OfficeSelect* minuteSelect() const;
    QLineEdit* zoneField() const { return zone_; }
    QAbstractButton* missedRunChoice(AutomationMissedRunPolicy policy) const;
    QCheckBox* enableSwitch() const { return enable_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* messageSymbol() const { return messageSymbol_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    OfficePrimaryButton* primaryButton() const { return primary_; }

public Q_SLOTS:
    // Escape asks the opener to close, as "Cancel" does.
    void reject() override;

private:
    struct TimeOfDay {
        OfficeSelect* hour;
        OfficeSelect* minute;
    };

    // The steps of the constructor, in order: the timing input taken from the original, then the
    // sheet from top to bottom, then the inputs wired to the view state.
    void loadTimingInput();
    void buildHeader(QVBoxLayout* sheet, const QString& title);
    void buildForm(QVBoxLayout* sheet);
    QWidget* nameInput(QWidget* form);
    QWidget* sendToInput(QWidget* form);
    QWidget* assignmentInput(QWidget* form);
    QWidget* whenInput(QWidget* form);
    QWidget* missedRunInput(QWidget* form);
    void buildFooter(QVBoxLayout* sheet);
    void connectInputs();

    QWidget* field(const QString& title, QWidget* content);
    QWidget* timingControls();
    QWidget* timeOfDayRow(QWidget* leading, TimeOfDay& controls);
    QDateTimeEdit* datePicker(const QString& name);
    QAbstractButton* missedRunRow(AutomationMissedRunPolicy policy, const QString& title, const QString& detail);
    void setStart(const QDateTime& wallTime);
    // Shows the view state in every control, and the footer's message and button.
    void refresh();
    void refreshFooter();

    OfficeAutomation original_;
    QList<Desk> agents_;
    bool isNew_;
    AutomationSave save_;
    std::function<void()> close_;

    OfficeAutomation draft_;
    AutomationTiming::Kind kind_;
    qint64 hour_ = 9;
    qint64 minute_ = 0;
    qint64 weekday_ = 2;
    qint64 intervalMinutes_ = 60;
    Date start_;
    std::optional<QString> issue_;
    bool saving_ = false; // until the save asked for has ended

    QLabel* heading_ = nullptr;
    OfficeSymbolButton* closeButton_ = nullptr;
    QLineEdit* name_ = nullptr;
    OfficeSelect* agent_ = nullptr;
    QPlainTextEdit* assignment_ = nullptr;
    OfficeSegmentedControl* kindControl_ = nullptr;
    QWidget* timing_ = nullptr;
    QDateTimeEdit* once_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QDateTimeEdit* firstRun_ = nullptr;
    OfficeSelect* weekdaySelect_ = nullptr;
    TimeOfDay daily_{};
    TimeOfDay weekly_{};
    QLineEdit* zone_ = nullptr;
    QAbstractButton* skipChoice_ = nullptr;
    QAbstractButton* runOnceChoice_ = nullptr;
    QCheckBox* enable_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QLabel* messageSymbol_ = nullptr;
    QLabel* message_ = nullptr;
    OfficeQuietButton* cancel_ = nullptr;
    OfficePrimaryButton* primary_ = nullptr;
};

} // namespace lnh
