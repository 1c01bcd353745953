// The extensions screen's roads end to end in the office window, through the real widgets:
//
// - The owner finds an MCP server in the catalogue from the capabilities page, installs it,
//   approves and checks it, lets one of its tools run without write access and grants it to an
//   agent, whose task then calls that tool through the real Claude Code tool offline. The
//   catalogue is a loopback stand-in over TLS whose registry lists the protocol's reference
//   server over Streamable HTTP on 127.0.0.1; the model is the loopback service of
//   tests/fixtures/claude/model-server.
// - The owner signs in to an HTTP MCP connection configured for OAuth from its detail on the
//   integrations page, against the oauth2-mock-server peer (tests/fixtures/oauth/peer.mjs). The
//   browser the office opens is a stand-in that loads the page and follows its redirects.
//
// Every step waits on what the window shows or the extension centre holds, never on how long a
// step takes.

#include "capabilities/views/CapabilitySettings.h"
#include "capabilities/views/IntegrationSettings.h"
#include "engines/ClaudeRealTool.h"
#include "extensions-runtime/LocalExtensionRuntime.h"
#include "extensions-runtime/SignInBrowser.h"
#include "extensions/ExtensionCatalog.h"
#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/ExtensionRuntime.h"
#include "extensions/views/ExtensionAddSheets.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionDetailSections.h"
#include "extensions/views/ExtensionDetailState.h"
#include "extensions/views/ExtensionsScreenCards.h"
#include "extensions/views/ExtensionsScreenServices.h"
#include "extensions/views/ExtensionsScreenSheet.h"
#include "extensions/views/ExtensionsScreenToolbar.h"
#include "extensions/views/ManagedExtensionDetail.h"
#include "extensions/views/ManagedExtensionsView.h"
#include "platform/InMemoryKeychain.h"
#include "platform/LinkOpener.h"
#include "support/EventLoop.h"
#include "support/EverythingServer.h"
#include "support/Fixtures.h"
#include "support/FloorClicks.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "support/Printers.h"
#include "support/SkillHosting.h"
#include "support/TestCertificates.h"
#include "tools-office/ExtensionTools.h"
#include "window/inspector/JobInspector.h"
#include "window/inspector/JobRunSteps.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "window/office/OfficeView.h"
#include "capabilities/views/CapabilityPages.h"
#include "window/pages/DeskView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/workroom/JobConversationRow.h"
#include "window/workroom/MessageComposer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The office window over a store that runs its tasks for real, with its keychain in memory and
// no browser but the one a road puts in.
class ExtensionsWindowRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        platform::setLinkOpener({});
    }

    void TearDown() override
    {
        OfficeRoad::TearDown();
        platform::setLinkOpener({});
        Keychain::setShared(nullptr);
    }

    static void click(QAbstractButton* button) { test::clickAsOwner(button); }

    // Clicks the sidebar's row of a page.
    void showPage(const QString& title)
    {
        ASSERT_NO_FATAL_FAILURE(click(view->leftColumn()->findChild<QAbstractButton*>(u"nav"_s + title)));
    }

    // The one shown child of `parent` of that type and name.
    template <class T>
    static T* shown(const QWidget* parent, const QString& name = {})
    {
        if (!parent)
            return nullptr;
        for (T* child : parent->findChildren<T*>(name)) {
            if (child->isVisible())
                return child;
        }
        return nullptr;
    }

    // The text of the shown label of that name inside `parent`.
    static QString shownText(const QWidget* parent, const QString& name)
    {
        const QLabel* label = shown<QLabel>(parent, name);
        return label ? label->text() : QString();
    }

    // The status badge of an extension's detail.
    static QString detailStatus(const ManagedExtensionDetail* detail)
    {
        const auto* badge = detail ? detail->findChild<ExtensionBadge*>(u"detailStatus"_s) : nullptr;
        return badge ? badge->text() : QString();
    }

    // What the task's row on a desk page shows as its answer; empty while it shows none.
    static QString shownAnswer(const DeskView* desk, const QUuid& jobID)
    {
        const JobConversationRow* row = desk ? desk->row(jobID) : nullptr;
        if (!row || !row->findChild<QWidget*>(u"answer"_s)->isVisibleTo(row))
            return {};
        return row->findChild<JobMarkdownView*>(u"answerText"_s)->text();
    }

    std::optional<ManagedExtension> entry(const QString& id) const
    {
        ExtensionCenter* centre = extensions::extensionCenter(*store);
        return centre ? centre->item(id) : std::nullopt;
    }

    // The centre's database as the file on disk holds it.
    ExtensionState storedExtensions() const
    {
        QFile file(work.path() + u"/Extensions/extensions.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto decoded = decodeDocument<ExtensionState>(file.readAll());
        return decoded ? *decoded : ExtensionState{};
    }

    bool recorded(const QString& id, const QString& action) const
    {
        return std::ranges::any_of(storedExtensions().events, [&](const ExtensionEvent& event) {
            return event.extensionID == id && event.action == action;
        });
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

// ---- Installing, checking and granting a server that an agent then uses ------------------------

class ExtensionServerWindowRoad : public ExtensionsWindowRoad {
protected:
    void SetUp() override
    {
        ExtensionsWindowRoad::SetUp();
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        if (const auto reason = test::EverythingServer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        QString reason;
        const std::optional<test::TestCertificates>& tls = test::trustedCertificates(reason);
        if (!tls)
            GTEST_SKIP() << reason.toStdString();

        ASSERT_TRUE(home.isValid());
        endpoint = everything.startHttp();
        ASSERT_TRUE(endpoint) << "the server did not start: " << everything.said().toStdString();

        // The catalogue's stand-in: two empty skill collections and a registry that lists the
        // reference server under its endpoint.
        stub = std::make_unique<test::HTTPStub>(tls->server);
        ASSERT_TRUE(stub->isListening());
        ExtensionCatalogHosts hosts;
        hosts.registry = stub->base(u"/registry"_s);
        hosts.githubAPI = stub->base(u"/api"_s);
        hosts.rawContent = stub->base(u"/raw"_s);
        hosts.githubWeb = stub->base(QString());
        const QJsonObject remote{{u"type"_s, u"streamable-http"_s}, {u"url"_s, endpoint->toString()}};
        const QJsonObject server{{u"name"_s, u"io.example/everything"_s},
                                 {u"version"_s, u"1.0.0"_s},
                                 {u"title"_s, u"Everything"_s},
                                 {u"description"_s, u"The protocol's reference server."_s},
                                 {u"remotes"_s, QJsonArray{remote}}};
        QMap<QByteArray, test::HTTPStub::Reply> routes;
        routes["/registry/v0.1/servers?limit=50&version=latest&search=everything"] =
            test::jsonReply(QJsonObject{{u"servers"_s, QJsonArray{QJsonObject{{u"server"_s, server}}}}});
        routes["/api/repos/openai/skills/contents/skills/.curated"] = test::jsonReply(QJsonArray{});
        routes["/api/repos/anthropics/skills/contents/skills"] = test::jsonReply(QJsonArray{});
        stub->answer([routes](const test::HTTPStub::Received& request) {
            return routes.value(request.target, test::HTTPStub::Reply{.status = 404, .body = "{}"});
        });

        openOffice({.claude = true, .officeTools = true, .companySetUp = true});
        // The application's centre, over the stand-in catalogue, running servers on this computer.
        store->setControllerFactory<ExtensionCenter>([hosts](OfficeStore&, const QString& root) {
            auto catalog = std::make_shared<const ExtensionCatalog>(std::make_shared<ExtensionCatalogHTTP>(hosts));
            const QString folder = root + u"/Extensions"_s;
            return extensions::makeExtensionCenter(folder, extensions::catalogAccess(std::move(catalog)),
                                                   extensions::localRuntime(folder));
        });
        tools::installExtensionTools(*store);

        // Iris, who works on the real tool and may only review.
        Desk researcher;
        researcher.officeID = office;
        researcher.name = u"Iris"_s;
        researcher.role = u"Researcher"_s;
        researcher.department = Department::research;
        researcher.access = Access::review;
        iris = researcher.id;
        store->editState([&](OfficeState& document) { document.desks.append(researcher); });
        employ(iris, addRealClaude().id, u"claude-test-model"_s);
    }

    ManagedExtensionsView* screen() const
    {
        auto* page = qobject_cast<CapabilitiesPage*>(view->page());
        return page && page->view() ? page->view()->extensions() : nullptr;
    }

    QWidget* sheetContent() const
    {
        ManagedExtensionsView* extensions = screen();
        ExtensionSheetWindow* sheet = extensions ? extensions->sheetWindow() : nullptr;
        return sheet && sheet->isVisible() ? sheet->content() : nullptr;
    }

    FloorPage* floor() const { return qobject_cast<FloorPage*>(view->page()); }
    AgentPage* agentPage() const { return qobject_cast<AgentPage*>(view->page()); }

    QTemporaryDir home;
    test::EverythingServer everything{home.path()};
    std::optional<QUrl> endpoint;
    std::unique_ptr<test::HTTPStub> stub;
    QUuid iris;
};

TEST_F(ExtensionServerWindowRoad, TheOwnerInstallsAServerFromDiscoveryAndAnAgentCallsItsReadOnlyTool)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ExtensionCenter* centre = extensions::extensionCenter(*store);
    ASSERT_NE(centre, nullptr);

    // Capabilities → Extensions → Discover.
    ASSERT_NO_FATAL_FAILURE(showPage(u"Capabilities"_s));
    auto* page = qobject_cast<CapabilitiesPage*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->view(), nullptr);
    ASSERT_NO_FATAL_FAILURE(click(page->view()->tabs()->segment(1)));
    ManagedExtensionsView* extensions = screen();
    ASSERT_NE(extensions, nullptr);
    ASSERT_TRUE(extensions->isVisible());
    ASSERT_NO_FATAL_FAILURE(click(extensions->findChild<QAbstractButton*>(u"discoverMode"_s)));

    // The owner types the query and presses "Search"; the catalogue's server is offered.
    auto* search = extensions->findChild<ExtensionSearchField*>();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(search->editor()->isVisible());
    QTest::keyClicks(search->editor(), u"everything"_s);
    test::settle();
    auto* searchButton = extensions->findChild<QAbstractButton*>(u"searchCatalogue"_s);
    ASSERT_NO_FATAL_FAILURE(click(searchButton));
    auto* grid = extensions->findChild<ExtensionCardGrid*>(u"candidateGrid"_s);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !centre->searching() && grid->isVisible() && !grid->cards().isEmpty(); },
                                test::kGenerousWaitMs))
        << centre->issue().value_or(QString()).toStdString();
    EXPECT_EQ(searchButton->text(), u"Search"_s);
    ASSERT_EQ(grid->cards().size(), 1);
    ExtensionTile* card = grid->cards().first();
    EXPECT_EQ(card->accessibleName(), u"Everything"_s);
    EXPECT_EQ(card->findChild<SpacedLabel*>(u"cardSummary"_s)->text(), u"The protocol's reference server."_s);

    // The candidate's sheet; "Install" puts the detail of the new entry in its place.
    ASSERT_NO_FATAL_FAILURE(click(card));
    // The sheet's content goes when the detail takes its place.
    const QPointer<ExtensionCandidateSheet> candidate = qobject_cast<ExtensionCandidateSheet*>(sheetContent());
    ASSERT_NE(candidate, nullptr);
    EXPECT_TRUE(candidate->facts().contains(std::pair(u"Server"_s, endpoint->toString())));
    EXPECT_EQ(candidate->installButton()->text(), u"Install"_s);
    ASSERT_NO_FATAL_FAILURE(click(candidate->installButton()));
    ManagedExtensionDetail* detail = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            detail = qobject_cast<ManagedExtensionDetail*>(sheetContent());
            return detail != nullptr;
        },
        test::kGenerousWaitMs))
        << (candidate ? candidate->issue().value_or(QString()).toStdString() : std::string());
    const QString id = detail->id();
    ASSERT_TRUE(entry(id));
    EXPECT_EQ(entry(id)->name, u"Everything"_s);
    EXPECT_EQ(entry(id)->officeID, office);
    EXPECT_FALSE(entry(id)->approved);
    EXPECT_EQ(detailStatus(detail), u"Approval needed"_s);

    // "Approve & check": the check finds the server's tools and the entry is ready.
    QWidget* approval = detail->findChild<QWidget*>(u"approvalSection"_s);
    ASSERT_NE(approval, nullptr);
    ASSERT_TRUE(approval->isVisible());
    ASSERT_NO_FATAL_FAILURE(click(detail->findChild<QAbstractButton*>(u"approveAndCheck"_s)));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<ManagedExtension> now = entry(id);
            return now && now->status != ExtensionStatus::installing && now->status != ExtensionStatus::approvalRequired
                && !detail->state().busy() && detail->state().action().isEmpty();
        },
        test::kRealToolWaitMs));
    test::settle();
    ASSERT_EQ(entry(id)->status, ExtensionStatus::ready)
        << entry(id)->testMessage.toStdString() << " " << detail->state().issue().value_or(QString()).toStdString();
    EXPECT_TRUE(entry(id)->approved);
    EXPECT_EQ(detailStatus(detail), u"Ready"_s);
    EXPECT_FALSE(approval->isVisible()) << "an approved entry asks for nothing";
    EXPECT_EQ(detail->findChild<QAbstractButton*>(u"testExtension"_s)->text(), u"Test"_s);

    // The owner lets echo run without write access, then grants the server to Iris.
    auto* marks = detail->findChild<ExtensionToolMarksSection*>();
    ASSERT_NE(marks, nullptr);
    ASSERT_TRUE(marks->isVisible());
    QCheckBox* echo = marks->markSwitch(u"echo"_s);
    ASSERT_NE(echo, nullptr);
    EXPECT_FALSE(echo->isChecked());
    ASSERT_NO_FATAL_FAILURE(click(echo));
    EXPECT_TRUE(echo->isChecked());
    EXPECT_EQ(entry(id)->readOnlyTools.value_or(QList<QString>{}), QList<QString>{u"echo"_s});

    auto* grants = detail->findChild<ExtensionGrantsSection*>();
    ASSERT_NE(grants, nullptr);
    QCheckBox* grant = grants->grantSwitch(iris);
    ASSERT_NE(grant, nullptr);
    EXPECT_FALSE(grant->isChecked());
    ASSERT_NO_FATAL_FAILURE(click(grant));
    EXPECT_TRUE(grants->grantSwitch(iris)->isChecked());
    EXPECT_FALSE(detail->state().issue()) << detail->state().issue()->toStdString();

    // Saved as the owner left it.
    const ExtensionState saved = storedExtensions();
    ASSERT_EQ(saved.items.size(), 1);
    EXPECT_EQ(saved.items.first().id, id);
    EXPECT_TRUE(saved.items.first().approved);
    EXPECT_EQ(saved.items.first().status, ExtensionStatus::ready);
    EXPECT_EQ(saved.items.first().grants, QList<QUuid>{iris});
    EXPECT_EQ(saved.items.first().readOnlyTools.value_or(QList<QString>{}), QList<QString>{u"echo"_s});
    EXPECT_TRUE(std::ranges::any_of(saved.items.first().tools,
                                    [](const ExtensionTool& tool) { return tool.name == u"echo"_s; }));
    EXPECT_TRUE(recorded(id, u"Granted to Iris"_s));

    // Closing the detail shows the installed server among the office's capabilities.
    ASSERT_NO_FATAL_FAILURE(click(detail->findChild<QAbstractButton*>(u"closeDetail"_s)));
    EXPECT_EQ(sheetContent(), nullptr);
    ASSERT_NO_FATAL_FAILURE(click(extensions->findChild<QAbstractButton*>(u"installedMode"_s)));
    auto* installed = extensions->findChild<ExtensionCardGrid*>(u"installedGrid"_s);
    ASSERT_NE(installed, nullptr);
    ASSERT_TRUE(installed->isVisible());
    ASSERT_EQ(installed->cards().size(), 1);
    EXPECT_EQ(installed->cards().first()->accessibleName(), u"Everything"_s);
    EXPECT_EQ(installed->cards().first()->findChild<ExtensionBadge*>(u"cardStatus"_s)->text(), u"Ready"_s);
    EXPECT_EQ(installed->cards().first()->findChild<QLabel*>(u"cardAgents"_s)->text(), u"1 agents"_s);

    // The owner asks Iris from her page; her run calls echo through the office's tools.
    const QJsonObject call{{u"id"_s, id},
                           {u"tool"_s, u"echo"_s},
                           {u"arguments"_s, QJsonObject{{u"message"_s, u"lantern lit"_s}}}};
    test::ClaudeModelServer model;
    ASSERT_TRUE(model.serve(work.path() + u"/model"_s,
                            QJsonObject{{u"first"_s, QJsonArray{test::toolUseBlock(u"mcp__lnh__lnh_mcp_call"_s, call)}},
                                        {u"afterToolResult"_s, QJsonArray{test::textBlock(u"The server echoed it."_s)}}}));
    ASSERT_NO_FATAL_FAILURE(showPage(u"Office"_s));
    ASSERT_NE(floor(), nullptr);
    ASSERT_TRUE(test::clickAgent(*floor()->floor(), iris));
    test::settle();
    auto* openAgent = floor()->findChild<QToolButton*>(u"openAgentView"_s);
    ASSERT_NE(openAgent, nullptr);
    openAgent->click();
    test::settle();
    ASSERT_NE(agentPage(), nullptr);
    QSet<QUuid> before;
    for (const Job& job : store->state().jobs)
        before.insert(job.id);
    QTest::keyClicks(agentPage()->composer()->field(), u"Ask the Everything server to echo \"lantern lit\"."_s);
    QTest::keyClick(agentPage()->composer()->field(), Qt::Key_Return);
    test::settle();
    const QList<Job> queued = jobsWhere([&](const Job& job) { return !before.contains(job.id); });
    ASSERT_EQ(queued.size(), 1) << "Return queues one task";
    const QUuid task = queued.first().id;
    EXPECT_EQ(queued.first().deskID, iris);
    ASSERT_TRUE(endsDone(task, test::kRealToolWaitMs));

    // The tool answered the run, the task's steps hold its result, and Iris's row the answer.
    QStringList results;
    for (const QJsonObject& request : model.requests())
        if (request.value(u"toolResult"_s).toBool())
            results.append(request.value(u"toolResultText"_s).toString());
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first().contains(u"Echo: lantern lit"_s)) << results.first().toStdString();
    // The task's steps show the call and that the office's tool answered it.
    const QList<RunStep> steps = job(task).runSteps.value_or(QList<RunStep>{});
    EXPECT_TRUE(std::ranges::any_of(steps, [&](const RunStep& step) {
        return step.title == u"mcp__lnh__lnh_mcp_call"_s && step.detail.contains(u"\"tool\":\"echo\""_s)
            && step.detail.contains(id);
    }));
    EXPECT_TRUE(std::ranges::any_of(steps, [](const RunStep& step) {
        return step.title == u"lnh_mcp_call"_s && step.detail == u"Completed."_s && !step.failed;
    }));
    EXPECT_FALSE(std::ranges::any_of(steps, [](const RunStep& step) { return step.failed; }));
    test::settle();
    ASSERT_NE(agentPage(), nullptr);
    EXPECT_EQ(shownAnswer(agentPage()->desk(), task).trimmed(), u"The server echoed it."_s);
    EXPECT_TRUE(recorded(id, u"Used MCP tool · echo"_s));

    // The task's inspector, opened from its status, lists the call among the run's steps.
    JobConversationRow* row = agentPage()->desk()->row(task);
    ASSERT_NE(row, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(row->findChild<QAbstractButton*>(u"status"_s)));
    auto* inspector = qobject_cast<JobInspector*>(view->sheet());
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->job().id, task);
    auto* stepsView = inspector->findChild<JobRunStepsView*>();
    ASSERT_NE(stepsView, nullptr);
    QStringList shownSteps;
    for (const JobRunStepRow* step : stepsView->rows())
        shownSteps.append(step->step().title);
    EXPECT_TRUE(shownSteps.contains(u"mcp__lnh__lnh_mcp_call"_s)) << shownSteps.join(u", "_s).toStdString();
    EXPECT_TRUE(shownSteps.contains(u"lnh_mcp_call"_s)) << shownSteps.join(u", "_s).toStdString();
    inspector->reject();
    test::settle();

    // Back on the capabilities page, the server's detail lists Iris's use in its activity.
    ASSERT_NO_FATAL_FAILURE(showPage(u"Capabilities"_s));
    page = qobject_cast<CapabilitiesPage*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(page->view()->tabs()->segment(1)));
    extensions = screen();
    ASSERT_NE(extensions, nullptr);
    installed = extensions->findChild<ExtensionCardGrid*>(u"installedGrid"_s);
    ASSERT_NE(installed, nullptr);
    ASSERT_EQ(installed->cards().size(), 1);
    ASSERT_NO_FATAL_FAILURE(click(installed->cards().first()));
    detail = qobject_cast<ManagedExtensionDetail*>(sheetContent());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detailStatus(detail), u"Ready"_s);
    auto* activity = detail->findChild<ExtensionActivitySection*>();
    ASSERT_NE(activity, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(activity->toggle()));
    ASSERT_TRUE(activity->content()->isVisible());
    const QList<QWidget*> entries = activity->entryRows();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first()->findChild<QLabel*>(u"activityAction"_s)->text(), u"Used MCP tool · echo"_s)
        << "the newest entry comes first";
}

