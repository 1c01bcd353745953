#pragma once

// What the capabilities and integrations pages share: their header (the page's title and subtitle,
// which their settings sections show too, with the page's actions at the trailing side), the remote office's way to its own
// connection form, and who the owner would ask from a template.

#include "model/Desk.h"
#include "model/Office.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QHBoxLayout;
class QWidget;

namespace lnh {

class OfficeQuietButton;
class OfficeStore;

namespace capabilities {

// What a page is called: in its header and in the settings' list of sections.
struct PageHeading {
    QString title;
    QString symbol;
    QString subtitle;
};
const PageHeading& capabilitiesHeading();
const PageHeading& integrationsHeading();

// The header of a page: its title and subtitle on the leading side; `actions` is handed back for
// the buttons at the trailing side.
QWidget* pageHeader(const PageHeading& heading, QHBoxLayout*& actions, QWidget* parent);

// "Open connection" for an office that is not local, which opens that office's connection form;
// none for a local office.
OfficeQuietButton* openConnectionButton(const Office& office, std::function<void(const QUuid&, bool)> openOffice,
                                        QWidget* parent);

// The office's managing director who can be asked from this computer: an active director of a
// local office; none for a remote office or an office without one.
std::optional<Desk> askableDirector(const OfficeStore& store, const Office& office);

} // namespace capabilities

} // namespace lnh
