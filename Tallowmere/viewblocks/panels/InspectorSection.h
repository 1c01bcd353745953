#pragma once

// What a section of the task inspector is made from, and what the sheet keeps of it. The sheet's
// column is one table of sections in its order (window/inspector/InspectorSections); a feature's
// section is made in its views folder from these alone.

#include <QtCore/qnamespace.h>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace lnh {

class OfficeStore;
struct Desk;
struct Job;
struct ResultAttachment;

struct InspectorSectionMaking {
    // The sheet refreshes its sections only while the store lives.
    OfficeStore& store;
    // The task as the sheet opened on it, and its agent as the presenter found it.
    const Job& job;
    const std::optional<Desk>& desk;
    // The sheet, over which the sheets that a section opens stand.
    QWidget* sheet;
    // The column that the section's view goes in.
    QWidget* parent;
    // Opens a sheet over the inspector; while one is open, another is dropped.
    std::function<void(QDialog* sheet)> openSheet;
    // Previews a file over the inspector.
    std::function<void(const ResultAttachment& attachment)> preview;
    // Opens another task's inspector over this one.
    std::function<void(const Job& task)> showTask;
};

// A section as made: its view in the column, placed as `alignment` says, and what brings it up to
// date with each newer record of the task, whether it shows at all included.
struct InspectorSectionView {
    QWidget* view = nullptr;
    std::function<void(const Job& job)> refresh;
    Qt::Alignment alignment = {};
};

} // namespace lnh