// ---- Signing in to an OAuth connection from its detail -----------------------------------------

// The oauth2-mock-server peer with its fixture in front, over TLS on 127.0.0.1; stops when it goes.
class OAuthServicePeer {
public:
    ~OAuthServicePeer()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(test::kGenerousWaitMs)) {
            process_.kill();
            process_.waitForFinished(test::kGenerousWaitMs);
        }
    }

    // Why it cannot run here, or nothing.
    static std::optional<QString> unavailable()
    {
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty())
            return u"node is not installed"_s;
        if (!QFileInfo::exists(test::installedPeer(u"oauth2-mock-server/node_modules/oauth2-mock-server/package.json"_s)))
            return u"oauth2-mock-server is not installed at "_s + test::testPeersFolder()
                   + u" (./dev test installs it)"_s;
        return std::nullopt;
    }

    // Empty when it runs; else why it does not. `folder` holds the server's key and certificate.
    QString start(const QString& folder)
    {
        process_.start(QStandardPaths::findExecutable(u"node"_s),
                       {test::fixturePath(u"oauth/peer.mjs"_s), test::testPeersFolder(), folder + u"/server.key"_s,
                        folder + u"/server.pem"_s});
        test::waitUntil([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                        test::kGenerousWaitMs);
        issuer = QJsonDocument::fromJson(process_.readLine()).object().value(u"issuer"_s).toString();
        if (issuer.isEmpty())
            return u"the OAuth peer did not start: "_s + QString::fromUtf8(process_.readAllStandardError());
        return {};
    }

    QUrl url(const QString& path) const { return QUrl(issuer + path); }
    QJsonObject log() const { return QJsonDocument::fromJson(test::visitPage(url(u"/test/log"_s)).body).object(); }

    QString issuer;

private:
    QProcess process_;
};

