#pragma once

// The sheet in which the owner adds an office: its kind, its name and, for an office on this
// computer, an optional project folder. The window's `save` creates the office of any kind; a
// remote office is connected afterwards in its own view, as the sheet's notice says.

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;

class NewOfficeSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 660;

    // One kind of office: its card and what the sheet says while it is chosen.
    struct Kind {
        QString driver;
        QString title;
        QString detail;
        QString symbol;
        QString namePlaceholder;
        // What comes after the sheet; empty for an office on this computer, which needs nothing more.
        QString notice;
    };
    // Every kind, in the order of the cards.
    static QList<Kind> kinds();
    // The kind of a driver; OpenClaw's for a driver no kind has.
    static Kind kind(const QString& driver);
    static QString namePlaceholder(const QString& driver) { return kind(driver).namePlaceholder; }
    // The notice of a remote kind.
    static QString notice(const QString& driver) { return kind(driver).notice; }

    // Creates the office from the trimmed name, the driver and the folder's path.
    using Save = std::function<void(const QString& name, const QString& driver, const std::optional<QString>& folder)>;
    // Asks the owner for a folder; none when cancelled.
    using ChooseFolder = std::function<std::optional<QString>()>;

    // Without `chooseFolder` the folder button opens the modal folder picker.
    explicit NewOfficeSheet(Save save, QWidget* parent = nullptr, ChooseFolder chooseFolder = {});

    QString driver() const { return driver_; }
    std::optional<QString> folder() const { return folder_; }
    void chooseDriver(const QString& driver);
    void chooseFolder();
    bool canCreate() const;
    // Creates the office of the chosen kind when a name is typed, then closes.
    void create();

    QLineEdit* nameField() const { return nameField_; }
    QAbstractButton* card(const QString& driver) const;
    QAbstractButton* folderButton() const { return folderButton_; }
    // The notice's text; empty while the folder row shows.
    QString shownNotice() const;
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    OfficePrimaryButton* createButton() const { return createButton_; }

private:
    void refresh();
    void fitHeight();

    Save save_;
    ChooseFolder chooseFolder_;
    QString name_;
    QString driver_;
    std::optional<QString> folder_;

    QList<QAbstractButton*> cards_;
    QLineEdit* nameField_;
    QWidget* folderField_;
    QAbstractButton* folderButton_;
    QLabel* folderTitle_;
    QLabel* folderPath_;
    QWidget* noticeRow_;
    QLabel* noticeText_;
    OfficeQuietButton* cancelButton_;
    OfficePrimaryButton* createButton_;
};

} // namespace lnh
