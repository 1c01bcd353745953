#pragma once

// What stands under a provider's account card: a line on the provider's official tool, the button
// that installs or updates it into the app's tools folder, the link to the Node.js installer that
// npm needs, a spinner with "Cancel" while this family installs, and the latest result of this
// family's install. It follows the one shared installer and the store.

#include "model/EngineTypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;

class ProviderInstallControl : public QWidget {
    Q_OBJECT

public:
    // `provider` is the provider or account profile of the card.
    ProviderInstallControl(const EngineInfo& provider, OfficeStore& store, QWidget* parent = nullptr);

    // The provider family the control installs.
    const QString& family() const { return family_; }

    SpacedLabel* descriptionLabel() const { return description_; }
    // None for Antigravity, whose releases cannot be verified here.
    OfficePrimaryButton* installButton() const { return install_; }
    // None for Antigravity, which does not come through npm.
    QLabel* nodeLink() const { return nodeLink_; }
    QProgressBar* spinner() const { return spinner_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    SpacedLabel* messageLabel() const { return message_; }

private:
    void refresh();

    EngineInfo provider_;
    QString family_;
    QPointer<OfficeStore> store_;
    SpacedLabel* description_;
    OfficePrimaryButton* install_ = nullptr;
    QLabel* nodeLink_ = nullptr;
    QProgressBar* spinner_;
    OfficeQuietButton* cancel_;
    SpacedLabel* message_;
};

} // namespace lnh
