#pragma once

// The "Add account" menu of the owner's account pages: one entry per subscription family that keeps
// further profiles. Choosing one adds a profile of that family and starts its sign-in at once, so
// that its card shows up with the flow running. The page disables the menu while any sign-in runs.

#include <QString>

class QWidget;

namespace lnh {

class OfficeActionMenu;
class OfficeStore;

namespace accounts {

// `geminiTitle` is the page's own title of the Gemini CLI entry.
OfficeActionMenu* addAccountMenu(OfficeStore& store, const QString& geminiTitle, QWidget* parent);

} // namespace accounts

} // namespace lnh
