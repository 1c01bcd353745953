#pragma once

// The screens gallery (`./dev screens`): each view renders the states worth looking at into PNG
// files, in British English in UTC with the DejaVu Sans font. A screen is a gtest case of the
// `lnh_screens` program, so it builds its state with the tests' fixtures. `./dev test` renders
// every screen offscreen to keep them working; `./dev screens` also shows the office window on a
// virtual display and takes its screens from there.

#include "support/EventLoop.h"

#include <QString>
#include <QUuid>

#include <initializer_list>
#include <memory>

class QColor;
class QVBoxLayout;
class QWidget;

namespace lnh {
class OfficeStore;
struct Office;
}

namespace lnh::screens {

// The folder that screens are written to: LNH_SCREENS_DIR when set, else docs/screenshots.
QString folder();

// Delivers pending events until nested layouts have settled: a layout that changes a size hint
// posts a request to its parent's layout, which is handled in a later pass.
using test::settle;

// Gives a sheet the window's darkest surface, with secondary text in `text`.
void paintDark(QWidget& sheet, const QColor& text);
// Gives `page` the settings page's panel colour and light text, and a column inset 30 on every
// edge, which it hands back for the cards.
QVBoxLayout* settingsPage(QWidget& page);

// Gives every desk of the document an identifier made from its name and moves `references` (the
// fixture's own ids) along. An agent's figure follows from its identifier, so this keeps the
// figures of a screen the same on every run. Call it before anything refers to the desks.
void pinDeskIDs(OfficeStore& store, std::initializer_list<QUuid*> references);

// A writable copy of the gallery's office (tests/fixtures/ui/office.json) in `folder`, opened by
// a store that schedules no runs and has the knowledge owner and the extension centre that the
// application installs. Its extensions are those of tests/fixtures/ui/Extensions/extensions.json,
// unless the screen already wrote `folder`/Extensions/extensions.json.
std::unique_ptr<OfficeStore> galleryOffice(const QString& folder);

// The gallery's connected OpenClaw office "Harbour gateway", led by Ines, for screens that show
// records of a remote office; not in the document until a screen adds it.
Office harbourGateway();

// Whether the screens run on a real (virtual) display rather than offscreen.
bool onScreen();

// Settles, then writes what the widget shows to `<name>.png` in the folder;
// fails the screen when the file cannot be written.
void save(QWidget& widget, const QString& name);

} // namespace lnh::screens
