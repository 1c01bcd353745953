#include "base/Cancellation.h"
#include "base/Failure.h"

#include "app/RuntimeHostControl.h"
#include "capture/VoiceTypes.h"
#include "director/StaffingPolicy.h"
#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "engines/FailureText.h"
#include "extensions/ExtensionRecords.h"
#include "lifecycle/LifecycleFailure.h"
#include "mac/MacTools.h"
#include "model/CloudAddress.h"
#include "model/JsonStream.h"
#include "model/PortfolioRecords.h"
#include "model/RunFailure.h"
#include "model/TessikRecords.h"
#include "tessik/TessikCookies.h"
#include "whatsapp/WhatsAppRecords.h"
#include "workspaces/GitRunner.h"
#include "workspaces/ProviderProjects.h"
#include "workspaces/ResultAssets.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace lnh::failure_test {

using namespace Qt::StringLiterals;

const QString fallback = u"The thing could not be done. Try again."_s;

// Each of the app's failures reads as its own sentence wherever it is shown, whether the caller
// shows other exceptions' messages or not: the sentence it carries, or the one it puts together.
TEST(Failure, EachFailureReadsAsItsOwnSentence)
{
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {"a run's", std::make_exception_ptr(RunFailure::blocked(u"Sign in to Codex."_s)), u"Sign in to Codex."_s},
        {"a cloud office's", std::make_exception_ptr(CloudOfficeFailure::invalid(u"Use your server's address."_s)),
         u"Use your server's address."_s},
        {"Tessik's own sentence", std::make_exception_ptr(TessikFailure::invalid(u"The task is gone."_s)),
         u"The task is gone."_s},
        {"Tessik's refusal", std::make_exception_ptr(TessikFailure::http(500)),
         u"Tessik rejected this request (HTTP 500). Check your access in Tessik. No permissions were changed."_s},
        {"Tessik's expired session", std::make_exception_ptr(TessikFailure::signedOut()),
         u"Your Tessik session has expired. Sign in again in this office\u2019s Connection settings."_s},
        {"Tessik's sign-in", std::make_exception_ptr(TessikAuthenticationFailure::invalid(u"Sign in again."_s)),
         u"Sign in again."_s},
        {"a missing reply",
         std::make_exception_ptr(APITransportError(QNetworkReply::TimeoutError, u"The request timed out."_s)),
         u"The request timed out."_s},
        {"an ACP tool's", std::make_exception_ptr(ACPFailure(-32000, u"The session is closed."_s)),
         u"The session is closed."_s},
        {"the computer tool's", std::make_exception_ptr(MacToolFailure(u"That app is protected."_s)),
         u"That app is protected."_s},
        {"WhatsApp's", std::make_exception_ptr(WhatsAppSetupError::unavailable(u"The client is missing."_s)),
         u"The client is missing."_s},
        {"the lifecycle's", std::make_exception_ptr(LifecycleFailure::invalid(u"The backup is damaged."_s)),
         u"The backup is damaged."_s},
        {"a staffing refusal",
         std::make_exception_ptr(StaffingFailure(u"Assign this to Engineering."_s, u"Dana is in Design"_s)),
         u"Assign this to Engineering."_s},
        {"an extension's", std::make_exception_ptr(ExtensionFailure::authentication(u"The service refused the key."_s)),
         u"The service refused the key."_s},
        {"a portfolio refusal", std::make_exception_ptr(PortfolioFailure::invalid(u"Name the project."_s)),
         u"Name the project."_s},
        {"a task workspace's", std::make_exception_ptr(ProjectWorkspaceFailure::nonGitProject()),
         u"This folder is not a Git repository. Use the original folder with serialized editing, or initialize Git "
         "before choosing isolated work."_s},
        {"a result file's",
         std::make_exception_ptr(ResultAssetFailure(u"The file is too large."_s, std::make_error_code(std::errc::file_too_large))),
         u"The file is too large."_s},
        {"a folder grant's", std::make_exception_ptr(ProviderProjectFailure(u"That folder holds accounts."_s)),
         u"That folder holds accounts."_s},
        {"the microphone's", std::make_exception_ptr(VoiceCaptureFailure(u"No microphone is connected."_s)),
         u"No microphone is connected."_s},
        {"the runtime host's", std::make_exception_ptr(RuntimeHostFailure(RuntimeHostError::unavailable)),
         u"The office runtime did not respond. Existing work was not restarted."_s},
        {"the runtime host's unreadable reply",
         std::make_exception_ptr(RuntimeHostFailure(json::DecodeError(u"expected an object"_s, u"snapshot"_s))),
         u"snapshot: expected an object"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText(c.failure, fallback), c.text);
        EXPECT_EQ(failureText(c.failure, fallback, OtherExceptions::message), c.text);
        EXPECT_EQ(engines::failureText(c.failure, fallback), c.text);
    }
}

// What is no failure of the app reads as the caller's fallback, or, where the caller shows them,
// as the message a standard exception carries; an error the platform reported reads as the
// sentence its thrower gave, which the agent tools' layer registers.
TEST(Failure, OtherExceptionsReadAsTheCallerChooses)
{
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString text;
        QString withMessages;
    } cases[] = {
        {"a standard exception", std::make_exception_ptr(std::runtime_error("The reply was not valid.")), fallback,
         u"The reply was not valid."_s},
        {"an undecodable reply", std::make_exception_ptr(json::DecodeError(u"expected a string"_s, u"name"_s)), fallback,
         u"name: expected a string"_s},
        {"a cancellation", std::make_exception_ptr(Cancelled()), fallback, u"The work was cancelled."_s},
        {"the platform's error after our sentence",
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::permission_denied),
                                                   "Could not create the account folder /x.")),
         u"Could not create the account folder /x."_s, u"Could not create the account folder /x."_s},
        {"the platform's error alone", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::broken_pipe))),
         fallback, fallback},
        {"something that is no exception", std::make_exception_ptr(42), fallback, fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText(c.failure, fallback), c.text);
        EXPECT_EQ(failureText(c.failure, fallback, OtherExceptions::message), c.withMessages);
    }
}

// A failure type of another library, which cannot derive from Failure.
struct GatewayStatus {
    int code = 0;
};

// A layer above registers the wording of its type once, and every caller reads it; where the
// translator has no words, the caller's fallback serves.
TEST(Failure, ARegisteredTranslatorWordsItsTypeForEveryCaller)
{
    static const bool registered = [] {
        registerFailureText<GatewayStatus>([](const GatewayStatus& status) -> std::optional<QString> {
            if (status.code == 0)
                return std::nullopt;
            return u"The gateway answered with status %1."_s.arg(status.code);
        });
        return true;
    }();
    ASSERT_TRUE(registered);

    const std::exception_ptr answered = std::make_exception_ptr(GatewayStatus{502});
    EXPECT_EQ(failureText(answered, fallback), u"The gateway answered with status 502."_s);
    EXPECT_EQ(engines::failureText(answered, fallback), u"The gateway answered with status 502."_s);
    EXPECT_EQ(failureText(std::make_exception_ptr(GatewayStatus{0}), fallback, OtherExceptions::message), fallback);
    // The translator is asked only about its own type.
    EXPECT_EQ(failureText(std::make_exception_ptr(RunFailure::execution(u"The run failed."_s)), fallback),
              u"The run failed."_s);
    EXPECT_EQ(failureText(std::make_exception_ptr(7), fallback), fallback);
}

} // namespace lnh::failure_test
