#pragma once

// One credential of an extension: its name, whether a value is kept, and a password field whose
// value goes only to the extension centre's keychain write.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace lnh {

class ExtensionCenter;
class ExtensionMessage;
class OfficeQuietButton;

class ExtensionSecretInput : public QWidget {
    Q_OBJECT

public:
    ExtensionSecretInput(QString id, QString name, bool saved, ExtensionCenter& center, QWidget* parent = nullptr);
    ~ExtensionSecretInput() override;

    const QString& name() const { return name_; }
    // A value is kept under the name; follows the entry's stored secret references.
    bool saved() const { return saved_; }
    // The keychain write of the typed value runs.
    bool saving() const { return saving_; }
    const std::optional<QString>& issue() const { return issue_; }

    QLineEdit* field() const { return field_; }
    OfficeQuietButton* saveButton() const { return save_; }
    QLabel* statusLabel() const { return status_; }

    // Hands the typed value to the centre, exactly as typed.
    void save();

protected:
    // The typed value is forgotten whenever the row leaves the screen.
    void hideEvent(QHideEvent* event) override;
    // Return in the field does nothing: only the button saves.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(const std::optional<QString>& failure);
    // Empties the field and its undo history.
    void forget();
    void refresh();

    QString id_;
    QString name_;
    bool saved_;
    QPointer<ExtensionCenter> center_;
    bool saving_ = false;
    std::optional<QString> issue_;

    QLabel* status_ = nullptr;
    QLineEdit* field_ = nullptr;
    OfficeQuietButton* save_ = nullptr;
    ExtensionMessage* issueMessage_ = nullptr;
};

} // namespace lnh
