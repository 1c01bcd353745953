#pragma once

// What the agent has produced for a task so far: a header ("Response" once the task is done,
// "Progress" before) with a Copy button while there is an answer, above the answer rendered from
// its markdown, or, while there is none, a card that says what the task waits for with its latest
// activity line. The body follows the task: the card becomes the answer as soon as text arrives.
//
// Copy puts the whole answer on the clipboard and says "Copied" for two seconds after each click,
// counted on a BootTimer, so tests fire the reset by hand.

#include "model/Job.h"
#include "model/ResultAttachment.h"
#include "platform/BootTimer.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <list>
#include <memory>

class QLabel;

namespace lnh {

class JobMarkdownView;
class OfficeQuietButton;
class OfficeStore;

class JobResponseSection : public QWidget {
    Q_OBJECT

public:
    JobResponseSection(OfficeStore& store, const Job& job, QWidget* parent = nullptr);
    ~JobResponseSection() override;

    // Shows the task and the store as they are now.
    void refresh(const Job& job);

    // The card's line while there is no answer.
    static QString emptyResponseTitle(JobStatus status, const QString& agentName, bool waitingForAnswer);

    // Puts the answer on the clipboard and shows "Copied" until two seconds after this click.
    void copy();
    bool copied() const { return copied_; }
    static constexpr std::chrono::milliseconds copiedFor{2000};

    OfficeQuietButton* copyButton() const { return copy_; }
    JobMarkdownView* answer() const { return answer_; }

Q_SIGNALS:
    // The answer links to a local file that the owner wants to see.
    void previewRequested(const lnh::ResultAttachment& attachment);

private:
    class StatusCard;

    void setCopied(bool copied);

    QPointer<OfficeStore> store_;
    Job job_;
    bool copied_ = false;
    // One reset per click, each ending the feedback two seconds after its own click.
    struct CopiedReset {
        std::unique_ptr<BootTimer> timer;
        bool done = false;
    };
    std::list<CopiedReset> resets_;

    QLabel* title_ = nullptr;
    OfficeQuietButton* copy_ = nullptr;
    JobMarkdownView* answer_ = nullptr;
    StatusCard* card_ = nullptr;
};

} // namespace lnh
