#pragma once

// What the capabilities and integrations pages share: their header (the section's title and
// subtitle with the page's actions at the trailing side), the remote office's way to its own
// connection form, and who the owner would ask from a template.

#include "model/Desk.h"
#include "model/Office.h"
#include "ui/state/SettingsSection.h"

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

// The header of a page: the title and subtitle of `section` on the leading side; `actions` is
// handed back for the buttons at the trailing side.
QWidget* pageHeader(SettingsSection section, QHBoxLayout*& actions, QWidget* parent);

// "Open connection" for an office that is not local, which opens that office's connection form;
// none for a local office.
OfficeQuietButton* openConnectionButton(const Office& office, std::function<void(const QUuid&, bool)> openOffice,
                                        QWidget* parent);

// The office's managing director who can be asked from this computer: an active director of a
// local office; none for a remote office or an office without one.
std::optional<Desk> askableDirector(const OfficeStore& store, const Office& office);

} // namespace capabilities

} // namespace lnh
