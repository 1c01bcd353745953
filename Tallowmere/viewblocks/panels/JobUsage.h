#pragma once

// The token usage of a task's run as the inspector shows it: the uncached total, the input, cached
// and output counts, what one-time conversation preservation before the run cost, and how full the
// context window is, on a card of its own.

#include "model/Job.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;

namespace lnh {

class OfficeStore;
class SpacedLabel;

namespace inspector {

// Tokens the provider did not serve from its cache: input less cached input (never below zero),
// plus output.
qint64 uncachedTokens(const RunTokenUsage& usage);

// How full the run's context is.
struct ContextShare {
    // Within 0...1; a count above the window is a full window.
    double fraction = 0;
    // Whole percent, rounded down, so that only a full window shows 100.
    int percent = 0;
    bool operator==(const ContextShare&) const = default;
};
// Nothing unless both the context size and a window of at least one token are reported.
std::optional<ContextShare> contextShare(const RunTokenUsage& usage);
// From this share on, the context bar warns.
constexpr double contextWarningShare = 0.8;

} // namespace inspector

// A thin bar filled to a share of its width: orange from contextWarningShare on, the accent below.
class ContextShareBar : public QWidget {
    Q_OBJECT

public:
    explicit ContextShareBar(QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    // Read in the current interface theme.
    QColor tint() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

class JobUsageView : public QWidget {
    Q_OBJECT

public:
    // Hides itself while the task has no recorded usage, so the sheet may place it unconditionally.
    JobUsageView(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    // Shows the usage recorded on `job`.
    void refresh(const Job& job);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QLabel* symbol_ = nullptr;
    QLabel* uncached_ = nullptr;
    QLabel* input_ = nullptr;
    QLabel* cached_ = nullptr;
    QLabel* output_ = nullptr;
    SpacedLabel* preservation_ = nullptr;
    QWidget* context_ = nullptr;
    QLabel* contextText_ = nullptr;
    ContextShareBar* bar_ = nullptr;
    // The colour and pixel ratio the symbol was last drawn in.
    std::optional<std::pair<QColor, qreal>> shownSymbol_;
    QList<QLabel*> mutedLabels_;
    QList<SpacedLabel*> mutedNotes_;
};

} // namespace lnh
