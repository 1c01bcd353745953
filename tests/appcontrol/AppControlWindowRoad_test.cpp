// An agent controls a desktop app end to end, with the owner in the office window: the office lets
// its agents automate the computer, and an editing agent on the scripted Claude Code stand-in calls
// lnh_mac through the run's bridge and tool broker to launch the probe (zenity's entry dialog, named
// by a desktop entry), look up and observe its window, type a name and click OK. Every action runs
// the LNHAppControl that was built, found beside the running program as an installed application
// finds it, on a real X server with a real accessibility bus. The owner answers the permission
// requests in the task's inspector, once allowing and once saving the permission, and then finds
// the saved permission under Settings → Computer & files.
//
// The stand-in's later calls carry what the earlier ones returned (the window, the observation and
// its elements): the road reads each result and hands the next call its arguments. Every step
// waits on what the window shows, the store holds or the stand-in recorded, never on how long a
// step takes.

#include "engines/ClaudeTestSupport.h"
#include "mac/views/MacAccessSettings.h"
#include "mac/views/MacAppPermissionRow.h"
#include "mac/views/MacPermissionSettings.h"
#include "runtime/Enqueue.h"
#include "support/DesktopSession.h"
#include "support/EventLoop.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"
#include "window/inspector/JobApprovalCard.h"
#include "window/inspector/JobInspector.h"
#include "window/inspector/JobRunSteps.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficeInbox.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/settings/SettingsView.h"
#include "support/Tasks.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

const QString kTypedName = u"Ada Lovelace"_s;

QJsonObject macCall(const QJsonObject& arguments)
{
    return {{u"mcpCall"_s, QJsonObject{{u"name"_s, u"lnh_mac"_s}, {u"arguments"_s, arguments}}}};
}
// A call whose arguments the road writes into the stand-in's home as `file`.
QJsonObject macCallFrom(const QString& file)
{
    return {{u"mcpCall"_s, QJsonObject{{u"name"_s, u"lnh_mac"_s}, {u"argumentsFile"_s, file}}}};
}

class AppControlWindowRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = test::DesktopSession::unavailable())
            GTEST_SKIP() << reason->toStdString();
        if (test::DesktopSession::zenity().isEmpty())
            GTEST_SKIP() << "zenity is not installed (Debian package zenity)";
        const QString problem = desktop.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        // The application itself runs on that desktop: it asks its session bus whether the
        // accessibility bus is on, and the helper it starts inherits the display and the folders.
        const QProcessEnvironment& environment = desktop.environment();
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "AT_SPI_BUS_ADDRESS"})
            scoped.push_back(std::make_unique<test::ScopedEnvironment>(name, std::nullopt));
        for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "GSETTINGS_BACKEND"})
            scoped.push_back(std::make_unique<test::ScopedEnvironment>(
                name, environment.value(QString::fromLatin1(name)).toLocal8Bit()));

        openOffice({.claude = true, .officeTools = true, .companySetUp = true});
        // The office lets its editing agents automate this computer.
        store->editState([&](OfficeState& document) {
            document.offices.first().macAccess = MacAccessPolicy{MacAccessMode::automation, {}};
        });
        const AccountProfile account = addStandInClaude(claude);
        Desk operatorDesk;
        operatorDesk.officeID = office;
        operatorDesk.name = u"Ada"_s;
        operatorDesk.role = u"Operator"_s;
        operatorDesk.department = Department::engineering;
        operatorDesk.provider = account.id;
        operatorDesk.access = Access::edit;
        ada = operatorDesk.id;
        store->editState([&](OfficeState& document) { document.desks.append(operatorDesk); });
    }

    void TearDown() override
    {
        OfficeRoad::TearDown();
        desktop.stop();
        scoped.clear();
    }

    static void click(QAbstractButton* button) { test::clickAsOwner(button); }

    // The lnh_mac payload of the stand-in's `index`-th call (from 0), once it has returned.
    QJsonObject result(int index) const
    {
        QJsonObject found;
        const bool returned = test::waitUntil(
            [&] {
                QFile file(claude.home() + u"/mcp-results.jsonl"_s);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                // The stand-in may be writing the line right now: only a whole line counts.
                const QList<QByteArray> lines = file.readAll().split('\n');
                if (lines.size() <= index + 1 || lines.at(index).isEmpty())
                    return false;
                QJsonParseError error;
                const QJsonDocument parsed = QJsonDocument::fromJson(lines.at(index), &error);
                if (error.error != QJsonParseError::NoError)
                    return false;
                found = parsed.object();
                return true;
            },
            test::kRealToolWaitMs);
        EXPECT_TRUE(returned) << "call " << index << " returned nothing; the task: " << job(task).activity.toStdString();
        const QJsonArray content = found.value(u"content"_s).toArray();
        EXPECT_FALSE(found.value(u"isError"_s).toBool()) << QJsonDocument(found).toJson().constData();
        return content.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(content.first()[u"text"_s].toString().toUtf8()).object();
    }

    // Hands the stand-in the arguments of a call that waits for them in `file`.
    void answer(const QString& file, const QJsonObject& arguments) const
    {
        QSaveFile out(claude.home() + u'/' + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(out.commit());
    }

    // The element of an observation with that role (and label, when given).
    static QString element(const QJsonObject& observation, const QString& role, const QString& label = {})
    {
        const QJsonObject data = observation.value(u"observation"_s).toObject().value(u"data"_s).toObject();
        for (const QJsonValue& value : data.value(u"elements"_s).toArray()) {
            const QJsonObject object = value.toObject();
            if (object.value(u"role"_s).toString() == role && (label.isEmpty() || object.value(u"label"_s).toString() == label))
                return object.value(u"id"_s).toString();
        }
        return {};
    }

    // Waits for the next permission request in the inspector, checks what it asks and answers it
    // with the button of that name.
    void decide(JobInspector* inspector, MacGrantAction action, const QString& button)
    {
        JobApprovalCard* card = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                test::settle();
                for (QWidget* widget : inspector->approvalCards()) {
                    auto* shown = qobject_cast<JobApprovalCard*>(widget);
                    if (shown && !answered.contains(shown->approval().id))
                        card = shown;
                }
                return card != nullptr || ended(task);
            },
            test::kRealToolWaitMs));
        ASSERT_NE(card, nullptr) << "the task ended without asking: " << job(task).activity.toStdString();
        ASSERT_TRUE(card->approval().macPermission);
        EXPECT_EQ(card->approval().macPermission->appID, test::DesktopSession::probeID());
        EXPECT_EQ(card->approval().macPermission->displayName, u"Probe"_s);
        EXPECT_EQ(card->approval().macPermission->action, action);
        answered.insert(card->approval().id);
        ASSERT_NO_FATAL_FAILURE(click(card->findChild<QAbstractButton*>(button)));
    }

    test::DesktopSession desktop;
    std::vector<std::unique_ptr<test::ScopedEnvironment>> scoped;
    test::FakeClaude claude;
    QUuid ada;
    QUuid task;
    QSet<QUuid> answered;
};

