#include "cloud/views/CloudPage.h"

#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudOfficeView.h"
#include "cloud/views/CloudTeamSettingsView.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/LaterPlaceholder.h"
#include "viewblocks/panels/OfficePageView.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

class CloudPage : public OfficePageView {
public:
    CloudPage(OfficePageContext& context, CloudOfficeCenter& center, const QString& cloudOfficeID)
    {
        setObjectName(u"cloudPage"_s);
        const OfficePreferences preferences =
            context.store().state().preferences.value_or(OfficePreferences());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new CloudOfficeView(center, cloudOfficeID, preferences.animateOffice,
                                              preferences.showWorkActivity, this));
    }

    void refresh() override {}
};

} // namespace

OfficePageView* cloud::officePage(const PageMaking& making)
{
    CloudOfficeCenter* center = making.context.state().cloudCenter();
    const std::optional<CloudOfficeSummary> shown = making.context.state().cloudOffice();
    if (!center || !shown)
        return nullptr;
    return new CloudPage(making.context, *center, shown->id);
}

QWidget* cloud::teamSection(const SectionMaking& making)
{
    CloudOfficeCenter* center = cloud::cloudCenter(making.context.store());
    if (!center)
        return kit::laterPlaceholder(u"The team and cloud section"_s, making.holder);
    const Office current = making.context.current();
    auto* team = new CloudTeamSettingsView(*center, current.id, current.name, making.holder);
    if (const auto& reveal = making.context.store().hooks.revealFolder)
        team->setPanels({.revealFolder = reveal});
    return team;
}

} // namespace lnh
