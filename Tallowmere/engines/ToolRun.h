#pragma once

// The skeleton that every run of an agent command-line tool shares, whatever its protocol: the
// read loop over the tool's line transport, the bounded tail of what the tool printed outside its
// protocol (for the failure texts), the start-up deadline, the emission of run events, the relay
// of the tool's approval requests and the clean-up that leaves nothing of the run behind. A
// protocol (ClaudeRun, CodexRun) supplies only what is its own: how the run starts, what a line of
// the tool means, and what the tool's exit means.

#include "engines/EngineRun.h"
#include "engines/LineTransport.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class BootTimer;

class ToolRun {
public:
    virtual ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // How much of what the tool printed outside its protocol is kept for the failure texts.
    static constexpr qsizetype outputTailCharacters = 3000;

    // Starts the protocol, then reads the tool's output until a line has finished the run or the
    // tool has exited; every ending runs cleanUp(). Fails with Cancelled once the owner's stop has
    // ended the run, with the deadline's failure when the deadline stopped the tool, and otherwise
    // with what the protocol throws or judges. The caller keeps the object alive until it returns.
    QCoro::Task<void> drive();

protected:
    // `tool` names the tool in the owner's messages ("Codex"); `provider` is the engine's label.
    ToolRun(std::shared_ptr<EngineRun> run, std::shared_ptr<LineTransport> transport, QString tool,
            QString provider);

    // ---- what a protocol supplies ----

    // The first messages to the tool, and the hooks installed on the run before them.
    virtual void start() = 0;
    // One line of the tool's output: true when it finished the run, successfully.
    virtual bool handleLine(const QString& text) = 0;
    // The tool has exited, and neither the owner's stop nor the deadline stopped it: returns when
    // the run succeeded, otherwise throws its failure.
    virtual void exited(qint32 status) = 0;
    // The failure when the tool's output ends without an exit status.
    virtual RunFailure endedWithoutExit() const = 0;
    // Whether the owner's stop ends the run at the tool's next output; when false the run reads on
    // until the tool ends, having been asked to stop through the run's interrupt hook.
    virtual bool endsAtStop() const { return true; }
    // Lets go of what only the protocol holds (its approvals, tasks, controls); part of cleanUp().
    virtual void release() {}

    // ---- what the skeleton offers ----

    // Reports an event of the run.
    void emitEvent(EngineEvent::Payload payload);
    // Writes one line to the tool. A tool that takes no more input cannot go on with the run: the
    // failure says that the tool closed the connection.
    void send(const QJsonObject& message);
    // Keeps the last outputTailCharacters of what the tool printed outside its protocol.
    void appendOutput(const QString& text);
    const QString& outputTail() const { return outputTail_; }

    // Stops the tool once `span` of boot time has passed, unless disarmed or armed again first;
    // `failure`, when given, is then the run's failure. On boot time, so that a tool still silent
    // when the computer wakes is not given the whole span again.
    void armDeadline(std::chrono::milliseconds span, std::optional<QString> failure);
    void disarmDeadline();

    // Puts the tool's own approval request to the owner. The owner's decision goes back to the tool
    // as `decision(accept)`; it accepts only while the run exists and has not been stopped. `key`
    // is the tool's request key when its requests can be repeated and settled by key.
    void raiseApproval(Approval approval, std::optional<QString> key, std::function<QJsonObject(bool accept)> decision);

    // Leaves nothing of the run behind: no deadline, nothing the protocol holds, no interrupt hook,
    // no running tool. Once; a protocol's destructor calls it too.
    void cleanUp();

    const std::shared_ptr<EngineRun> run_;
    const std::shared_ptr<LineTransport> transport_;
    const QString tool_;
    const QString provider_;

private:
    QCoro::Task<void> readEvents();
    // The end of the run once the owner's stop or the deadline has ended the tool; nothing otherwise.
    std::exception_ptr stopped() const;

    QString outputTail_;
    std::unique_ptr<BootTimer> deadline_;
    std::optional<QString> armedFailure_;    // the failure of the armed deadline
    std::optional<QString> deadlineFailure_; // set once the deadline has stopped the tool
    bool cleanedUp_ = false;
};

} // namespace lnh