TEST_F(AppControlWindowRoad, AnAgentFillsInADialogWithTheOwnersPermission)
{
    const QString probe = test::DesktopSession::probeID();
    claude.script(test::concat({test::opening(),
                                {macCall({{u"operation"_s, u"launch"_s}, {u"appID"_s, probe}}),
                                 macCall({{u"operation"_s, u"windows"_s}, {u"appID"_s, probe}}),
                                 macCallFrom(u"observe.json"_s), macCallFrom(u"type.json"_s),
                                 macCallFrom(u"observe-again.json"_s), macCallFrom(u"click.json"_s),
                                 test::successResult(u"Entered the name."_s)},
                                test::closing()}),
                  test::FakeClaude::signedIn());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const std::optional<QUuid> queued = test::awaited(runtime::enqueue(*store, ada, u"Name"_s, u"Enter my name in the probe."_s));
    ASSERT_TRUE(queued);
    task = *queued;

    // The task waits for the owner; the inbox's card opens its inspector.
    ASSERT_TRUE(test::waitUntil([&] { return job(task).status == JobStatus::approval || ended(task); }, test::kRealToolWaitMs));
    ASSERT_EQ(job(task).status, JobStatus::approval) << job(task).activity.toStdString();
    view->state().showPage(OfficePage{OfficePage::Kind::inbox});
    view->changed();
    test::settle();
    auto* inbox = qobject_cast<OfficeInbox*>(view->page());
    ASSERT_NE(inbox, nullptr);
    ASSERT_EQ(inbox->cards().size(), 1);
    ASSERT_NO_FATAL_FAILURE(click(inbox->cards().first()->findChild<QAbstractButton*>(u"openTask"_s)));
    auto* inspector = qobject_cast<JobInspector*>(view->sheet());
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->job().id, task);

    // Launching is allowed once; looking at windows is saved for Ada.
    ASSERT_NO_FATAL_FAILURE(decide(inspector, MacGrantAction::control, u"allowOnce"_s));
    EXPECT_TRUE(result(0).value(u"receipt"_s).toObject().value(u"success"_s).toBool());
    ASSERT_NO_FATAL_FAILURE(decide(inspector, MacGrantAction::observe, u"alwaysAllow"_s));
    const QJsonArray windows = result(1).value(u"windows"_s).toObject().value(u"data"_s).toObject().value(u"windows"_s).toArray();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first()[u"window_title"_s].toString(), u"Probe entry"_s);
    const qint64 window = windows.first()[u"window_id"_s].toInteger();
    ASSERT_GT(window, 0);
    const QJsonObject target{{u"appID"_s, probe}, {u"windowID"_s, window}};

    // The saved permission lets the observation through without asking.
    QJsonObject observe = target;
    observe.insert(u"operation"_s, u"observe"_s);
    ASSERT_NO_FATAL_FAILURE(answer(u"observe.json"_s, observe));
    const QJsonObject observed = result(2);
    const QString observation = observed.value(u"observationID"_s).toString();
    ASSERT_FALSE(observation.isEmpty()) << QJsonDocument(observed).toJson().constData();
    EXPECT_FALSE(element(observed, u"text"_s).isEmpty()) << QJsonDocument(observed).toJson().constData();

    // Typing controls the app: allowed once.
    QJsonObject type = target;
    type.insert(u"operation"_s, u"type"_s);
    type.insert(u"observationID"_s, observation);
    type.insert(u"text"_s, kTypedName);
    ASSERT_NO_FATAL_FAILURE(answer(u"type.json"_s, type));
    ASSERT_NO_FATAL_FAILURE(decide(inspector, MacGrantAction::control, u"allowOnce"_s));
    EXPECT_TRUE(result(3).value(u"receipt"_s).toObject().value(u"success"_s).toBool());

    ASSERT_NO_FATAL_FAILURE(answer(u"observe-again.json"_s, observe));
    const QJsonObject again = result(4);
    const QString ok = element(again, u"push button"_s, u"OK"_s);
    ASSERT_FALSE(ok.isEmpty()) << QJsonDocument(again).toJson().constData();
    QJsonObject confirm = target;
    confirm.insert(u"operation"_s, u"click"_s);
    confirm.insert(u"observationID"_s, again.value(u"observationID"_s).toString());
    confirm.insert(u"elementID"_s, ok);
    ASSERT_NO_FATAL_FAILURE(answer(u"click.json"_s, confirm));
    ASSERT_NO_FATAL_FAILURE(decide(inspector, MacGrantAction::control, u"allowOnce"_s));
    EXPECT_TRUE(result(5).value(u"receipt"_s).toObject().value(u"success"_s).toBool());
    ASSERT_TRUE(endsDone(task, test::kRealToolWaitMs));

    // zenity printed what the agent typed.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(desktop.answerFile()).size() > 0; }, test::kGenerousWaitMs));
    QFile printed(desktop.answerFile());
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed.readAll(), kTypedName.toUtf8() + '\n');

    // The task's activity lists each computer action.
    const QString where = u" · window "_s + QString::number(window);
    const QStringList audit{u"Computer · Launch request · Probe · "_s + probe,
                            u"Computer · Window lookup · Probe"_s,
                            u"Computer · Observed Probe"_s + where,
                            u"Computer · Type in Probe"_s + where,
                            u"Computer · Observed Probe"_s + where,
                            u"Computer · Click in Probe"_s + where};
    QStringList recorded;
    for (const RunStep& step : job(task).runSteps.value_or(QList<RunStep>{}))
        if (step.detail.startsWith(u"Computer · "_s))
            recorded.append(step.detail);
    EXPECT_EQ(recorded, audit);
    test::settle();
    QStringList shown;
    if (auto* steps = inspector->findChild<JobRunStepsView*>())
        for (JobRunStepRow* row : steps->rows())
            if (row->step().detail.startsWith(u"Computer · "_s))
                shown.append(row->step().detail);
    EXPECT_EQ(shown, audit) << "the inspector shows the steps";
    inspector->reject();
    test::settle();

    // Settings → Computer & files shows the one saved permission: Ada may observe the probe.
    ASSERT_NO_FATAL_FAILURE(click(view->leftColumn()->findChild<QAbstractButton*>(u"navSettings"_s)));
    auto* page = qobject_cast<SettingsPage*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(page->settings()->findChild<QAbstractButton*>(u"section-macAccess"_s)));
    auto* section = page->settings()->findChild<MacAccessSettings*>();
    ASSERT_NE(section, nullptr);
    MacPermissionSettings* saved = section->savedPermissions();
    ASSERT_NE(saved, nullptr);
    saved->selectScope(ada.toString(QUuid::WithoutBraces).toUpper());
    test::settle();
    ASSERT_EQ(saved->rows().size(), 1);
    const MacAppGrant grant = saved->rows().first()->grant();
    EXPECT_EQ(grant.appID, probe);
    EXPECT_EQ(grant.displayName, u"Probe"_s);
    EXPECT_EQ(grant.actions, (std::set<MacGrantAction>{MacGrantAction::observe}));
    EXPECT_TRUE(saved->rows().first()->isVisible());
}

} // namespace
} // namespace lnh
