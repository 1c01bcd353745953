#pragma once

// The card of every settings surface: a heading, an explanation under it when there is one, a thin
// rule and the card's controls, on a dark rounded card that keeps its colours in every interface
// theme.

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lnh {

class SpacedLabel;

class SettingCard : public QWidget {
    Q_OBJECT

public:
    // An empty `detail` shows no explanation and leaves no gap for it.
    SettingCard(const QString& title, const QString& detail, QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;
    // For a card whose explanation follows what it shows; empty hides it.
    void setDetail(const QString& detail);
    // The card takes `content` as its child, below the rule, in place of any earlier content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    QLabel* title_;
    SpacedLabel* detail_;
    QWidget* content_ = nullptr;
};

} // namespace lnh
