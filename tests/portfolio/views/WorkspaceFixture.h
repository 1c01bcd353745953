#pragma once

// The office "Studio" of the portfolio fixture with records of every origin, for the Projects and
// Results pages and what they derive.

#include "base/FunctionRef.h"
#include "portfolio/PortfolioFixture.h"
#include "portfolio/views/PortfolioWorkspaceModel.h"

#include <QStringList>

namespace lnh::test {

inline QStringList names(const QList<OfficeProject>& projects)
{
    QStringList found;
    for (const OfficeProject& project : projects)
        found << project.name;
    return found;
}
inline QStringList titles(const QList<ProjectResult>& results)
{
    QStringList found;
    for (const ProjectResult& result : results)
        found << result.title;
    return found;
}
inline QStringList names(const QList<Office>& offices)
{
    QStringList found;
    for (const Office& listed : offices)
        found << listed.name;
    return found;
}

// The office "Studio" with its director Mira, beside the OpenClaw offices "Gateway" (led by Ada)
// and "harbour" with saved connections, "Loft" without one and the Tessik office "Tessik HQ".
// Its projects, newest first: Atlas (local, active), Beacon (local, blocked), Compass (Gateway),
// Delta (harbour), Ember (Tessik HQ), Fjord (local, archived); the second local office has one
// of its own.
class PortfolioWorkspaceTest : public PortfolioTest {
protected:
    PortfolioWorkspaceTest()
    {
        store->hooks.schedule = [] {};
        store->editState([&](OfficeState& state) {
            state.office(office)->name = QStringLiteral("Studio");
            state.desk(director)->name = QStringLiteral("Mira");
            state.office(annex)->name = QStringLiteral("Annex");
            Office& gatewayOffice = *state.office(gateway);
            gatewayOffice.name = QStringLiteral("Gateway");
            gatewayOffice.openClaw->leadName = QStringLiteral("Ada");
            state.office(tessik)->name = QStringLiteral("Tessik HQ");
            harbour = addOffice(state, QStringLiteral("openclaw"), [](Office& o) {
                o.name = QStringLiteral("harbour");
                o.openClaw = OpenClawConnection{};
            });
            loft = addOffice(state, QStringLiteral("openclaw"), [](Office& o) { o.name = QStringLiteral("Loft"); });
        });
        atlas = place(QStringLiteral("Atlas"), 600, [](OfficeProject& p) { p.status = ProjectStatus::active; });
        beacon = place(QStringLiteral("Beacon"), 500, [](OfficeProject& p) { p.status = ProjectStatus::blocked; });
        compass = place(QStringLiteral("Compass"), 400, [&](OfficeProject& p) { p.remoteOfficeID = gateway; });
        delta = place(QStringLiteral("Delta"), 300, [&](OfficeProject& p) { p.remoteOfficeID = harbour; });
        ember = place(QStringLiteral("Ember"), 200, [&](OfficeProject& p) { p.remoteOfficeID = tessik; });
        fjord = place(QStringLiteral("Fjord"), 100, [](OfficeProject& p) { p.archived = true; });
        place(QStringLiteral("Annex work"), 700, [&](OfficeProject& p) { p.officeID = annex; });
    }

    QUuid place(const QString& name, double updated, FunctionRef<void(OfficeProject&)> edit = {})
    {
        return addProjectTo(*store, office, [&](OfficeProject& project) {
            project.name = name;
            project.goal = name + QStringLiteral(" goal");
            project.updatedAt = Date{updated};
            if (edit)
                edit(project);
        });
    }

    ProjectResult resultOf(const QUuid& projectID, const QString& title, double updated,
                           FunctionRef<void(ProjectResult&)> edit = {})
    {
        return placeResult(projectID, [&](ProjectResult& result) {
            result.title = title;
            result.updatedAt = Date{updated};
            if (edit)
                edit(result);
        });
    }

    // The callbacks the office window hands a workspace, which note what they are given.
    std::function<void(const Job&)> openJob()
    {
        return [this](const Job& job) { opened.append(job.id); };
    }
    std::function<void(const QString&)> askDirector()
    {
        return [this](const QString& text) { asked.append(text); };
    }

    QUuid harbour;
    QUuid loft;
    QUuid atlas;
    QUuid beacon;
    QUuid compass;
    QUuid delta;
    QUuid ember;
    QUuid fjord;
    QList<QUuid> opened;
    QStringList asked;
};

} // namespace lnh::test
