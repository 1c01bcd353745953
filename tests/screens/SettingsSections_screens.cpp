#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/settings/AppearanceSettings.h"
#include "window/settings/GeneralSettings.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A section as the settings page holds it: 780 points wide, inset 30 on the page's panel colour.
class SettingsSectionScreens : public test::StoreTest {
protected:
    SettingsSectionScreens()
    {
        context = std::make_unique<SettingsPageContext>(*store, *store->state().office(office), SettingsPageRequests{});
        context->loadBuffers();
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, OfficeColors::panel());
        palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
        page.setPalette(palette);
        column = new QVBoxLayout(&page);
        column->setContentsMargins(30, 30, 30, 30);
    }

    void shoot(QWidget* section, const QString& name)
    {
        column->addWidget(section);
        page.resize(840, 400);
        page.show();
        screens::settle();
        page.resize(840, page.heightForWidth(840) > 0 ? page.heightForWidth(840) : page.sizeHint().height());
        screens::save(page, name);
    }

    std::unique_ptr<SettingsPageContext> context;
    QWidget page;
    QVBoxLayout* column = nullptr;
};

TEST_F(SettingsSectionScreens, Appearance)
{
    shoot(new AppearanceSettings(*context), u"settings-section-appearance"_s);
}

TEST_F(SettingsSectionScreens, General)
{
    shoot(new GeneralSettings(*context), u"settings-section-general"_s);
}

} // namespace
} // namespace lnh
