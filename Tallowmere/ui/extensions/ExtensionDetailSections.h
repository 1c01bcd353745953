#pragma once

// The agent access, tool marks and activity sections of an extension's detail. Each reads the
// detail's shared state on refresh() and changes the entry only through the extension centre.

#include <QWidget>

namespace lnh {

class ExtensionDetailState;

class ExtensionGrantsSection : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionGrantsSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    void refresh();

private:
    ExtensionDetailState& state_;
};

// Shown by the detail only while the entry has tools.
class ExtensionToolMarksSection : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionToolMarksSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    void refresh();

private:
    ExtensionDetailState& state_;
};

class ExtensionActivitySection : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionActivitySection(ExtensionDetailState& state, QWidget* parent = nullptr);
    void refresh();

private:
    ExtensionDetailState& state_;
};

} // namespace lnh
