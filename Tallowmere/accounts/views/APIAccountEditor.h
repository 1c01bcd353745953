#pragma once

// The sheet that connects a new API-key account or replaces the key of an existing one. The key
// lives only in the sheet's password field until the store has proved it against the provider's
// model list and kept it in the keychain; the field is emptied on "Cancel" and after a successful
// connect, and nothing of a closed sheet is kept.

#include "engines-acp-api/ModelAPIClient.h"
#include "model/APIProvider.h"
#include "model/AccountRecords.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SpacedLabel;

namespace accounts {
// The provider of a stored API-key account: OpenAI when its family names none.
APIProvider apiProviderOfProfile(const AccountProfile& profile);
} // namespace accounts

class APIAccountEditor : public QDialog {
    Q_OBJECT

public:
    // With `existing`, the sheet replaces that account's key and keeps its provider. `client`
    // reaches the providers; tests point it at a loopback server.
    APIAccountEditor(OfficeStore& store, std::optional<AccountProfile> existing, ModelAPIClient client = {},
                     QWidget* parent = nullptr);
    ~APIAccountEditor() override;

    APIProvider provider() const { return provider_; }
    bool busy() const { return busy_; }
    std::optional<QString> issue() const { return issue_; }
    // Whether "Check & connect" may start: not busy, and neither the trimmed name nor key empty.
    bool canConnect() const;

    // Starts the check and connect; the sheet closes itself when it succeeds.
    void connectAccount();
    // Forgets the key and closes, unless the check is running.
    void cancel();

    // Opens links of the sheet; the desktop's browser unless replaced.
    void setLinkOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }
    // The key console of the chosen provider, as the link under the key field opens it.
    QUrl consoleURL() const;
    void openConsole();

    OfficeSelect* providerSelect() const { return providerSelect_; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* keyField() const { return keyField_; }
    QAbstractButton* consoleLink() const { return consoleLink_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    OfficePrimaryButton* connectButton() const { return connectButton_; }

public Q_SLOTS:
    // While the check runs the sheet cannot be dismissed; otherwise it closes as "Cancel" does.
    void reject() override;

private:
    void chooseProvider(APIProvider provider);
    void finished(const std::optional<QString>& failure);
    void refresh();

    QPointer<OfficeStore> store_;
    std::optional<AccountProfile> existing_;
    ModelAPIClient client_;
    std::function<void(const QUrl&)> opener_;
    APIProvider provider_ = APIProvider::openai;
    bool busy_ = false;
    std::optional<QString> issue_;
    // Tells a connect still running that the sheet has gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    QLabel* title_;
    OfficeQuietButton* cancelButton_;
    OfficeSelect* providerSelect_;
    QLineEdit* nameField_;
    QLineEdit* keyField_;
    QAbstractButton* consoleLink_;
    QWidget* issueRow_;
    QLabel* issueText_;
    QWidget* checkingRow_;
    OfficePrimaryButton* connectButton_;
};

} // namespace lnh
