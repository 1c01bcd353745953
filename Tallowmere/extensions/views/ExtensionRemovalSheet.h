#pragma once

// The window-modal sheet that confirms removing an extension from an office and says what goes and
// what stays.

#include "extensions/ExtensionRecords.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeQuietButton;
class SpacedLabel;

// How the destructive button looks at one moment: a faint red fill and outline, stronger under the
// pointer; the whole button dimmed while pressed, and further while disabled whatever the pointer
// does.
struct ExtensionRemovalButtonStyle {
    QColor fill;
    QColor border;
    QColor text;
    qreal opacity = 1;

    static ExtensionRemovalButtonStyle of(bool hovered, bool pressed, bool enabled);
    bool operator==(const ExtensionRemovalButtonStyle&) const = default;
};

// "Remove from office": the whole rounded shape takes the clicks.
class ExtensionRemovalButton : public QPushButton {
    Q_OBJECT

public:
    explicit ExtensionRemovalButton(const QString& text, QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    ExtensionRemovalButtonStyle look() const { return ExtensionRemovalButtonStyle::of(hovered_, isDown(), isEnabled()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    bool hovered_ = false;
};

// One consequence of the removal as the sheet lists it.
struct ExtensionRemovalEffect {
    QString symbol;
    QString title;
    QString detail;
    bool operator==(const ExtensionRemovalEffect&) const = default;
};

class ExtensionRemovalSheet : public QDialog {
    Q_OBJECT

public:
    // `remove` carries out the removal; the sheet closes (accepted) after a success and shows a
    // failure. "Cancel" and Escape close it rejected.
    ExtensionRemovalSheet(QString name, QString symbol, QString officeName, int grantCount,
                          std::function<ExtensionExpected<void>()> remove, QWidget* parent = nullptr);

    // What removing `name`, granted to `grantCount` agents, does; the same for every kind.
    static QList<ExtensionRemovalEffect> effects(const QString& name, int grantCount);

    // "Remove from office": runs the removal once. A failure stays in the sheet, replacing the one
    // before, and both buttons stay available.
    void confirm();

    // The last removal failure shown.
    const std::optional<QString>& issue() const { return issue_; }
    ExtensionRemovalButton* removeButton() const { return removeButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }

private:
    void showIssue();
    // As tall as the texts need at the sheet's fixed width: they wrap instead of being cut.
    void fitHeight();

    std::function<ExtensionExpected<void>()> remove_;
    std::optional<QString> issue_;
    QWidget* issueRow_ = nullptr;
    SpacedLabel* issueText_ = nullptr;
    ExtensionRemovalButton* removeButton_ = nullptr;
    OfficeQuietButton* cancelButton_ = nullptr;
};

} // namespace lnh
