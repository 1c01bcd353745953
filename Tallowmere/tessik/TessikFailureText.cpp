#include "tessik/TessikFailureText.h"

#include "base/Cancellation.h"
#include "model/CloudAddress.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "model/RunFailure.h"
#include "tessik/TessikAPI.h"
#include "tessik/TessikCookies.h"

namespace lnh::tessik {

std::optional<QString> failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TessikFailure& failure) {
        return failure.errorDescription();
    } catch (const TessikAuthenticationFailure& failure) {
        return failure.localizedDescription();
    } catch (const CloudOfficeFailure& failure) {
        // The saved server address is refused before anything is sent.
        return failure.localizedDescription();
    } catch (const APITransportError& failure) {
        return failure.localizedDescription();
    } catch (const RunFailure& failure) {
        return failure.localizedDescription();
    } catch (...) {
        return std::nullopt;
    }
}

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace lnh::tessik
