#pragma once

// One task as one exchange of an agent's conversation: what was asked, what the agent answered,
// an open question, the task's status with its latest activity and, on request, the task's
// timeline. An agent's desk page lists its tasks as these rows, one per task, and updates each in
// place while the task changes, so what the owner expanded stays expanded.

#include "model/EngineTypes.h"
#include "model/Job.h"
#include "model/OfficeState.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class JobMarkdownView;
class JobQuestionCard;
class JobRunTimeline;
class OfficeStore;
class WorkroomAttachments;
class OfficeQuietButton;
class OfficeSymbolButton;
struct ResultAttachment;

namespace workroom {

// Instructions longer than this many characters are folded away behind the task's title.
constexpr qsizetype inlinePromptLimit = 600;

// Instructions that the office wrote for the agent (a routed task, a child of another task, a
// report round) or that are too long to show inline; the row folds them behind the title.
bool isInternalPrompt(const Job& job);
// The document's activity entries of the task, oldest first.
QList<OfficeActivity> jobEvents(const OfficeStore& store, const QUuid& jobID);

} // namespace workroom

class JobConversationRow : public QWidget {
    Q_OBJECT

public:
    explicit JobConversationRow(OfficeStore& store, QWidget* parent = nullptr);

    // Shows the task with the agent's colour; `open` is called with the task when the owner clicks
    // its status. The expanded instructions and the shown timeline stay as they were.
    void setInputs(const Job& job, const QColor& color, std::function<void(const Job&)> open);

    const Job& job() const { return job_; }
    // Both start off and change only by the owner's clicks.
    bool showInstructions() const { return showInstructions_; }
    bool showTimeline() const { return showTimeline_; }
    // The task's question card, made once the task first asks something and kept from then on
    // (with what the owner typed); it shows only while the task asks. Null until then.
    JobQuestionCard* questionCard() const { return question_; }
    // The task's timeline while it is shown, else null.
    JobRunTimeline* timeline() const { return timeline_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the row shows of the store besides its task: the owner's name, the recipient's name, the
    // task's feed entries, the live questions its card shows and whether a run writes its answer.
    struct StoreContext {
        QString owner;
        QString recipient;
        QList<OfficeActivity> events;
        QList<AgentInputRequest> requests;
        bool live = false;
        bool operator==(const StoreContext&) const = default;
    };
    StoreContext storeContext() const;
    void refresh();
    void showTime();
    void toggleInstructions();
    void toggleTimeline();
    void preview(const ResultAttachment& file);

    QPointer<OfficeStore> store_;
    Job job_;
    QColor color_;
    std::optional<StoreContext> shownContext_;
    std::function<void(const Job&)> open_;
    bool showInstructions_ = false;
    bool showTimeline_ = false;

    QWidget* bubble_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* prompt_ = nullptr;
    QWidget* disclosure_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* fullPrompt_ = nullptr;
    WorkroomAttachments* attachments_ = nullptr;
    QWidget* answer_ = nullptr;
    QLabel* answerName_ = nullptr;
    JobMarkdownView* answerText_ = nullptr;
    JobQuestionCard* question_ = nullptr;
    OfficeQuietButton* status_ = nullptr;
    QLabel* activity_ = nullptr;
    OfficeSymbolButton* timelineToggle_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    JobRunTimeline* timeline_ = nullptr;
};

} // namespace lnh
