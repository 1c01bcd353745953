#include "capabilities/views/CapabilitySettings.h"

#include "capabilities/views/CapabilityTemplateDetail.h"
#include "capabilities/views/CapabilityViewFixture.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionsScreenModel.h"
#include "extensions/views/ManagedExtensionsView.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QStringList templateIDs(const QList<AgentRoleTemplate>& roles)
{
    QStringList ids;
    for (const AgentRoleTemplate& role : roles)
        ids.append(role.id);
    return ids;
}

class CapabilitySettingsTest : public test::CapabilityViewTest {
protected:
    std::unique_ptr<CapabilitySettings> make(const QUuid& officeID, bool withAsk = true)
    {
        auto view = std::make_unique<CapabilitySettings>(officeOf(officeID), *store, configure(), openOffice(),
                                                         withAsk ? askDirector() : nullptr);
        view->resize(1200, 800);
        view->show();
        QApplication::processEvents();
        return view;
    }
};

TEST_F(CapabilitySettingsTest, TheTemplatesFollowTheSearchTextAndTheChosenDepartment)
{
    const auto view = make(office);
    EXPECT_EQ(view->tab(), CapabilitySettings::Tab::templates);
    EXPECT_EQ(templateIDs(view->templates()), templateIDs(AgentTemplates::all())) << "every template at first";

    const struct {
        const char* name;
        QString query;
        QString department;
        QStringList ids; // empty: every template of the department
        std::optional<Department> only;
    } cases[] = {
        {"all departments", {}, u"all"_s, {}, std::nullopt},
        {"a department by its raw value", {}, u"quality"_s, {u"quality"_s, u"security"_s, u"accessibility"_s}, Department::quality},
        {"white space is no search", u"  \t "_s, u"design"_s, {u"design"_s}, Department::design},
        {"a term within the department", u"release"_s, u"operations"_s, {u"technical-writing"_s, u"release"_s}, Department::operations},
        {"every term must match, in any case", u"SECURITY threat"_s, u"all"_s, {u"security"_s}, std::nullopt},
        {"a choice that is no raw value means every department", u"security"_s, u"Quality"_s, {u"security"_s}, std::nullopt},
        {"nothing matches", u"zebra"_s, u"all"_s, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->searchField()->setText(c.query);
        view->setDepartment(c.department);
        EXPECT_EQ(view->query(), c.query);
        const QStringList shown = templateIDs(view->templates());
        EXPECT_EQ(shown, templateIDs(AgentTemplates::filtered(c.query, c.only)));
        if (!c.ids.isEmpty()) {
            EXPECT_EQ(shown, c.ids);
        }
        for (const AgentRoleTemplate& role : view->templates()) {
            if (c.only) {
                EXPECT_EQ(role.department, *c.only) << role.id.toStdString();
            }
            QAbstractButton* card = view->templateCard(role.id);
            ASSERT_NE(card, nullptr) << role.id.toStdString();
            EXPECT_TRUE(card->isVisibleTo(view.get()));
        }
        EXPECT_EQ(view->emptyState()->isVisibleTo(view.get()), shown.isEmpty());
    }
}

TEST_F(CapabilitySettingsTest, NothingMatchingSaysWhatToTry)
{
    const auto view = make(office);
    view->setQuery(u"zebra"_s);
    ASSERT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyState()->findChild<QLabel*>(u"templatesEmptyTitle"_s)->text(), u"No matching templates"_s);
    EXPECT_EQ(view->emptyState()->findChild<QLabel*>(u"templatesEmptyDescription"_s)->text(),
              u"Try a role, deliverable or capability, or choose another department."_s);
    EXPECT_FALSE(view->findChild<QScrollArea*>(u"templateGrid"_s)->isVisibleTo(view.get()));

    view->setQuery(QString());
    EXPECT_FALSE(view->emptyState()->isVisibleTo(view.get()));
}

TEST_F(CapabilitySettingsTest, TheDepartmentSelectOffersEveryDepartmentAfterAll)
{
    const QList<OfficeSelectOption> options = CapabilitySettings::departmentOptions();
    ASSERT_EQ(options.size(), 6);
    EXPECT_EQ(options.first().value.toString(), u"all"_s);
    EXPECT_EQ(CapabilitySettings::departmentOf(u"all"_s), std::nullopt);
    for (qsizetype i = 1; i < options.size(); ++i) {
        const std::optional<Department> department = CapabilitySettings::departmentOf(options[i].value.toString());
        ASSERT_TRUE(department.has_value()) << options[i].title.toStdString();
        EXPECT_EQ(options[i].title, departmentTitle(*department));
    }

    // The select drives the filter.
    const auto view = make(office);
    Q_EMIT view->departmentSelect()->chosen(u"design"_s);
    EXPECT_EQ(templateIDs(view->templates()), QStringList{u"design"_s});
}

