#pragma once

// One credential of an extension: its name, whether a value is kept, and a password field whose
// value goes only to the extension centre's keychain write.

#include <QString>
#include <QWidget>

namespace lnh {

class ExtensionCenter;

class ExtensionSecretInput : public QWidget {
    Q_OBJECT

public:
    ExtensionSecretInput(QString id, QString name, bool saved, ExtensionCenter& center, QWidget* parent = nullptr);

private:
    QString id_;
    QString name_;
    bool saved_;
    ExtensionCenter& center_;
};

} // namespace lnh
