#pragma once

// The small labels every agent row of the window shows: its role badge, its model and its coloured
// status. The badge and the status draw themselves at their natural width and are never cut; the
// model's name gives way with an ellipsis where a row is narrow.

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

// The agent's model after its provider's symbol, muted, at one point size; the help adds the
// account the model runs on.
class AgentModelLabel : public QWidget {
    Q_OBJECT

public:
    explicit AgentModelLabel(qreal size, QWidget* parent = nullptr);
    AgentModelLabel(const QString& model, const QString& symbol, const QString& account, qreal size, QWidget* parent = nullptr);

    void setLabel(const QString& model, const QString& symbol, const QString& account);
    QString model() const { return model_; }
    QString symbol() const { return symbol_; }
    QString account() const { return account_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    qreal textLeft() const;

    qreal size_;
    QString model_;
    QString symbol_;
    QString account_;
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
