#pragma once

// The pieces the room designer is built from: a live miniature of the furnished room, a selectable
// card for one room template, a two-colour finish swatch and a minus/plus counter for one decor
// item. None of them changes the furnishing: they report a tap or a new count to the designer,
// which owns the furnishing being edited and passes the new values back in.

#include "model/Desk.h"
#include "model/OfficeFurnishing.h"
#include "viewblocks/floor-art/OfficeFloorPlan.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace lnh {

class OfficeSymbolButton;

// The room of a furnishing drawn as large as its space allows, centred, for floor 0. Without
// agents that are not archived it shows a small sample team, so that an empty office still shows
// workstations.
class OfficeFurnishingPreview : public QWidget {
    Q_OBJECT

public:
    OfficeFurnishingPreview(OfficeFurnishing furnishing, QList<Desk> agents, QString officeName,
                            QWidget* parent = nullptr);

    void setFurnishing(const OfficeFurnishing& furnishing);
    const OfficeFurnishing& furnishing() const { return furnishing_; }
    const QList<Desk>& agents() const { return agents_; }
    const QString& officeName() const { return officeName_; }
    // The plan drawn now, built from the team and the furnishing.
    const OfficeFloorPlan& plan() const { return plan_; }

    // The desks drawn: those not archived, in order, or the sample team when none remain.
    static QList<Desk> team(const QList<Desk>& agents);
    // The three stand-ins "Director", "Design" and "Research", made once.
    static const QList<Desk>& sampleTeam();
    // The unscaled picture's size for a plan: its width and depth plus the margins and the walls.
    static QSizeF artSize(const OfficeFloorPlan& plan);
    // How much the picture is scaled to fit `available`, without an upper bound.
    static qreal scale(const QSizeF& art, const QSizeF& available);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OfficeFurnishing furnishing_;
    QList<Desk> agents_;
    QString officeName_;
    OfficeFloorPlan plan_;
};

// What the template card and the finish swatch share: a plain button, selected or not as its
// owner says, that follows the pointer and takes clicks inside its rounded shape only. A click
// calls the action and leaves the selection alone; the checked state carries the selection to
// accessibility tools.
class OfficeFurnishingChoice : public QAbstractButton {
    Q_OBJECT

public:
    bool selected() const { return selected_; }
    bool hovered() const { return hovered_; }
    void setSelected(bool selected);

protected:
    OfficeFurnishingChoice(bool selected, qreal radius, std::function<void()> action, QWidget* parent);

    // Called after the selection changed; repaints by default.
    virtual void selectionChanged();
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override {}

private:
    bool selected_;
    bool hovered_ = false;
    qreal radius_;
};

// A room template as a card: its miniature over its title, a selection mark and its summary.
// The whole card is one button; a click calls the action.
class OfficeTemplateCard : public OfficeFurnishingChoice {
    Q_OBJECT

public:
    // The miniature shows at most the first four agents.
    static constexpr qsizetype shownAgents = 4;

    OfficeTemplateCard(OfficeRoomTemplate roomTemplate, bool selected, OfficeFurnishing furnishing,
                       const QList<Desk>& agents, std::function<void()> action, QWidget* parent = nullptr);

    OfficeRoomTemplate roomTemplate() const { return roomTemplate_; }
    void setFurnishing(const OfficeFurnishing& furnishing);
    OfficeFurnishingPreview* preview() const { return preview_; }
    // The selection mark's symbol name.
    QString markSymbol() const;

    // Fill, border colour and border width of the card's look now.
    struct Look {
        QColor fill;
        QColor border;
        qreal borderWidth = 1;
    };
    Look look() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void selectionChanged() override;

private:
    OfficeRoomTemplate roomTemplate_;
    OfficeFurnishingPreview* preview_;
    QLabel* title_;
    QLabel* mark_;
    QLabel* summary_;
};

// One finish as two colours side by side, the secondary a narrow strip on the trailing side, with
// a checkmark over it while selected. The title is its tooltip and accessible name.
class OfficeMaterialSwatch : public OfficeFurnishingChoice {
    Q_OBJECT

public:
    OfficeMaterialSwatch(QString title, quint32 primary, quint32 secondary, bool selected,
                         std::function<void()> action, QWidget* parent = nullptr);

    const QString& title() const { return title_; }

    // A packed 0xRRGGBB value as an opaque colour.
    static QColor colour(quint32 packed);

    QSize sizeHint() const override { return {55, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    quint32 primary_;
    quint32 secondary_;
};

// A count of one decor item between a minus and a plus button. It keeps no count of its own: the
// buttons report the value less or plus one, and the owner passes the new value back in.
class OfficeDecorCounter : public QWidget {
    Q_OBJECT

public:
    OfficeDecorCounter(OfficeDecorItem item, qint64 value, std::function<void(qint64)> onChange,
                       QWidget* parent = nullptr);

    OfficeDecorItem item() const { return item_; }
    qint64 value() const { return value_; }
    void setValue(qint64 value);
    QAbstractButton* minusButton() const;
    QAbstractButton* plusButton() const;
    QLabel* countLabel() const { return count_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    OfficeDecorItem item_;
    qint64 value_;
    std::function<void(qint64)> onChange_;
    OfficeSymbolButton* minus_;
    QLabel* count_;
    OfficeSymbolButton* plus_;
};

} // namespace lnh
