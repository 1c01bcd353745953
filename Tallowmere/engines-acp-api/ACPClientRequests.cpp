#include "engines-acp-api/ACPProvider.h"

#include "engines-acp-api/ACPConnection.h"

using namespace Qt::StringLiterals;

namespace lnh {

const QString ACPProvider::grokToolMetaKey = u"x.ai/tool"_s;

QCoro::Task<QJsonObject> ACPProvider::clientRequest(QString, QJsonObject, EngineRequest, std::shared_ptr<EngineRun>,
                                                    QString, CancellationToken)
{
    throw ACPFailure(-32601, u"This client operation is not available in Lanternhall."_s);
    co_return QJsonObject();
}

bool ACPProvider::isManagedBrokerPermission(const QJsonObject&, const EngineRequest&, const QString&)
{
    return false;
}

} // namespace lnh
