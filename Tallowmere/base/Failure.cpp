#include "base/Failure.h"

#include <mutex>
#include <vector>

namespace lnh {

namespace {

struct FailureTranslators {
    std::mutex mutex;
    std::vector<detail::FailureTranslator> list;
};

// Made on first use, so that a registration at static initialisation finds it whatever the order.
FailureTranslators& failureTranslators()
{
    static FailureTranslators translators;
    return translators;
}

} // namespace

void detail::addFailureTranslator(FailureTranslator translator)
{
    FailureTranslators& translators = failureTranslators();
    const std::lock_guard lock(translators.mutex);
    translators.list.push_back(std::move(translator));
}

std::optional<QString> exceptionMessage(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return std::nullopt;
    }
}

QString failureText(const std::exception_ptr& failure, const QString& fallback, OtherExceptions others)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& known) {
        return known.localizedDescription();
    } catch (...) {
    }
    std::vector<detail::FailureTranslator> translators;
    {
        FailureTranslators& registered = failureTranslators();
        const std::lock_guard lock(registered.mutex);
        translators = registered.list;
    }
    for (const detail::FailureTranslator& translator : translators) {
        std::optional<QString> text;
        if (translator(failure, text))
            return text.value_or(fallback);
    }
    if (others == OtherExceptions::message)
        return exceptionMessage(failure).value_or(fallback);
    return fallback;
}

} // namespace lnh
