#include "knowledge/views/KnowledgeCenterView.h"
#include "knowledge/views/KnowledgeEditor.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisclosureToggle.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The knowledge of the gallery's office "Studio" (tests/fixtures/ui/office.json): a reviewed
// decision of the spring catalogue, a convention, a fact from the connected gateway "Harbour
// gateway", an open question, Theo's private handoff and two archived records; its second office
// "Lab" has none.
class KnowledgeScreens : public ::testing::Test {
protected:
    KnowledgeScreens()
    {
        store = screens::galleryOffice(dir.path());
        const Office harbour = screens::harbourGateway();
        store->editState([&](OfficeState& state) {
            state.offices.append(harbour);
            state.office(studio)->memory = u"Answer customers within one working day. Prices come from the February "
                                           u"list until Nora approves a new one."_s;
        });
    }

    KnowledgeCenterView& open(const QUuid& officeID)
    {
        center = std::make_unique<KnowledgeCenterView>(*store->state().office(officeID), *store);
        center->setPalette(office::darkPalette(center->palette()));
        center->resize(1100, 780);
        center->show();
        return *center;
    }

    QUuid record(const QString& title) const
    {
        for (const KnowledgeRecord& record : store->state().knowledge.value_or(QList<KnowledgeRecord>{}))
            if (record.title == title)
                return record.id;
        return {};
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    const QUuid lab{u"9FBF9A9E-7255-4927-95E7-DC8E742E324A"_s};
    test::ManualClock clock{Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC))};
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<KnowledgeCenterView> center;
};

TEST_F(KnowledgeScreens, ListWithARecordOpen)
{
    KnowledgeCenterView& view = open(studio);
    view.select(record(u"Ship the spring catalogue on 14 March"_s));
    screens::save(view, u"knowledge-center"_s);

    view.select(record(u"Supplier lead time is three weeks"_s));
    view.rulesToggle()->click();
    screens::save(view, u"knowledge-center-remote-record-and-rules"_s);
}

TEST_F(KnowledgeScreens, EmptyAndNothingFound)
{
    KnowledgeCenterView& empty = open(lab);
    screens::save(empty, u"knowledge-center-empty"_s);

    KnowledgeCenterView& search = open(studio);
    search.setQuery(u"zebra"_s);
    screens::save(search, u"knowledge-center-no-match"_s);
}

TEST_F(KnowledgeScreens, ArchivedRecords)
{
    KnowledgeCenterView& view = open(studio);
    view.setShowArchived(true);
    view.select(record(u"Old courier contract ended"_s));
    screens::save(view, u"knowledge-center-archived"_s);
}

TEST_F(KnowledgeScreens, TheEditor)
{
    KnowledgeCenterView& view = open(studio);
    view.addKnowledge();
    ASSERT_NE(view.editor(), nullptr);
    screens::save(*view.editor(), u"knowledge-editor-new"_s);
    view.editor()->reject();
    screens::settle();

    view.select(record(u"Stock tool handoff"_s));
    view.editRecord();
    ASSERT_NE(view.editor(), nullptr);
    screens::save(*view.editor(), u"knowledge-editor-edit"_s);

    // The knowledge base's refusal, shown above the footer.
    view.editor()->bodyField()->clear();
    view.editor()->save();
    screens::save(*view.editor(), u"knowledge-editor-refused"_s);
}

} // namespace
} // namespace lnh
