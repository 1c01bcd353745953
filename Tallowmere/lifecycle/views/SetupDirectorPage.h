#pragma once

// The setup's director page: the managing director's personal name, the connected account they
// work with, their fixed model and reasoning effort (with the account's recommendation) and,
// folded away, the leadership brief, hiring, the workers' permissions and the office's limits.
// Every control writes the shared draft at once; whether the owner may go on is the setup frame's
// decision.

#include "model/Access.h"

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace lnh {

class AgentGlyph;
class AgentModelPicker;
class AgentReasoningPicker;
class CompanySetupDraftModel;
class MessageComposerField;
class OfficeSelect;
class OfficeStore;
class SetupDisclosure;
class SpacedLabel;
struct CompanySetupDraft;

// A whole number between two bounds, shown in its label and stepped by one with the buttons beside
// it; a button does nothing at its bound.
class SetupStepper : public QWidget {
    Q_OBJECT

public:
    SetupStepper(const QString& caption, int minimum, int maximum, QWidget* parent = nullptr);

    void setValue(int value);
    int value() const { return value_; }
    QLabel* label() const { return label_; }
    QAbstractButton* decreaseButton() const { return decrease_; }
    QAbstractButton* increaseButton() const { return increase_; }

Q_SIGNALS:
    // The owner stepped the value.
    void stepped(int value);

private:
    void step(int by);
    void refresh();

    QString caption_;
    int minimum_;
    int maximum_;
    int value_;
    QLabel* label_;
    QAbstractButton* decrease_;
    QAbstractButton* increase_;
};

class SetupDirectorPage : public QWidget {
    Q_OBJECT

public:
    // `clearIssue` empties the setup's message line; the writes the owner makes by typing, switching,
    // stepping, choosing an account or a model call it. The leadership group starts folded and keeps
    // its state while the page lives.
    SetupDirectorPage(OfficeStore& store, CompanySetupDraftModel& draft, std::function<void()> clearIssue,
                      QWidget* parent = nullptr);

    // The effort the effort picker shows: the draft's own, even an empty one; else the preferred
    // effort of the model the director will use, when the catalogue lists it; else the model's
    // default (empty).
    static QString shownEffort(const OfficeStore& store, const CompanySetupDraft& draft);
    // The line under the capacity stepper.
    static QString workerNote(qint64 workers);

    AgentGlyph* figure() const { return figure_; }
    QLineEdit* nameField() const { return nameField_; }
    OfficeSelect* accountSelect() const { return accountSelect_; }
    AgentModelPicker* modelPicker() const { return modelPicker_; }
    AgentReasoningPicker* effortPicker() const { return effortPicker_; }
    // The recommendation card, shown only while the account has a recommendation.
    QWidget* recommendationCard() const { return recommendationCard_; }
    QLabel* recommendationTitle() const { return recommendationTitle_; }
    // Offered only while the draft names a model or an effort of its own.
    QAbstractButton* useRecommendedButton() const { return useRecommended_; }
    SetupDisclosure* leadershipSection() const { return leadershipSection_; }
    MessageComposerField* briefField() const { return briefField_; }
    QCheckBox* hiringSwitch() const { return hiringSwitch_; }
    QAbstractButton* accessCard(Access access) const;
    SetupStepper* roundsStepper() const { return roundsStepper_; }
    SetupStepper* workersStepper() const { return workersStepper_; }
    SpacedLabel* workerNoteLabel() const { return workerNote_; }

private:
    // The build steps of the constructor, in the order the page shows their parts.
    void buildNameRow(QVBoxLayout* column);
    void buildAccountField(QVBoxLayout* column);
    void buildModelField(QVBoxLayout* column);
    QWidget* buildRecommendationCard();
    void buildLeadershipSection(QVBoxLayout* column);
    void buildBriefField(QVBoxLayout* rules);
    void buildHiringSwitch(QVBoxLayout* rules);
    void buildPermissions(QVBoxLayout* rules);
    void buildLimits(QVBoxLayout* rules);

    void refresh();
    void chooseAccount(const QString& accountID);
    void chooseModel(const QString& model);

    OfficeStore& store_;
    CompanySetupDraftModel& draft_;
    std::function<void()> clearIssue_;

    AgentGlyph* figure_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    OfficeSelect* accountSelect_ = nullptr;
    AgentModelPicker* modelPicker_ = nullptr;
    QWidget* recommendationCard_ = nullptr;
    QLabel* recommendationTitle_ = nullptr;
    SpacedLabel* recommendationDetail_ = nullptr;
    QAbstractButton* useRecommended_ = nullptr;
    AgentReasoningPicker* effortPicker_ = nullptr;
    SetupDisclosure* leadershipSection_ = nullptr;
    MessageComposerField* briefField_ = nullptr;
    QCheckBox* hiringSwitch_ = nullptr;
    QAbstractButton* reviewCard_ = nullptr;
    QAbstractButton* editCard_ = nullptr;
    SetupStepper* roundsStepper_ = nullptr;
    SetupStepper* workersStepper_ = nullptr;
    SpacedLabel* workerNote_ = nullptr;
};

} // namespace lnh
