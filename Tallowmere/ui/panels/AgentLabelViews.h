#pragma once

// Two small labels every agent row of the window shows: its role badge and its coloured status.
// Both draw themselves at their natural width and are never cut.

#include "model/Desk.h"

#include <QColor>
#include <QWidget>

namespace lnh {

// The agent's role: "Director", "Liaison" or its department, in the accent for a managing
// director and muted for the others; the help names the role in full.
class AgentRoleBadge : public QWidget {
    Q_OBJECT

public:
    explicit AgentRoleBadge(const Desk& desk, bool compact = false, QWidget* parent = nullptr);

    void setDesk(const Desk& desk);
    QString title() const { return title_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont badgeFont() const;
    QColor colour() const;

    bool compact_;
    bool director_ = false;
    QString title_;
};

// A status text after a ring, both in the status colour, on a faint rounded background.
class AgentStatusLabel : public QWidget {
    Q_OBJECT

public:
    explicit AgentStatusLabel(QWidget* parent = nullptr);

    void setStatus(const QString& text, const QColor& colour);
    QString text() const { return text_; }
    QColor colour() const { return colour_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString text_;
    QColor colour_;
};

} // namespace lnh
