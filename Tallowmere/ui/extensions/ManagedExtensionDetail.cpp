#include "ui/extensions/ManagedExtensionDetail.h"

#include "extensions/ExtensionRequests.h"
#include "ui/extensions/ExtensionDetailState.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lnh {

ManagedExtensionDetail::ManagedExtensionDetail(OfficeStore& store, Office office, QString id,
                                               std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      state_(new ExtensionDetailState(store, *extensions::extensionCenter(store), std::move(office), std::move(id), this)),
      close_(std::move(close))
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(state_->id(), this));
}

const QString& ManagedExtensionDetail::id() const
{
    return state_->id();
}

} // namespace lnh
