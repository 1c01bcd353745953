#pragma once

// One saved app permission of the computer permission card: the app's icon, name and id, a remove
// button while the list may be edited, one toggle per action (observe, capture, control) and, for
// an app that manages permissions, authentication or secrets, a note why control is never granted.
// Rows only show a grant and report presses; the card changes and saves the grants.

#include "model/MacRecords.h"

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace lnh {

class OfficeSymbolButton;
class SpacedLabel;

namespace mac {

// The app's icon from its desktop entry, or a null icon when the computer has no entry for it.
QIcon installedAppIcon(const QString& appID);

QString actionTitle(MacGrantAction action);
QString actionSymbol(MacGrantAction action);
QString actionDescription(MacGrantAction action);

} // namespace mac

// A toggle for one action of one app. Enabled while the list is editable, and for a restricted
// action only while it is allowed, so that it can be revoked but never granted. The fill and
// border follow `allowed`, the pointer and keyboard focus; the label dims while pressed.
class MacPermissionActionButton : public QAbstractButton {
    Q_OBJECT

public:
    MacPermissionActionButton(MacGrantAction action, bool allowed, bool editable, const QString& appName,
                              const std::optional<QString>& restriction, std::function<void()> change,
                              QWidget* parent = nullptr);

    MacGrantAction action() const { return action_; }
    bool allowed() const { return allowed_; }
    bool editable() const { return editable_; }
    const std::optional<QString>& restriction() const { return restriction_; }
    bool hovered() const { return hovered_; }
    // "Unavailable", "Allowed" or "Ask first".
    QString statusText() const;
    // The accessibility hint.
    QString hint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MacGrantAction action_;
    bool allowed_;
    bool editable_;
    std::optional<QString> restriction_;
    bool hovered_ = false;
};

class MacAppPermissionRow : public QWidget {
    Q_OBJECT

public:
    using IconLookup = std::function<QIcon(const QString& appID)>;
    using Restriction = std::function<std::optional<QString>(const QString& appID)>;

    // Without `icon` the desktop entries are searched; without `restriction` the built-in list of
    // protected apps decides.
    MacAppPermissionRow(const MacAppGrant& grant, bool editable, std::function<void(MacGrantAction)> change,
                        std::function<void()> remove, QWidget* parent = nullptr, IconLookup icon = {},
                        Restriction restriction = {});

    const MacAppGrant& grant() const { return grant_; }
    bool editable() const { return editable_; }
    // None while the row is read-only.
    QAbstractButton* removeButton() const { return remove_; }
    MacPermissionActionButton* actionButton(MacGrantAction action) const;
    // The protected-app note; none for an ordinary app.
    SpacedLabel* note() const { return note_; }
    // Whether the app's own icon is shown rather than the generic symbol.
    bool showsAppIcon() const { return showsAppIcon_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MacAppGrant grant_;
    bool editable_;
    QAbstractButton* remove_ = nullptr;
    QList<MacPermissionActionButton*> buttons_;
    SpacedLabel* note_ = nullptr;
    bool showsAppIcon_ = false;
};

} // namespace lnh
