#include "mac/MacToolSession.h"

#include "tools/ManagedTools.h"

namespace lnh {

MacToolSession::MacToolSession(std::shared_ptr<QString> folder, ContextProvider context, Authorizer authorize,
                               Auditor audit)
    : folder_(std::move(folder))
    , context_(std::move(context))
    , authorize_(std::move(authorize))
    , audit_(std::move(audit))
{
}

const QString& MacToolSession::noContextText()
{
    static const QString text = QStringLiteral("Computer automation is no longer enabled for this active agent run.");
    return text;
}

const QString& MacToolSession::unavailableText()
{
    static const QString text = QStringLiteral(
        "Peekaboo is not available, or this run no longer has computer access. Check Settings → Computer & files.");
    return text;
}

QCoro::Task<QJsonObject> MacToolSession::handle(QJsonObject input)
{
    Q_UNUSED(input);
    if (!context_ || !context_())
        co_return ManagedTools::error(noContextText());
    co_return ManagedTools::error(unavailableText());
}

} // namespace lnh
