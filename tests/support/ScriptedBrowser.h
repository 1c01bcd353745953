#pragma once

// A browser that answers every link it is handed as the test says, through the reporting opener,
// and records the links; while it lives it is the one the office opens links with.

#include "base/Async.h"
#include "platform/LinkOpener.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace lnh::test {

class ScriptedBrowser {
public:
    // No browser took the link; `address` is the one-time address the owner could open by hand
    // (empty: none could be made).
    static platform::LinkOpening notOpened(const QUrl& address = {}) { return {platform::LinkRoad::notOpened, address}; }

    explicit ScriptedBrowser(platform::LinkOpening answer) : answer(std::move(answer))
    {
        platform::setReportingLinkOpener([this](QUrl url) { return open(std::move(url)); });
    }
    ~ScriptedBrowser() { platform::setLinkOpener({}); }
    ScriptedBrowser(const ScriptedBrowser&) = delete;
    ScriptedBrowser& operator=(const ScriptedBrowser&) = delete;

    // Answers the links handed over from now on only once the test lets them go.
    void hold() { gate_ = Completion<>(); }
    void release() { gate_->complete(); }

    platform::LinkOpening answer;
    QList<QUrl> links;

private:
    QCoro::Task<platform::LinkOpening> open(QUrl url)
    {
        links.append(url);
        if (gate_)
            co_await *gate_;
        co_return answer;
    }

    std::optional<Completion<>> gate_;
};

} // namespace lnh::test
