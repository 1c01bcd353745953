#pragma once

// The owner's view of one managed extension of one office: header, sections and footer, read from
// the extension centre on every refresh.

#include "model/Office.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace lnh {

class ExtensionDetailState;
class OfficeStore;

class ManagedExtensionDetail : public QWidget {
    Q_OBJECT

public:
    // `close`, when given, adds the header's close button; a removal runs it too.
    ManagedExtensionDetail(OfficeStore& store, Office office, QString id, std::function<void()> close = {},
                           QWidget* parent = nullptr);

    const QString& id() const;
    ExtensionDetailState& state() const { return *state_; }

private:
    ExtensionDetailState* state_;
    std::function<void()> close_;
};

} // namespace lnh
