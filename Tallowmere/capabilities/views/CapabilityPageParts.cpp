#include "capabilities/views/CapabilityPageParts.h"

#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

const capabilities::PageHeading& capabilities::capabilitiesHeading()
{
    static const PageHeading heading{u"Capabilities"_s, u"square.stack.3d.up"_s,
                                     u"What your team can do, where it runs and which permissions apply."_s};
    return heading;
}

const capabilities::PageHeading& capabilities::integrationsHeading()
{
    static const PageHeading heading{u"Integrations"_s, u"link"_s,
                                     u"Office connections, AI subscriptions and the tools behind your team."_s};
    return heading;
}

QWidget* capabilities::pageHeader(const PageHeading& info, QHBoxLayout*& actions, QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(u"pageHeader"_s);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    QFont titleFont = OfficeFonts::system(26, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    titles->addWidget(kit::textLabel(u"pageTitle"_s, info.title, titleFont, Qt::white, header));
    auto* subtitle = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, header);
    subtitle->setObjectName(u"pageSubtitle"_s);
    subtitle->setText(info.subtitle);
    titles->addWidget(subtitle);
    line->addLayout(titles, 1);
    actions = new QHBoxLayout;
    actions->setSpacing(8);
    line->addLayout(actions);
    line->setAlignment(actions, Qt::AlignTop);
    return header;
}

OfficeQuietButton* capabilities::openConnectionButton(const Office& office,
                                                      std::function<void(const QUuid&, bool)> openOffice, QWidget* parent)
{
    if (office.isLocal())
        return nullptr;
    auto* button = new OfficeQuietButton(u"Open connection"_s, false, parent);
    button->setObjectName(u"openConnection"_s);
    button->setSymbol(u"network"_s);
    button->setAutoDefault(false);
    button->setEnabled(bool(openOffice));
    QObject::connect(button, &QAbstractButton::clicked, button, [id = office.id, openOffice = std::move(openOffice)] {
        if (openOffice)
            openOffice(id, true);
    });
    return button;
}

std::optional<Desk> capabilities::askableDirector(const OfficeStore& store, const Office& office)
{
    if (!office.isLocal())
        return std::nullopt;
    for (const Desk& desk : store.state().desks) {
        if (desk.officeID == office.id && desk.isCoordinator() && !desk.archived.value_or(false))
            return desk;
    }
    return std::nullopt;
}

} // namespace lnh
