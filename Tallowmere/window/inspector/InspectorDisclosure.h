#pragma once

// The collapsible row with which the task inspector folds its longer parts away ("Activity",
// "Original task", "Run details"): a header over the full width with a chevron, a title and an
// optional subtitle, and below it, while the row is open, its content. A click on the header opens
// or closes the row; the change eases over 0.16 s, or happens at once when the desktop asks for
// less motion.
//
// The open state belongs to the caller (the inspector keeps one flag per row): the row tells each
// change through expandedChanged, and the caller may set it back with setExpanded.

#include "viewblocks/kit/OfficeButtons.h"

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace lnh {

// The header: chevron, title and subtitle on a navigation row that is drawn selected while the row
// is open. Its accessible name is the title followed by ", expanded" or ", collapsed".
class InspectorDisclosureHeader : public OfficeNavigationButton {
    Q_OBJECT

public:
    explicit InspectorDisclosureHeader(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return subtitle_; }
    // Selects the row and points the chevron down while open.
    void setOpen(bool open);
    QString chevronSymbol() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter& painter) override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;
    void describe();

    QString title_;
    QString subtitle_;
};

class InspectorDisclosure : public QWidget {
    Q_OBJECT

public:
    // The row takes `content` as its child; it is shown only while the row is open. An empty
    // subtitle shows no second line.
    InspectorDisclosure(const QString& title, const QString& subtitle, bool expanded, QWidget* content,
                        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;

    bool expanded() const { return expanded_; }
    // Opens or closes the row the way a click on the header does; nothing happens when it already is.
    void setExpanded(bool expanded);
    // What a click on the header does.
    void toggle();

    InspectorDisclosureHeader* header() const { return header_; }
    QWidget* content() const { return content_; }
    // The easing of the content's height, for previews and tests that set its time by hand; it is
    // never running when the desktop asks for less motion.
    QVariantAnimation* animation() const { return animation_; }

    static constexpr int animationMilliseconds = 160;

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Moves the content's shown height towards the open state.
    void reveal();
    void settle();

    bool expanded_ = false;
    InspectorDisclosureHeader* header_ = nullptr;
    // Clips the padded content while its height eases.
    QWidget* holder_ = nullptr;
    QWidget* content_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
};

namespace inspector {

// A disclosure row of the inspector, as the sheet composes them.
InspectorDisclosure* disclosure(const QString& title, const QString& subtitle, bool expanded, QWidget* content,
                                QWidget* parent = nullptr);

} // namespace inspector

} // namespace lnh
