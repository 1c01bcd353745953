#pragma once

// The window-modal sheet that edits an MCP server's or a service connection's settings. It closes
// itself after a save or a discard.

#include "extensions/ExtensionRecords.h"

#include <QDialog>

namespace lnh {

class ExtensionCenter;

class ExtensionConfigurationSheet : public QDialog {
    Q_OBJECT

public:
    ExtensionConfigurationSheet(ManagedExtension item, ExtensionCenter& center, QWidget* parent = nullptr);

private:
    ManagedExtension item_;
    ExtensionCenter& center_;
};

} // namespace lnh
