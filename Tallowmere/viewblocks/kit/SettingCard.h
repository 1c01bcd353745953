#pragma once

// The card of every settings surface: a heading, an explanation under it when there is one, a thin
// rule and the card's controls, on a dark rounded card that keeps its colours in every interface
// theme.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeStore;
class SpacedLabel;
struct OfficePreferences;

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
    // Gives the card a content that holds only a column with `spacing` between its items, and
    // returns the column, for cards whose controls stack.
    QVBoxLayout* setColumnContent(int spacing);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    QLabel* title_;
    SpacedLabel* detail_;
    QWidget* content_ = nullptr;
};

// A settings row for one on/off preference: the title and its explanation on the leading side and a
// switch (named after the title, no visible label of its own) on the trailing side. The switch
// shows the stored preferences, or the defaults when the document has none, and follows every
// change of the document. Each change takes those same preferences, changes only `field` and
// hands the whole value to the store at once. The row adds no inset of its own; an empty `detail`
// shows the title alone.
QWidget* settingToggle(OfficeStore& store, const QString& title, const QString& detail,
                       bool OfficePreferences::*field, QWidget* parent = nullptr);
// The same row for a preference that is read and written some other way (an optional field with
// a shown default, say): `read` gives the switch's value from the preferences, `write` puts the
// owner's choice into them.
QWidget* settingToggle(OfficeStore& store, const QString& title, const QString& detail,
                       std::function<bool(const OfficePreferences&)> read,
                       std::function<void(OfficePreferences&, bool)> write, QWidget* parent = nullptr);

} // namespace lnh
