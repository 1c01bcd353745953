#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/views/TessikConnectionPage.h"
#include "tessik/views/TessikOfficeState.h"
#include "tessik/views/TessikSetupSection.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QUuid quillonID{u"5a0c4f7e-93d1-4b8a-a2f6-1e7d0c9b3a42"_s};

// The gallery's company with the Tessik office "Quillon" beside its local offices Studio (led by
// Mira) and Lab; the connection page as the office page's scroll view holds it, 1024 wide.
class TessikConnectionScreens : public ::testing::Test {
protected:
    TessikConnectionScreens() : store(screens::galleryOffice(dir.path()))
    {
        Office quillon;
        quillon.id = quillonID;
        quillon.name = u"Quillon"_s;
        quillon.driver = u"tessik"_s;
        store->editState([&](OfficeState& state) { state.offices.append(quillon); });
    }

    void connect(bool connected, const QList<QUuid>& allowed)
    {
        store->editState([&](OfficeState& state) {
            TessikConnection saved;
            saved.endpoint = u"https://tessik.quillon.example"_s;
            saved.principal = u"robin@quillon.example"_s;
            saved.displayName = u"Robin Ashdown"_s;
            saved.organization = u"Quillon Research"_s;
            saved.connected = connected;
            saved.allowedLocalOfficeIDs = allowed;
            state.office(quillonID)->tessik = saved;
        });
    }
    QUuid localOffice(const QString& name) const
    {
        for (const Office& office : store->state().offices) {
            if (office.name == name)
                return office.id;
        }
        ADD_FAILURE() << name.toStdString();
        return {};
    }

    void save(const QString& name, int height)
    {
        state = std::make_unique<TessikOfficeState>(*store, *store->state().office(quillonID),
                                                    TessikOfficeState::Page::connection);
        host = std::make_unique<QWidget>();
        host->setPalette(office::darkPalette(host->palette()));
        OfficeColors::fillBackground(host.get(), OfficeColors::desk());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TessikConnectionPage(*state, host.get()));
        layout->addStretch(1);
        host->resize(1024, height);
        host->show();
        screens::save(*host, name);
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<TessikOfficeState> state;
    std::unique_ptr<QWidget> host;
};

TEST_F(TessikConnectionScreens, SignedOut)
{
    save(u"tessik-connection-signed-out"_s, 820);
}

TEST_F(TessikConnectionScreens, SignedInWithGrants)
{
    connect(true, {localOffice(u"Studio"_s)});
    save(u"tessik-connection-signed-in"_s, 940);
}

TEST_F(TessikConnectionScreens, KeychainIssue)
{
    connect(false, {localOffice(u"Studio"_s)});
    tessik::officeStatus(*store).issue.edit([](QMap<QUuid, QString>& issues) {
        issues.insert(quillonID, u"The Tessik session is unavailable in the system keyring. "
                                 u"Choose Allow keyring access or sign in again in Connection settings."_s);
    });
    save(u"tessik-connection-issue"_s, 1010);
}

// One setup step on its own, at the width of a narrow column, with a field as its content.
TEST_F(TessikConnectionScreens, SetupSection)
{
    QWidget frame;
    frame.setPalette(office::darkPalette(frame.palette()));
    OfficeColors::fillBackground(&frame, OfficeColors::desk());
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(20);
    auto* section = new TessikSetupSection(u"01"_s, u"Connect your workspace"_s,
                                           u"Use the address you normally open to work with Tessik."_s, &frame);
    auto* field = new QLineEdit;
    field->setPlaceholderText(u"https://tessik.yourcompany.com"_s);
    section->content()->addWidget(new OfficeDialogField(u"Tessik address"_s, new OfficeFieldSurface(field)));
    section->content()->addWidget(new TessikInlineNotice(
        u"Review and send prepared handoffs here. Your Tessik account\u2019s permissions apply to every request."_s,
        u"person.crop.circle.badge.checkmark"_s, OfficeColors::muted()));
    layout->addWidget(section);
    layout->addWidget(new TessikInlineNotice(
        u"Tessik rejected this request (HTTP 403). Check your access in Tessik. No permissions were changed."_s,
        u"exclamationmark.circle"_s, OfficeColors::orange()));
    layout->addStretch(1);
    frame.resize(460, 420);
    frame.show();
    screens::save(frame, u"tessik-setup-section"_s);
}

} // namespace
} // namespace lnh
