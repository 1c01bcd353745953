#include "viewblocks/state/SettingsPageContext.h"

#include "model/Job.h"
#include "store/OfficeStore.h"

#include <algorithm>

namespace lnh {

SettingsPageContext::SettingsPageContext(OfficeStore& store, const Office& office, SettingsPageRequests requests,
                                         QObject* parent)
    : QObject(parent), store_(store), office_(office), requests_(std::move(requests))
{
}

Office SettingsPageContext::current() const
{
    for (const Office& office : store_.state().offices) {
        if (office.id == office_.id)
            return office;
    }
    return office_;
}

QList<Desk> SettingsPageContext::agents() const
{
    QList<Desk> agents;
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == office_.id && !desk.archived.value_or(false))
            agents.append(desk);
    }
    return agents;
}

bool SettingsPageContext::officeBusy() const
{
    return std::ranges::any_of(store_.openJobs(), [this](const Job& job) {
        return job.officeID == office_.id
            && (job.status == JobStatus::queued || job.status == JobStatus::running || job.status == JobStatus::approval);
    });
}

void SettingsPageContext::loadBuffers()
{
    const OfficePreferences preferences = store_.state().preferences.value_or(OfficePreferences{});
    state_.companyName = preferences.companyName.value_or(QStringLiteral("Your company"));
    state_.officeName = current().name;
    state_.displayName = preferences.displayName;
    state_.style = preferences.responseStyle;
}

void SettingsPageContext::askSignOut(const QString& accountID)
{
    state_.logout = accountID;
    Q_EMIT stateChanged();
}

void SettingsPageContext::reviewSetup()
{
    state_.showSetup = true;
    Q_EMIT stateChanged();
}

} // namespace lnh
