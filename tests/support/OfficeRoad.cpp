#include "support/OfficeRoad.h"
#include "support/Tasks.h"
#include "base/FunctionRef.h"

#include "engines-acp-api/ACPProvider.h"
#include "engines/ClaudeEngine.h"
#include "engines/ClaudeRealTool.h"
#include "engines/ClaudeTestSupport.h"
#include "engines/CodexEngine.h"
#include "engines/CodexProtocol.h"
#include "engines/CodexTestSupport.h"
#include "knowledge/KnowledgeBase.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/ToolAccount.h"
#include "support/EngineFactories.h"
#include "support/Fixtures.h"
#include "support/OwnerInput.h"
#include "tools-office/OfficeTools.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/office/OfficeView.h"

#include <QFile>
#include <QJsonDocument>

namespace lnh::test {

bool jobEnded(const OfficeStore& store, const QUuid& id)
{
    const Job* job = store.job(id);
    return job && job->status != JobStatus::queued && !isActive(job->status)
        && !runtime::liveRuns(store).active.contains(id);
}

QJsonObject directorPlan(const QString& message, const QJsonArray& hires, const QJsonArray& assignments,
                         const QString& question)
{
    return QJsonObject{{QStringLiteral("message"), message},
                       {QStringLiteral("hires"), hires},
                       {QStringLiteral("assignments"), assignments},
                       {QStringLiteral("memory"), QString()},
                       {QStringLiteral("management"), QJsonArray()},
                       {QStringLiteral("question"), question}};
}

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

OfficeRoad::OfficeRoad()
{
    EXPECT_TRUE(work.isValid());
}

OfficeRoad::~OfficeRoad() = default;

void OfficeRoad::TearDown()
{
    view.reset();
    store.reset();
    removeEngineFactories();
}

void OfficeRoad::openOffice(const Parts& made)
{
    if (made.claude)
        engines::registerClaudeEngine();
    if (made.codex) {
        // A protocol check of an earlier test of this process does not carry over.
        CodexProtocolContract::resetForTesting();
        engines::registerCodexEngine();
    }
    if (made.acp)
        engines::registerACPEngine();
    store = std::make_unique<OfficeStore>(work.path() + QStringLiteral("/office.json"), EngineRegistry::standard());
    runtime::installRuntime(*store);
    if (made.knowledge)
        knowledge::install(*store);
    if (made.officeTools) {
        tools::installOfficeTools(*store);
        runtime::runServices(*store).bridgeExecutable = QStringLiteral(LNH_BRIDGE_EXECUTABLE);
    }
    if (made.companySetUp)
        store->editState(markCompanySetUp);
    office = store->state().offices.first().id;
    director = store->state().desks.first().id;
}

AccountProfile OfficeRoad::addStandInClaude(const FakeClaude& claude)
{
    const AccountProfile account = claude.profile();
    addToolAccount(*store, account, FakeClaude::executable());
    return account;
}

AccountProfile OfficeRoad::addStandInCodex(const FakeCodex& codex)
{
    const AccountProfile account = codex.profile();
    addToolAccount(*store, account, FakeCodex::executable());
    return account;
}

AccountProfile OfficeRoad::addRealClaude()
{
    const QString home = work.path() + QStringLiteral("/home");
    EXPECT_TRUE(prepareClaudeHome(home)) << "cannot prepare the tool's home " << home.toStdString();
    const AccountProfile account{.id = QStringLiteral("claude-real"), .provider = QStringLiteral("claude"),
                                 .name = QStringLiteral("Claude (test)"), .home = home};
    addToolAccount(*store, account, installedClaude());
    return account;
}

void OfficeRoad::employ(const QUuid& desk, const QString& accountID, const QString& model)
{
    store->editState([&](OfficeState& document) {
        document.desk(desk)->provider = accountID;
        document.desk(desk)->model = model;
    });
    EXPECT_TRUE(test::awaited(store->saveNow()));
}

void OfficeRoad::openWindow(int width, int height)
{
    view = std::make_unique<OfficeView>(*store);
    view->resize(width, height);
    view->show();
    settle();
}

OfficeRailButton* OfficeRoad::cloudRow(const QString& name) const
{
    for (OfficeRailButton* row : view->leftColumn()->findChildren<OfficeRailButton*>(QStringLiteral("cloudOfficeRow")))
        if (row->isVisible() && row->title().startsWith(name))
            return row;
    return nullptr;
}

QList<Job> OfficeRoad::jobsWhere(FunctionRef<bool(const Job&)> test) const
{
    QList<Job> found;
    for (const Job& job : store->state().jobs) {
        if (test(job))
            found.append(job);
    }
    return found;
}

bool OfficeRoad::ended(const QUuid& id) const
{
    return jobEnded(*store, id);
}

::testing::AssertionResult OfficeRoad::ends(const QUuid& id, int timeoutMs) const
{
    if (!waitUntil([&] { return ended(id); }, timeoutMs)) {
        const Job* job = store->job(id);
        return ::testing::AssertionFailure() << "the job did not end: "
                                             << (job ? job->activity.toStdString() : std::string("there is no such job"));
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult OfficeRoad::endsDone(const QUuid& id, int timeoutMs) const
{
    if (const ::testing::AssertionResult ending = ends(id, timeoutMs); !ending)
        return ending;
    const Job& ran = job(id);
    if (ran.status != JobStatus::done)
        return ::testing::AssertionFailure() << "the job ended " << QString(rawValue(ran.status)).toStdString() << ": "
                                             << ran.activity.toStdString() << "\n" << ran.text.toStdString();
    return ::testing::AssertionSuccess();
}

QJsonObject OfficeRoad::savedDocument() const
{
    store->flushPendingSave(); // the writes run beside the main thread
    QFile file(store->file());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject OfficeRoad::savedJob(const QUuid& id) const
{
    for (const QJsonValue& value : savedDocument().value(QStringLiteral("jobs")).toArray()) {
        if (QUuid::fromString(value.toObject().value(QStringLiteral("id")).toString()) == id)
            return value.toObject();
    }
    return {};
}

} // namespace lnh::test