TEST_F(CapabilitySettingsTest, AChosenTemplateShowsItsBriefAndHandsItToTheDirector)
{
    const auto view = make(office);
    EXPECT_EQ(view->detail(), nullptr);
    view->templateCard(u"security"_s)->click();
    CapabilityTemplateDetail* detail = view->detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisibleTo(view.get()));
    const AgentRoleTemplate role = *view->selectedTemplate();
    EXPECT_EQ(role.id, u"security"_s);
    EXPECT_TRUE(view->templateCard(u"security"_s)->isChecked()) << "the card of the template shown is marked";
    EXPECT_FALSE(view->templateCard(u"design"_s)->isChecked());
    EXPECT_EQ(detail->briefLabel()->text(), role.prompt());
    const auto* heading = detail->findChild<QLabel*>(u"briefHeading"_s);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), u"Brief for your director"_s);

    ASSERT_TRUE(detail->askButton()->isEnabled());
    EXPECT_EQ(detail->askButton()->text(), u"Ask "_s + store->desk(director)->name);
    detail->askButton()->click();
    EXPECT_EQ(asked, QList<QString>{role.prompt()});

    // A search that no longer lists it puts the detail away; listed again, it is back.
    view->setQuery(u"zebra"_s);
    EXPECT_EQ(view->selectedTemplate(), std::nullopt);
    EXPECT_FALSE(view->findChild<QWidget*>(u"templateDetailPane"_s)->isVisibleTo(view.get()));
    view->setQuery(u"security"_s);
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->role().id, u"security"_s);

    // Its close button lets it go.
    view->detail()->closeButton()->click();
    EXPECT_EQ(view->selectedTemplate(), std::nullopt);
    EXPECT_FALSE(view->templateCard(u"security"_s)->isChecked());
    EXPECT_FALSE(view->findChild<QWidget*>(u"templateDetailPane"_s)->isVisibleTo(view.get()));
}

TEST_F(CapabilitySettingsTest, OnlyAnOfficeWithADirectorHereCanBeAsked)
{
    const QUuid empty = [&] {
        Office bare;
        bare.name = u"Annex"_s;
        store->editState([&](OfficeState& state) { state.offices.append(bare); });
        return bare.id;
    }();
    const struct {
        const char* name;
        QUuid office;
        bool withAsk;
        bool enabled;
    } cases[] = {
        {"a local office with its director", office, true, true},
        {"a remote office", remote, true, false},
        {"a local office without a director", empty, true, false},
        {"no ask action given", office, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = make(c.office, c.withAsk);
        view->selectTemplate(u"design"_s);
        ASSERT_NE(view->detail(), nullptr);
        EXPECT_EQ(view->detail()->askButton()->isEnabled(), c.enabled);
        view->detail()->askButton()->click();
    }
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(CapabilitySettingsTest, OpenIntegrationsShowsTheIntegrationsSection)
{
    const auto view = make(office);
    view->openIntegrationsButton()->click();
    EXPECT_EQ(configured, QList<SettingsSection>{SettingsSection::integrations});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CapabilitySettingsTest, ARemoteOfficeOffersItsConnectionForm)
{
    EXPECT_EQ(make(office)->openConnectionButton(), nullptr) << "a local office has no connection form";

    const auto view = make(remote);
    QAbstractButton* connection = view->openConnectionButton();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->text(), u"Open connection"_s);
    EXPECT_TRUE(connection->isVisibleTo(view.get()));
    connection->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first, remote);
    EXPECT_TRUE(opened.first().second);
}

TEST_F(CapabilitySettingsTest, TheTabsAreTheTemplatesAndTheExtensions)
{
    const auto view = make(office);
    const QList<OfficeSelectOption> options = view->tabs()->options();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].title, u"Templates"_s);
    EXPECT_EQ(options[1].title, u"Extensions"_s);
    EXPECT_EQ(view->tabs()->selection(), options[0].value);
    EXPECT_EQ(view->extensions(), nullptr) << "the extensions screen is made when its tab first shows";
    EXPECT_TRUE(view->searchField()->isVisibleTo(view.get()));

    view->tabs()->segment(1)->click();
    EXPECT_EQ(view->tab(), CapabilitySettings::Tab::extensions);
    ASSERT_NE(view->extensions(), nullptr);
    EXPECT_TRUE(view->extensions()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->searchField()->isVisibleTo(view.get()));

    view->tabs()->segment(0)->click();
    EXPECT_EQ(view->tab(), CapabilitySettings::Tab::templates);
    EXPECT_TRUE(view->searchField()->isVisibleTo(view.get()));
}

TEST_F(CapabilitySettingsTest, TheGridTakesTheColumnsItsWidthHolds)
{
    const auto view = make(office);
    auto* grid = view->findChild<QScrollArea*>(u"templateGrid"_s);
    for (const int width : {700, 1500}) {
        SCOPED_TRACE(width);
        view->resize(width, 800);
        QApplication::processEvents();
        EXPECT_EQ(view->gridColumns(), extensionsLayout::gridColumns(grid->viewport()->width()));
        // Every column within sight: the cards narrow rather than run past the edge.
        EXPECT_LE(grid->widget()->width(), grid->viewport()->width());
    }
    EXPECT_GE(view->gridColumns(), 3);
}

} // namespace
} // namespace lnh
