#pragma once

// The floating window in which the owner decides whether the office stops. It tells what quitting
// would cut off, offers three choices and reports the choice through its callbacks; the decision
// itself belongs to QuitDecisionController.

#include "app/QuitDecision.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace lnh {

class OfficeStore;

// The quit button: a pink label on a faint fill and outline of the same colour, stronger while
// the pointer is over it.
class QuitDestructiveButton : public QPushButton {
    Q_OBJECT

public:
    explicit QuitDestructiveButton(const QString& text, QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    bool hovered_ = false;
};

// The panel's content, 620 wide and as tall as its texts. It reads the live document and save
// issue through the store, so it follows changes while it is open.
class QuitConfirmationView : public QWidget {
    Q_OBJECT

public:
    // `finish(true)` quits, `finish(false)` stays; `background` continues in the background.
    QuitConfirmationView(OfficeStore& store, std::function<void(bool confirmed)> finish,
                         std::function<void()> background, NextOccurrence nextOccurrence = {},
                         QWidget* parent = nullptr);

    // Takes the summary and the save issue afresh from the store at the current time.
    void refresh();

private:
    QPointer<OfficeStore> store_;
    NextOccurrence nextOccurrence_;
    QLabel* headline_ = nullptr;
    QLabel* consequence_ = nullptr;
    QLabel* connectedOffices_ = nullptr;
    QLabel* pausedOffices_ = nullptr;
    QWidget* schedules_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* nextScheduled_ = nullptr;
    QWidget* saveIssueRow_ = nullptr;
    QLabel* saveIssue_ = nullptr;
    QuitDestructiveButton* quit_ = nullptr;
};

// Owns the one quit panel of the process; the application delegate keeps one for its whole life.
class QuitConfirmationPanel : public QObject {
    Q_OBJECT

public:
    explicit QuitConfirmationPanel(NextOccurrence nextOccurrence = {}, QObject* parent = nullptr);
    ~QuitConfirmationPanel() override;

    // Shows the question for the store's office, or brings the open panel to the front (it keeps
    // the callbacks it was first shown with). The choices call:
    //   "Cancel", Return, Escape:   cancel(); the panel closes; completion(false)
    //   "Continue in background":   cancel(); the panel closes; completion(false); background()
    //   the quit button:            the panel closes; completion(true)
    // The owner cannot close the panel any other way.
    void show(OfficeStore& store, std::function<void()> cancel, std::function<void()> background,
              std::function<void(bool quit)> completion);
    // Takes the open panel away once the decision has been settled without the owner; none of the
    // callbacks is called.
    void dismiss();

    // The window while one is shown.
    QDialog* panel() const { return panel_; }

private:
    NextOccurrence nextOccurrence_;
    QPointer<QDialog> panel_;
};

} // namespace lnh
