#pragma once

// The small pieces that the company setup and its pages share: the button of its chips, choice
// cards and disclosure headers; the labelled field block and the collapsible group; the selection
// mark of a choice card; what the setup will make of a draft (the office style, the director's
// model, the director as the previews show it); and the static preview of an office interior.
// None of them writes anything; the derivations read the draft and the store at each call.

#include "model/Desk.h"
#include "model/ModelCatalogue.h"
#include "model/WorkRecords.h"
#include "viewblocks/floor-art/OfficeFloorPlan.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace lnh {

class OfficeStore;

namespace lifecycle {

// The office style the setup will apply: the draft's, else the stored one of the draft's office,
// else automatic.
OfficeStyle selectedStyle(const OfficeStore& store, const CompanySetupDraft& draft);
// The director model the setup will use: the draft's own choice when it has one, else the
// recommendation for its account, else empty (the account is not signed in or lists no models).
QString effectiveModel(const OfficeStore& store, const CompanySetupDraft& draft);
// The catalogue entry of the model the director will use, if the account's catalogue lists it.
std::optional<AvailableModel> catalogueEntry(const OfficeStore& store, const CompanySetupDraft& draft);
// The director as the previews show it, never saved: the office's coordinator desk, or a new one
// for the draft, named after the draft (or "Your director"), on the draft's account and model.
Desk previewDirector(const OfficeStore& store, const CompanySetupDraft& draft);

} // namespace lifecycle

// The clickable body of a chip, a choice card or a disclosure header. The caller lays the label
// out in the button's own layout; the whole rectangle answers clicks. Under the pointer the whole
// button, label and any background a subclass paints, brightens a little; pressed, it dims. Both
// ease out (hover 0.12 s, press 0.08 s), at once when the desktop asks for less motion; a
// disabled button does neither. It has no selected look: that belongs to the card that uses it.
class SetupCardButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal hoverBrightness = 0.035;
    static constexpr qreal pressedOpacity = 0.8;

    explicit SetupCardButton(QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    // The look now: how much brighter than at rest, and how opaque.
    qreal brightness() const { return hoverBrightness * hoverProgress_; }
    qreal opacity() const { return 1 - (1 - pressedOpacity) * pressProgress_; }
    // The animations that move the look, for tests that set their time by hand.
    QVariantAnimation* hoverAnimation() const { return hoverAnimation_; }
    QVariantAnimation* pressAnimation() const { return pressAnimation_; }

    // The label's colour, which child labels take unless they set their own.
    static QColor labelColour();

protected:
    // Paints nothing of its own; cards paint their background here.
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followState();
    void moveLook(QVariantAnimation* animation, qreal& progress, bool on);

    bool hovered_ = false;
    qreal hoverProgress_ = 0;
    qreal pressProgress_ = 0;
    QVariantAnimation* hoverAnimation_ = nullptr;
    QVariantAnimation* pressAnimation_ = nullptr;
};

// A labelled block: the title, with "Optional" after it where the value may stay empty, and the
// content below at the full width.
class SetupField : public QWidget {
    Q_OBJECT

public:
    SetupField(const QString& title, bool optional, QWidget* parent = nullptr);

    // Puts a view of the content below what is there already.
    void addContent(QWidget* content);
    void addContent(QLayout* content);

    QLabel* titleLabel() const { return title_; }
    // None when the field is not optional.
    QLabel* optionalMark() const { return optional_; }

private:
    QVBoxLayout* column_;
    QLabel* title_;
    QLabel* optional_ = nullptr;
};

// A collapsible group on a faint card: a header with a title, a subtitle and a chevron, and while
// expanded a line and the content below it. The header flips the state; whoever owns the state
// follows `expandedChanged`.
class SetupDisclosure : public QWidget {
    Q_OBJECT

public:
    SetupDisclosure(const QString& title, const QString& subtitle, bool expanded = false, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    // The content's column; the group shows it only while expanded.
    QVBoxLayout* contentLayout() const { return contentColumn_; }
    SetupCardButton* header() const { return header_; }
    // "chevron.up" while expanded, "chevron.down" while collapsed.
    QString chevronSymbol() const;
    QWidget* separator() const { return separator_; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    bool expanded_;
    SetupCardButton* header_;
    QLabel* chevron_;
    QWidget* separator_;
    QWidget* content_;
    QVBoxLayout* contentColumn_;
};

// The mark of a choice card: a filled check in the accent when selected, a faint circle otherwise.
class SetupSelectionMark : public QLabel {
    Q_OBJECT

public:
    explicit SetupSelectionMark(bool selected = false, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString symbol() const;

private:
    void refresh();

    bool selected_;
};

// A still picture of an office interior in a style, with one agent and the company's name on the
// room, scaled to fit whatever room it is given and centred there.
class SetupThemePreview : public QWidget {
    Q_OBJECT

public:
    SetupThemePreview(OfficeStyle style, const Desk& director, const QString& company, QWidget* parent = nullptr);

    // Shows other values; unchanged ones repaint nothing.
    void setPreview(OfficeStyle style, const Desk& director, const QString& company);

    const OfficeFloorPlan& plan() const { return plan_; }
    const QString& company() const { return company_; }
    // Where the picture lies in an offered size, for a floor of that world size: its aspect kept,
    // filling the limiting dimension and centred in the other.
    static QRectF placement(const QSizeF& offered, const QSizeF& worldSize);
    QRectF placement() const { return placement(size(), plan_.worldSize); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OfficeStyle style_;
    Desk director_;
    QString company_;
    OfficeFloorPlan plan_;
};

} // namespace lnh
