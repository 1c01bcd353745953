#pragma once

// Stands in for the agent's model label until the shared one is built: the provider's symbol,
// then "<model> · <account>" in muted text at the given point size.

#include <QWidget>

class QLabel;

namespace lnh {

class AgentModelLabelStandIn : public QWidget {
    Q_OBJECT

public:
    explicit AgentModelLabelStandIn(qreal size, QWidget* parent = nullptr);

    void setLabel(const QString& model, const QString& symbol, const QString& account);
    QString model() const { return model_; }
    QString symbol() const { return symbol_; }
    QString account() const { return account_; }
    QString text() const;

private:
    int symbolPixels_ = 0;
    QString model_;
    QString symbol_;
    QString account_;
    QLabel* symbolLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
};

} // namespace lnh
