#pragma once

// The office floor until the animated floor exists: the office's name over its agents, each a
// disc in the agent's colour with its initial, its name and its status. Clicking an agent opens
// it; the conversation card stands at the top right.

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace lnh {

struct FloorAgent {
    QUuid id;
    QString name;
    QString status;
    QColor colour;
    QString activity; // what the agent's latest task says it is doing
    bool coordinator = false; // the office's managing director, who dresses as one
};

class OfficeFloorStandIn : public QWidget {
    Q_OBJECT

public:
    explicit OfficeFloorStandIn(QWidget* parent = nullptr);

    void setOffice(const QString& name, const QString& companyName);
    void setAgents(const QList<FloorAgent>& agents, const std::optional<QUuid>& selected);
    // Whether each agent's latest activity shows under its status (the owner's work-activity
    // preference).
    void setShowsActivity(bool shows);
    // The card shown at the top right, or none; the floor does not own a card it is handed.
    void setCard(QWidget* card);

    const QList<FloorAgent>& agents() const { return agents_; }
    // Where an agent stands, for tests and clicks.
    QRectF agentRect(int index) const;

Q_SIGNALS:
    void opened(const QUuid& deskID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCard();
    int agentAt(const QPointF& position) const;

    QString name_;
    QString companyName_;
    QList<FloorAgent> agents_;
    std::optional<QUuid> selected_;
    bool showsActivity_ = true;
    QPointer<QWidget> card_;
};

} // namespace lnh
