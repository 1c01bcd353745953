#pragma once

// The card in which the owner answers, or dismisses, a question an agent put about one task. A
// live question (the running agent waits on it) is answered into the run, which goes on; a
// question stored on the task is answered by a queued continuation or dismissed after a
// confirmation. A live question wins over a stored one. The card hides itself while its task
// asks nothing, so a caller may place it unconditionally.
//
// The caller hands it the task on every update; the card reads the current task, its live
// question and the desks from the store then, and keeps what the owner typed.

#include "model/EngineTypes.h"

#include "model/Job.h"
#include "viewblocks/kit/TextLabel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMessageBox;

namespace lnh {

class MessageComposerField;
class OfficeFieldSurface;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;

class JobQuestionCard : public QWidget {
    Q_OBJECT

public:
    explicit JobQuestionCard(OfficeStore& store, QWidget* parent = nullptr);

    // The task whose question is shown, as the caller has it. Another task starts the card afresh.
    void setJob(const Job& job);
    // Shows the store as it is now; the typed answer, the issue and an open confirmation stay.
    void refresh();

    // Answers with `text`: nothing happens unless the question can be answered now and the text
    // is neither blank nor longer than the limit. On success the field empties; a failure shows
    // as the issue and the typed answer stays.
    void send(const QString& text);
    // Asks whether to dismiss the stored question; only its confirmation dismisses it.
    void confirmDismissal();

    // View state.
    const QString& answer() const { return answer_; }
    const std::optional<QString>& issue() const { return issue_; }
    bool dismissConfirmation() const;

    // What the card shows, read from the store now.
    std::optional<AgentInputRequest> liveRequest() const;
    // The task as the store holds it, or as the caller gave it once the store no longer has it.
    const Job& currentJob() const;
    QString question() const;
    QList<QString> options() const;
    // A live question can always be answered; a stored one only while its task does not work.
    bool canAnswer() const;
    bool canSendAnswer() const;
    // Whether there is a question to show at all.
    bool showsQuestion() const;
    // The same for a task that has no card yet: whether one made for it would show.
    static bool asks(const OfficeStore& store, const Job& job);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class ChoiceGrid;

    void edited(const QString& text);
    void dismiss();
    void closeConfirmation();

    QPointer<OfficeStore> store_;
    Job job_;
    QString answer_;
    std::optional<QString> issue_;
    bool sending_ = false; // an answer is on its way
    QPointer<QMessageBox> confirmation_;
    // The live question shown last, to notice when another one takes its place.
    std::optional<QUuid> shownRequest_;
    bool evaluated_ = false;

    QLabel* headingSymbol_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* question_ = nullptr;
    QLabel* detail_ = nullptr;
    ChoiceGrid* choices_ = nullptr;
    OfficeFieldSurface* fieldSurface_ = nullptr;
    MessageComposerField* field_ = nullptr;
    QWidget* issueRow_ = nullptr;
    QLabel* issueSymbol_ = nullptr;
    QLabel* issueText_ = nullptr;
    OfficeQuietButton* dismiss_ = nullptr;
    QWidget* continues_ = nullptr;
    QLabel* continuesSymbol_ = nullptr;
    OfficePrimaryButton* send_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace lnh