// A browser for the sign-in: it loads each page the office opens and follows its redirects, as a
// browser does, until a page answers. It never waits inside the office's call.
class FollowingBrowser : public QObject {
public:
    FollowingBrowser() { network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }

    void open(const QUrl& page)
    {
        opened.append(page);
        load(page, 0);
    }

    QList<QUrl> opened;
    QList<QUrl> loaded;
    // The status of each page it ended on, in order.
    QList<int> landed;

private:
    void load(const QUrl& url, int hops)
    {
        loaded.append(url);
        QNetworkReply* reply = network_.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, this, [this, reply, hops] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray location = reply->rawHeader("Location");
            if (status >= 300 && status < 400 && !location.isEmpty() && hops < 10)
                return load(reply->url().resolved(QUrl(QString::fromUtf8(location))), hops + 1);
            landed.append(status);
        });
    }

    QNetworkAccessManager network_;
};

class ExtensionSignInWindowRoad : public ExtensionsWindowRoad {
protected:
    void SetUp() override
    {
        ExtensionsWindowRoad::SetUp();
        if (const auto reason = OAuthServicePeer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(certificatesFolder.isValid());
        QString reason;
        const std::optional<test::TestCertificates> certificates =
            test::makeTestCertificates(certificatesFolder.path(), reason);
        if (!certificates)
            GTEST_SKIP() << reason.toStdString();
        test::trustForThisProgram(certificates->authority);
        const QString problem = peer.start(certificatesFolder.path());
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

        openOffice({.companySetUp = true});
        // Notes: an HTTP MCP server of the office that signs in with OAuth at the peer, approved
        // and switched on, not signed in yet.
        ManagedExtension notes = test::oauthEntry(peer.url(u"/mcp"_s));
        notes.officeID = office;
        notes.status = ExtensionStatus::installed;
        notes.source = peer.url(u"/mcp"_s).toString();
        ExtensionState state;
        state.items = {notes};
        ASSERT_TRUE(QDir().mkpath(work.path() + u"/Extensions"_s));
        QFile file(work.path() + u"/Extensions/extensions.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeDocument(state));
        file.close();
        id = notes.id;
        // The application's centre and runtime; the desktop's opener is the stand-in browser.
        extensions::install(*store, extensions::localRuntime);
        platform::setLinkOpener([this](const QUrl& page) { browser.open(page); });
    }

    QTemporaryDir certificatesFolder;
    OAuthServicePeer peer;
    FollowingBrowser browser;
    QString id;
};

TEST_F(ExtensionSignInWindowRoad, SigningInUsingTheBrowserSignsTheConnectionInAndChecksIt)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());

