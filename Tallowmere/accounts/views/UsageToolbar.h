#pragma once

// The subscription-usage indicator of the office window's top bar. Collapsed it is one compact
// button with a ring, the percentage and a status line for up to three connected accounts; a
// click opens a popover under it that lists every account with all of its limit windows, the age
// of the readings, their failures, a refresh button and the way to the accounts settings.
//
// The toolbar owns no usage: it shows what the store holds and redraws when any of it changes.
// It asks the store for a forced refresh only when the popover opens and from the popover's
// refresh button; closing asks for nothing.

#include "model/AccountRecords.h"
#include "model/Date.h"
#include "model/EngineTypes.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;

namespace lnh {

class OfficeStore;

// The small ring of a collapsed account: a full track, an arc from the top clockwise to the
// most-used window's fill, and the account's symbol in the middle.
class UsageRing : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 20;

    UsageRing(const QString& symbol, const QColor& symbolColour, QWidget* parent = nullptr);

    // The arc's fill from 0 to 1 and its colour; nothing draws no arc.
    void setArc(std::optional<qreal> fraction, const QColor& colour);
    std::optional<qreal> fraction() const { return fraction_; }
    QColor arcColour() const { return arcColour_; }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor symbolColour_;
    std::optional<qreal> fraction_;
    QColor arcColour_;
};

class UsageToolbar : public OfficeQuietButton {
    Q_OBJECT

public:
    // How the toolbar asks the store for usage: accounts::refreshUsage, unless a test watches.
    using RefreshUsage = std::function<void(OfficeStore& store, bool force, Date now)>;

    // `openAccounts` runs after "Manage accounts" closed the popover.
    UsageToolbar(OfficeStore& store, std::function<void()> openAccounts, QWidget* parent = nullptr);
    ~UsageToolbar() override;

    bool expanded() const { return expanded_; }
    // Opening shows the popover and forces one usage refresh; closing only hides it.
    void setExpanded(bool expanded);
    void setRefreshUsage(RefreshUsage refresh) { refreshUsage_ = std::move(refresh); }

    // The popover; it exists from construction and is shown while `expanded`.
    QFrame* popover() const;
    QAbstractButton* refreshButton() const;
    QAbstractButton* manageButton() const;

    // Reads the store again and redraws what changed.
    void refresh();

    // The age of a reading as the popover's footer names it, measured to the runtime's last tick:
    // whole seconds, truncated; under 5 (also when the reading is newer than the tick) "just now",
    // then seconds, then minutes without end.
    static QString age(const AccountUsage& usage, Date runtimeDate);
    // Mint under 90 %, orange from 90 % on.
    static QColor levelColour(qint64 used);
    // The share of a ring or bar that a percentage fills, within 0 and 1.
    static qreal fillFraction(qint64 used);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    struct Facts;
    class Popover;

    void rebuildLabel();
    QWidget* accountItem(const EngineInfo& account, QWidget* parent) const;

    QPointer<OfficeStore> store_;
    std::function<void()> openAccounts_;
    RefreshUsage refreshUsage_;
    bool expanded_ = false;
    std::unique_ptr<Facts> facts_;
    QWidget* label_ = nullptr;
    Popover* popover_ = nullptr;
};

} // namespace lnh
