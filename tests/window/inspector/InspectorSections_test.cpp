#include "window/inspector/InspectorSections.h"

#include "store/StoreFixture.h"
#include "window/inspector/JobInspector.h"

#include <QLayout>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(InspectorSections, EverySectionHasOneRowInItsOrderWithAMaker)
{
    const QList<InspectorSectionInfo>& sections = inspector::inspectorSections();
    // The list reaches the end of the enumeration, so no section stops the walk early.
    ASSERT_EQ(sections.size(), int(InspectorSection::count));
    for (int i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int(sections[i].section), i);
        EXPECT_NE(sections[i].make, nullptr);
    }
}

using InspectorColumnTest = test::StoreTest;

TEST_F(InspectorColumnTest, TheSheetsColumnHoldsEverySectionOnceInTheTablesOrder)
{
    store->hooks.schedule = [] {};
    const QUuid jobID = addJob(JobStatus::done);
    JobInspector inspector(*store, *store->job(jobID), *store->desk(worker), {}, {});
    const auto* scroll = inspector.findChild<QScrollArea*>(u"inspectorSections"_s);
    ASSERT_NE(scroll, nullptr);
    const QLayout* column = scroll->widget()->layout();
    int last = -1;
    for (const InspectorSectionInfo& row : inspector::inspectorSections()) {
        SCOPED_TRACE(int(row.section));
        const QWidget* view = inspector.section(row.section);
        ASSERT_NE(view, nullptr);
        const int at = column->indexOf(view);
        EXPECT_GT(at, last);
        last = at;
    }
}

} // namespace
} // namespace lnh
