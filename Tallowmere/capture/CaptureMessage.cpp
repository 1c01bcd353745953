#include "capture/CaptureMessage.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lnh {

QList<Office> capture::captureOffices(const OfficeState& state)
{
    QList<Office> offices;
    for (const Office& office : state.offices)
        if (office.isLocal())
            offices.append(office);
    return offices;
}

std::optional<QUuid> capture::openingOffice(const OfficeState& state, const std::optional<QUuid>& asked)
{
    const QList<Office> offices = captureOffices(state);
    if (asked)
        for (const Office& office : offices)
            if (office.id == *asked)
                return office.id;
    if (offices.isEmpty())
        return std::nullopt;
    return offices.constFirst().id;
}

QList<Desk> capture::captureAgents(const OfficeState& state, const std::optional<QUuid>& officeID)
{
    QList<Desk> agents;
    if (!officeID)
        return agents;
    for (const Desk& desk : state.desks)
        if (desk.officeID == *officeID && !desk.paused.value_or(false) && !desk.archived.value_or(false))
            agents.append(desk);
    std::stable_sort(agents.begin(), agents.end(), [](const Desk& first, const Desk& second) {
        if (first.isCoordinator() != second.isCoordinator())
            return first.isCoordinator();
        // UTF-16 order of composed text is the scalar order outside the surrogate range; compare
        // the scalars themselves so that characters beyond it sort right too.
        const QList<uint> a = first.name.normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> b = second.name.normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    });
    return agents;
}

std::optional<QUuid> capture::chosenAgent(const QList<Desk>& agents)
{
    for (const Desk& desk : agents)
        if (desk.isCoordinator())
            return desk.id;
    if (agents.isEmpty())
        return std::nullopt;
    return agents.constFirst().id;
}

QList<OfficeProject> capture::captureProjects(const OfficeState& state, const std::optional<QUuid>& officeID)
{
    QList<OfficeProject> projects;
    if (!officeID || !state.projects)
        return projects;
    for (const OfficeProject& project : *state.projects)
        if (project.officeID == *officeID && !project.remoteOfficeID && !project.archived)
            projects.append(project);
    return projects;
}

bool capture::canSend(const SendState& state)
{
    return state.hasAgent && (!state.message.trimmed().isEmpty() || state.hasAttachments)
           && state.message.toUtf8().size() <= messageByteLimit && !state.voiceBusy && !state.capturing && !state.saveIssue;
}

QString capture::capturePrompt(const QString& message)
{
    const QString trimmed = message.trimmed();
    return trimmed.isEmpty() ? QString::fromUtf8(filesOnlyPrompt) : trimmed;
}

QString capture::captureTitle(const QString& prompt)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, prompt);
    qsizetype count = 0;
    while (count < titleLength && graphemes.toNextBoundary() != -1)
        ++count;
    return count < titleLength ? prompt : prompt.left(graphemes.position());
}

QString capture::withTranscript(const QString& message, const QString& transcript)
{
    return message.isEmpty() ? transcript : message + QStringLiteral("\n\n") + transcript;
}

} // namespace lnh
