#pragma once

// The Antigravity command-line agent keeps its application data in a folder of its own only from
// release 1.5.3 on; the account set-up and the tool's installer both ask this rule of a version.

#include <QString>

namespace lnh {

struct AntigravityCLIInstaller {
    AntigravityCLIInstaller() = delete;

    struct Manifest {
        Manifest() = delete;

        // Whether `version` is exactly three dot-separated base-10 integers that are not below
        // 1.5.3, compared in order by value. "1.5.3-beta", "v1.5.3", "1..5.3", "1.5.3.1" and
        // "1.5" do not qualify: a version in another form is never taken for a newer one.
        static bool supportsProfileDirectories(const QString& version);
    };
};

} // namespace lnh