    // Integrations → the services list → Notes.
    ASSERT_NO_FATAL_FAILURE(showPage(u"Integrations"_s));
    auto* page = qobject_cast<IntegrationsPage*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->view(), nullptr);
    ManagedExtensionsView* services = page->view()->services();
    ASSERT_NE(services, nullptr);
    ExtensionServicesLayout* layout = services->servicesLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(layout->list()->isVisible());
    ASSERT_EQ(layout->list()->model()->rowCount(), 1);
    const QModelIndex row = layout->list()->model()->index(0, 0);
    QTest::mouseClick(layout->list()->viewport(), Qt::LeftButton, {}, layout->list()->visualRect(row).center());
    test::settle();
    ManagedExtensionDetail* detail = layout->detail();
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->id(), id);

    // Not signed in: the primary button signs in using the browser.
    EXPECT_EQ(shownText(detail, u"signInStatus"_s), u"Not signed in"_s);
    auto* signIn = shown<QAbstractButton>(detail, u"signInButton"_s);
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->text(), u"Sign in using browser"_s);
    ASSERT_NO_FATAL_FAILURE(click(signIn));

    // The office opened the service's sign-in page, which the browser followed back to the office.
    ASSERT_TRUE(test::waitUntil([&] { return !browser.opened.isEmpty(); }, test::kGenerousWaitMs))
        << detail->state().issue().value_or(QString()).toStdString();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().adjusted(QUrl::RemoveQuery), peer.url(u"/authorize"_s));
    ASSERT_TRUE(test::waitUntil([&] { return !browser.landed.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(browser.landed, QList<int>{200}) << "the office's return page answered";
    ASSERT_GE(browser.loaded.size(), 2);
    EXPECT_TRUE(browser.loaded.last().toString().startsWith(u"http://127.0.0.1:"_s)) << browser.loaded.last().toString().toStdString();

    // The login is saved and the check that follows it runs to its end.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<ManagedExtension> now = entry(id);
            return now && now->signInState() != ExtensionSignInState::notSignedIn && now->testedAt
                && detail->state().action().isEmpty() && !detail->state().busy();
        },
        test::kGenerousWaitMs))
        << detail->state().issue().value_or(QString()).toStdString();
    test::settle();
    const ManagedExtension signedIn = *entry(id);
    EXPECT_TRUE(signedIn.secretReferences.value(u"oauth"_s).startsWith(u"extension:"_s + id + u':'));
    EXPECT_GE(keychain->size(), 1);
    EXPECT_TRUE(recorded(id, u"Sign-in completed"_s));
    const QJsonObject exchange = peer.log().value(u"token"_s).toArray().last().toObject();
    EXPECT_EQ(exchange.value(u"grant_type"_s).toString(), u"authorization_code"_s);

    // The check that followed reached the service with the login: the peer's resource took the
    // token and answered, though with less than a whole MCP server, so the check failed on the
    // reply and not on the sign-in. The detail shows a login that is saved but not connected.
    EXPECT_FALSE(signedIn.authenticationRequired.value_or(false));
    EXPECT_EQ(signedIn.signInState(), ExtensionSignInState::signedIn);
    EXPECT_EQ(signedIn.status, ExtensionStatus::failed);
    EXPECT_EQ(signedIn.testMessage, u"The MCP server sent a malformed reply."_s);
    EXPECT_EQ(shownText(detail, u"signInStatus"_s), u"Signed in"_s);
    EXPECT_EQ(shownText(detail, u"signInNote"_s),
              u"Your login is saved. Check the connection to verify access to this service."_s);
    auto* again = shown<QAbstractButton>(detail, u"signInButton"_s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), u"Sign in again…"_s);
    EXPECT_TRUE(again->isEnabled());
    EXPECT_NE(shown<QWidget>(detail, u"checkMessage"_s), nullptr) << "the check's outcome is shown";
    EXPECT_EQ(detail->findChild<QAbstractButton*>(u"testExtension"_s)->text(), u"Test"_s);
    EXPECT_EQ(detailStatus(detail), u"Check failed"_s);
}

} // namespace
} // namespace lnh
