#pragma once

// The sentences the owner reads when the platform refuses something an agent tool needs: a child
// that cannot be started, a line the tool no longer takes, or any other error the platform reported.
// Each says what failed and what to do; the platform's own description goes only to the log, since
// "No such file or directory" or "Broken pipe" tells the owner neither.

#include <QString>

#include <exception>
#include <system_error>

namespace lnh::engines {

// Why `executable` (known to the owner as `tool`) could not be started in `folder`, as one sentence
// with the remedy. Logs the platform's error.
QString startFailureText(const QString& tool, const QString& executable, const QString& folder,
                         const std::error_code& error);

// Why a line could not be written to `tool`: it has gone (or its input is closed), or it stopped
// reading. Logs the platform's error.
QString unreachableText(const QString& tool, const std::error_code& error);

// The sentence for any failure, whoever threw it: a Failure's own sentence; for an error the
// platform reported, the sentence its thrower gave (without the platform's text) or else
// `fallback`, as every caller of `lnh::failureText` reads it; for any other exception its message;
// `fallback` for anything else. Logs the platform's error.
QString failureText(const std::exception_ptr& failure, const QString& fallback);

// An error the platform reported about a file or folder, as the owner reads it: "<what> “<path>”:
// <the reason in plain words>." (it cannot be found, permission was denied, the disk is full), or
// "<what> “<path>”. Try again." when the reason has no plain words. Never the platform's own
// description, which only the log may carry.
QString fileFailureText(const QString& what, const QString& path, const std::error_code& error);
// The plain words for the commonest file errors ("permission was denied", "the disk is full"), or
// an empty text for any other error.
QString plainFileReason(const std::error_code& error);


} // namespace lnh::engines
