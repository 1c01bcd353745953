#pragma once

// The portfolio tools called as the runs of the office's agents call them: the Managing Director
// and the agent Dana each run a task of the local office, beside the offices and desks of the
// portfolio fixture.

#include "base/FunctionRef.h"
#include "model/JsonMembers.h"
#include "portfolio/PortfolioFixture.h"
#include "tools-office/PortfolioTools.h"
#include "tools-office/ToolResults.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh::test {

class PortfolioToolsTest : public PortfolioTest {
protected:
    PortfolioToolsTest()
    {
        directorJob = taskOf(director);
        workerJob = taskOf(worker);
        folder = dir.path() + QStringLiteral("/run");
        QDir().mkpath(folder);
    }

    // A call of the tool by the desk within the job, as the dispatcher makes it.
    QJsonObject call(const QString& tool, const QJsonObject& arguments, const QUuid& desk, const QUuid& job)
    {
        return test::awaited(PortfolioTools::handle(tool, arguments, *store, *store->desk(desk), job, folder));
    }
    QJsonObject asDirector(const QString& tool, const QString& operation, const QJsonObject& input = {})
    {
        return call(tool, {{QStringLiteral("operation"), operation}, {QStringLiteral("input"), input}}, director,
                    directorJob);
    }
    QJsonObject asWorker(const QString& tool, const QString& operation, const QJsonObject& input = {})
    {
        return call(tool, {{QStringLiteral("operation"), operation}, {QStringLiteral("input"), input}}, worker,
                    workerJob);
    }

    // The failure's sentence; empty for a success.
    static QString failure(const QJsonObject& result)
    {
        return result.value(QStringLiteral("isError")).toBool() ? resultText(result) : QString();
    }
    // The reply of a successful call.
    static QJsonObject payload(const QJsonObject& result)
    {
        EXPECT_FALSE(result.contains(QStringLiteral("isError"))) << resultText(result).toStdString();
        return resultPayload(result);
    }

    // Adds a stored result of the project with one version per summary, each by the author.
    QUuid addResult(const QUuid& projectID, const QStringList& summaries, FunctionRef<void(ProjectResult&)> edit = {},
                    const std::optional<QUuid>& author = std::nullopt)
    {
        ProjectResult result;
        result.projectID = projectID;
        result.title = QStringLiteral("Findings");
        result.status = ResultStatus::inReview;
        result.revision = summaries.size();
        result.createdAt = clock.date();
        result.updatedAt = clock.date();
        for (const QString& summary : summaries) {
            ResultVersion version;
            version.number = result.versions.size() + 1;
            version.summary = summary;
            version.body = summary + QStringLiteral(" in full");
            version.createdAt = clock.date();
            version.authorAgentID = author;
            result.versions.append(version);
        }
        if (edit)
            edit(result);
        store->editState([&](OfficeState& state) {
            QList<ProjectResult> results = state.results.value_or(QList<ProjectResult>{});
            results.append(result);
            state.results = results;
        });
        return result.id;
    }

    const OfficeProject& storedProject(const QUuid& id) const { return *store->state().project(id); }
    const ProjectResult& storedResult(const QUuid& id) const { return *store->state().result(id); }

    static QString idText(const QUuid& id) { return json::uuidText(id); }

    QUuid directorJob;
    QUuid workerJob;
    QString folder;
};

} // namespace lnh::test
