#include "ui/extensions/ExtensionSecretInput.h"

namespace lnh {

ExtensionSecretInput::ExtensionSecretInput(QString id, QString name, bool saved, ExtensionCenter& center, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), name_(std::move(name)), saved_(saved), center_(center)
{
}

} // namespace lnh
