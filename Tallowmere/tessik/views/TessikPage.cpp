#include "tessik/views/TessikPage.h"

#include "tessik/views/TessikOfficeView.h"
#include "viewblocks/panels/OfficePageView.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

class TessikPage : public OfficePageView {
public:
    TessikPage(OfficePageContext& context, const Office& office, bool connection)
    {
        setObjectName(u"tessikPage"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new TessikOfficeView(context.store(), office, connection, this));
    }

    void refresh() override {}
};

} // namespace

OfficePageView* tessik::officePage(const PageMaking& making)
{
    const std::optional<Office> office = making.context.state().office();
    if (!office)
        return nullptr;
    return new TessikPage(making.context, *office, making.connectionForm);
}

} // namespace lnh
