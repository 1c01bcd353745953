#pragma once

// A title with a chevron that opens and closes the content below it, which lines up under the
// title. It starts closed.

#include "viewblocks/kit/DisclosureToggle.h"

#include <QString>
#include <QWidget>

class QAbstractButton;
class QFont;
class QVBoxLayout;

namespace lnh {

class Disclosure : public QWidget {
    Q_OBJECT

public:
    Disclosure(const QString& title, const QFont& font, DisclosureToggle::Title titleColour,
               QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // The content's column; the caller fills it.
    QVBoxLayout* content() const { return content_; }
    QAbstractButton* toggle() const;

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    DisclosureToggle* toggle_;
    QWidget* body_;
    QVBoxLayout* content_;
    bool expanded_ = false;
};

} // namespace lnh
