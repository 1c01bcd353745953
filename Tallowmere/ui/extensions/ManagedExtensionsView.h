#pragma once

// The extensions screen of one office: the capabilities screen (skills and MCP servers as cards)
// or the services screen (MCP servers and API connections beside an inline detail), with discovery
// and the adding sheets. A remote office gets only a notice.

#include "model/Office.h"
#include "ui/extensions/ExtensionsScreenModel.h"

#include <QWidget>

namespace lnh {

class OfficeStore;

class ManagedExtensionsView : public QWidget {
    Q_OBJECT

public:
    ManagedExtensionsView(OfficeStore& store, Office office, ManagedExtensionScreen screen, QWidget* parent = nullptr);

private:
    OfficeStore& store_;
    Office office_;
    ManagedExtensionScreen screen_;
};

} // namespace lnh
