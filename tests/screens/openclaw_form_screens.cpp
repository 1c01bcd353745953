#include "openclaw/views/OpenClawConnectionForm.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The form as the OpenClaw office page shows it: in a scroll view on the page's darkest surface.
class OpenClawFormScreens : public ::testing::Test {
protected:
    OpenClawFormScreens() : store(screens::galleryOffice(dir.path()))
    {
        Office harbour = screens::harbourGateway();
        officeID = harbour.id;
        harbour.openClaw.reset();
        store->editState([&](OfficeState& state) { state.offices.append(harbour); });
    }

    QScrollArea& page()
    {
        form = new OpenClawConnectionForm(*store, officeID);
        scroll.setWidget(form);
        scroll.setWidgetResizable(true);
        scroll.setFrameShape(QFrame::NoFrame);
        OfficeColors::fillBackground(&scroll, OfficeColors::desk());
        OfficeColors::fillBackground(form, OfficeColors::desk());
        // The window's light text, which the page's labels inherit.
        QPalette palette = form->palette();
        palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
        form->setPalette(palette);
        scroll.resize(760, 1060);
        return scroll;
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    QScrollArea scroll;
    OpenClawConnectionForm* form = nullptr;
};

TEST_F(OpenClawFormScreens, NewConnection)
{
    screens::save(page(), u"openclaw-form"_s);
}

TEST_F(OpenClawFormScreens, WithIssue)
{
    store->editState([&](OfficeState& state) {
        state.office(officeID)->openClaw = OpenClawConnection{.gateway = u"https://gateway.example"_s, .agent = u"Ines"_s,
                                                              .credentialID = u"CRED-1"_s, .leadName = u"Ines"_s,
                                                              .sshProfile = u"mini-ines"_s};
    });
    openclaw::officeStatus(*store).status.edit([&](QMap<QUuid, QString>& status) {
        status[officeID] = u"Gateway access denied. Check the token and permissions."_s;
    });
    QScrollArea& shown = page();
    form->findChild<QLineEdit*>(u"sshProfile"_s)->setText(u"-mini ines"_s);
    form->saveAndCheck();
    ASSERT_TRUE(test::waitUntil([&] { return !form->issue().isEmpty(); }));
    screens::save(shown, u"openclaw-form-issue"_s);
}

} // namespace
} // namespace lnh
