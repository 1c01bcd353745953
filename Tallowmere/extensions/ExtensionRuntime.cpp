#include "extensions/ExtensionRuntime.h"

namespace lnh::extensions {

namespace {

const QString notYet = QStringLiteral("MCP servers and API connections cannot run in this version of Lanternhall yet.");

class UnavailableRuntime final : public ExtensionRuntime {
public:
    void stop(const QString&) override {}

    QCoro::Task<ExtensionExpected<QList<ExtensionTool>>> test(ManagedExtension, QString, CancellationToken) override
    {
        co_return std::unexpected(ExtensionFailure::unavailable(notYet));
    }
    QCoro::Task<ExtensionExpected<QMap<QString, QString>>> signIn(ManagedExtension, platform::SignInPageShown) override
    {
        co_return std::unexpected(ExtensionFailure::unavailable(notYet));
    }
    QCoro::Task<ExtensionExpected<QJsonObject>> call(ManagedExtension, QString, QJsonObject, QString,
                                                     CancellationToken) override
    {
        co_return std::unexpected(ExtensionFailure::unavailable(notYet));
    }
    QCoro::Task<ExtensionExpected<QJsonObject>> request(ManagedExtension, QString, QString, std::optional<QJsonObject>,
                                                        QString, CancellationToken) override
    {
        co_return std::unexpected(ExtensionFailure::unavailable(notYet));
    }
};

} // namespace

std::shared_ptr<ExtensionRuntime> unavailableRuntime()
{
    return std::make_shared<UnavailableRuntime>();
}

} // namespace lnh::extensions
