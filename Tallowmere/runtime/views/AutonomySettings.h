#pragma once

// The settings page's section on how freely the managing director of a local office works: the
// run protection card, whether it may hire, how long one provider run may take, how many follow-up
// rounds and parallel read-only tasks it may use, how much of each account's allowance is used,
// and the archived team members it can bring back. Every control reads the document on each change
// of the store and writes through the store's operations at once; nothing is kept here.

#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeSelectOption.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QVBoxLayout;

namespace lnh {

class GuardrailSettingsView;
class OfficeSelect;
class OfficeStore;
class SettingCard;
class SettingsPageContext;
class SetupStepper;

class AutonomySettings : public QWidget {
    Q_OBJECT

public:
    // What the section shows while a limit is not stored.
    static constexpr int defaultRounds = 3;
    static constexpr int defaultWorkers = 3;

    AutonomySettings(SettingsPageContext& context, QWidget* parent = nullptr);
    // The section of a remote office, whose autonomy and budgets are set on its own instance.
    static QWidget* remoteOffice(SettingsPageContext& context, QWidget* parent);

    // "No time limit", then the fixed minute choices.
    static QList<OfficeSelectOption> runTimeOptions();
    // The usage line of an account: its fullest reported window, else the limit text the store
    // holds for it, else that nothing was reported.
    static QString usageText(const OfficeStore& store, const QString& accountID);

    GuardrailSettingsView* guardrails() const { return guardrails_; }
    QCheckBox* hiringSwitch() const { return hiring_; }
    OfficeSelect* runTimeSelect() const { return runTime_; }
    SetupStepper* roundsStepper() const { return rounds_; }
    SetupStepper* workersStepper() const { return workers_; }
    // Present only while the office has archived agents.
    SettingCard* archivedCard() const { return archivedCard_; }

private:
    void buildHiring(QVBoxLayout* column);
    void buildRunTime(QVBoxLayout* column);
    void buildTaskLimits(QVBoxLayout* column);
    void buildUsage(QVBoxLayout* column);
    void buildArchived(QVBoxLayout* column);
    // Shows the document as stored now.
    void refresh();
    void refreshUsage();
    void refreshArchived();
    void storeLimits(int rounds, int workers);

    SettingsPageContext& context_;
    OfficeStore& store_;

    GuardrailSettingsView* guardrails_ = nullptr;
    QCheckBox* hiring_ = nullptr;
    OfficeSelect* runTime_ = nullptr;
    SetupStepper* rounds_ = nullptr;
    SetupStepper* workers_ = nullptr;
    QVBoxLayout* usageRows_ = nullptr;
    QList<QPair<QString, QString>> shownUsage_;
    SettingCard* archivedCard_ = nullptr;
    QVBoxLayout* archivedRows_ = nullptr;
    std::unique_ptr<KeyedWidgets> archived_;
};

} // namespace lnh
