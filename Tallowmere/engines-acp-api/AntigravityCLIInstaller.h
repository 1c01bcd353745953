#pragma once

// The Antigravity command-line agent keeps its application data in a folder of its own only from
// release 1.5.3 on; the account set-up and the tool's installer both ask this rule of a version.
//
// The installer itself refuses: the publisher offers its release manifest and signs its releases
// only for another platform, so nothing on this one can prove that a download is the publisher's,
// and an unproven download must never run. An `agy` that the owner installs still runs.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace lnh {

struct AntigravityCLIInstaller {
    AntigravityCLIInstaller() = delete;

    // Would install the current release as `agy` in the `bin` folder of `toolsFolder`, reporting
    // its steps to `progress`, and yield its version. Fails at once with RunFailure (execution),
    // before any network request or change on disk, because no release can be verified here.
    static QCoro::Task<QString> install(QString toolsFolder, std::function<void(const QString&)> progress);

    struct Manifest {
        Manifest() = delete;

        // Whether `version` is exactly three dot-separated base-10 integers that are not below
        // 1.5.3, compared in order by value. "1.5.3-beta", "v1.5.3", "1..5.3", "1.5.3.1" and
        // "1.5" do not qualify: a version in another form is never taken for a newer one.
        static bool supportsProfileDirectories(const QString& version);
    };
};

} // namespace lnh
