#pragma once

// The contents of the extensions screen's adding sheets: a source address to inspect, a found
// candidate to install, and a connection configured by hand. The screen shows them one at a time
// in its one sheet window; each reports what it did through its callbacks and never closes that
// window itself.

#include "extensions/ExtensionRecords.h"
#include "model/Office.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace lnh {

class ExtensionCenter;

class ExtensionSourceSheet : public QWidget {
    Q_OBJECT

public:
    // `inspected` gets the candidate the source named; `cancel` is "Cancel".
    ExtensionSourceSheet(ExtensionCenter& center, Office office, std::function<void(const ExtensionCandidate&)> inspected,
                         std::function<void()> cancel, QWidget* parent = nullptr);

private:
    ExtensionCenter& center_;
    Office office_;
    std::function<void(const ExtensionCandidate&)> inspected_;
    std::function<void()> cancel_;
};

class ExtensionCandidateSheet : public QWidget {
    Q_OBJECT

public:
    // `added` gets the id of the entry the installation made or found.
    ExtensionCandidateSheet(ExtensionCenter& center, Office office, ExtensionCandidate candidate,
                            std::function<void(const QString&)> added, std::function<void()> cancel,
                            QWidget* parent = nullptr);

private:
    ExtensionCenter& center_;
    Office office_;
    ExtensionCandidate candidate_;
    std::function<void(const QString&)> added_;
    std::function<void()> cancel_;
};

} // namespace lnh
