#include "automations/views/AutomationsPage.h"

#include "automations/AutomationStore.h"
#include "automations/views/AutomationsView.h"
#include "store/OfficeStore.h"
#include "viewblocks/panels/OfficePageView.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QCoro::Task<std::expected<void, AutomationFailure>> unavailable()
{
    co_return std::unexpected(AutomationFailure{u"Automations are not available yet."_s});
}

class AutomationsPage : public OfficePageView {
public:
    explicit AutomationsPage(OfficePageContext& context) : context_(context)
    {
        setObjectName(u"automationsPage"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        const std::optional<Office> office = context.state().office();
        if (!office)
            return; // the window shows no page without an office
        QPointer<OfficeStore> store = &context.store();
        auto save = [store](const OfficeAutomation& automation) {
            return store ? automations::saveAutomation(*store, automation, Date::now()) : unavailable();
        };
        auto remove = [store](const QUuid& id) { return store ? automations::removeAutomation(*store, id) : unavailable(); };
        view_ = new AutomationsView(*office, context.state().agents(), schedules(*office), save, remove, store, this);
        column->addWidget(view_);
    }

    void refresh() override
    {
        const std::optional<Office> office = context_.state().office();
        if (view_ && office && office->id == view_->office().id)
            view_->setInputs(*office, context_.state().agents(), schedules(*office));
    }

private:
    QList<OfficeAutomation> schedules(const Office& office) const
    {
        QList<OfficeAutomation> own;
        for (const OfficeAutomation& automation : context_.store().state().automations.value_or(QList<OfficeAutomation>{})) {
            if (automation.officeID == office.id)
                own.append(automation);
        }
        return own;
    }

    OfficePageContext& context_;
    AutomationsView* view_ = nullptr;
};

} // namespace

OfficePageView* automations::automationsPage(const PageMaking& making)
{
    return new AutomationsPage(making.context);
}

} // namespace lnh
