#include "ui/extensions/ExtensionAddSheets.h"

namespace lnh {

ExtensionSourceSheet::ExtensionSourceSheet(ExtensionCenter& center, Office office,
                                           std::function<void(const ExtensionCandidate&)> inspected,
                                           std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), center_(center), office_(std::move(office)), inspected_(std::move(inspected)),
      cancel_(std::move(cancel))
{
}

ExtensionCandidateSheet::ExtensionCandidateSheet(ExtensionCenter& center, Office office, ExtensionCandidate candidate,
                                                 std::function<void(const QString&)> added,
                                                 std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), center_(center), office_(std::move(office)), candidate_(std::move(candidate)),
      added_(std::move(added)), cancel_(std::move(cancel))
{
}

} // namespace lnh
