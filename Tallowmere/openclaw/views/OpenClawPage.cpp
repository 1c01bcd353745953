#include "openclaw/views/OpenClawPage.h"

#include "openclaw/views/OpenClawOfficeView.h"
#include "viewblocks/panels/OfficePageView.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

class OpenClawPage : public OfficePageView {
public:
    OpenClawPage(OfficePageContext& context, const Office& office, bool editing)
    {
        setObjectName(u"openClawPage"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new OpenClawOfficeView(context.store(), office, editing, this));
    }

    void refresh() override {}
};

} // namespace

OfficePageView* openclaw::officePage(const PageMaking& making)
{
    const std::optional<Office> office = making.context.state().office();
    if (!office)
        return nullptr;
    return new OpenClawPage(making.context, *office, making.connectionForm);
}

} // namespace lnh
