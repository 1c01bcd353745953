#include "cloud/views/CloudAction.h"

#include "cloud/CloudOfficeCenter.h"

namespace lnh {

QCoro::Task<void> runCloudAction(QPointer<QObject> view, CloudAction action,
                                 std::function<void(std::optional<QString>)> finished)
{
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (...) {
        failure = CloudOfficeCenter::describe(std::current_exception());
    }
    if (!view)
        co_return;
    finished(std::move(failure));
}

} // namespace lnh
