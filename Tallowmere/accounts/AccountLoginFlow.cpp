#include "accounts/AccountLoginFlow.h"

#include "engines/AgentEngine.h"

#include <QHash>

namespace lnh {

namespace {

QHash<QString, AccountLoginFlow::Road>& roads()
{
    static QHash<QString, AccountLoginFlow::Road> table;
    return table;
}

const QString kNotConfirmed = QStringLiteral("No subscription sign-in confirmed. Please sign in with your subscription account.");

QCoro::Task<> drive(QPointer<AccountLoginFlow> flow, AccountLoginFlow::Road road, std::shared_ptr<const AgentEngine> engine,
                    QString executable, std::function<void(std::optional<AccountIdentity>)> completed)
{
    std::optional<AccountIdentity> identity;
    if (road) {
        try {
            identity = co_await road(flow, engine, executable);
        } catch (...) {
            identity.reset(); // the road has told the flow what went wrong
        }
    }
    if (flow) {
        if (identity)
            flow->setPhase(identity->accessIssue ? AccountLoginFlow::Phase::unavailable : AccountLoginFlow::Phase::succeeded);
        else if (flow->isInProgress()) {
            flow->setPhase(AccountLoginFlow::Phase::failed);
            flow->setMessage(kNotConfirmed);
        }
    }
    completed(std::move(identity));
}

} // namespace

void AccountLoginFlow::setRoad(const QString& family, Road road)
{
    if (road)
        roads().insert(family, std::move(road));
    else
        roads().remove(family);
}

void AccountLoginFlow::begin(std::shared_ptr<const AgentEngine> engine, QString executable,
                             std::function<void(std::optional<AccountIdentity>)> completed)
{
    const Road road = roads().value(engine->info().family());
    drive(QPointer<AccountLoginFlow>(this), road, std::move(engine), std::move(executable), std::move(completed));
}

} // namespace lnh
