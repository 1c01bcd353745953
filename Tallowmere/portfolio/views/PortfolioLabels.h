#pragma once

// The small views and text rules the projects and results pages share: where a record comes from
// (this computer, an OpenClaw or a Tessik office), the coloured status tag and the titles and
// colours of every status, the titled section, the fact block, the detail pane's empty state and
// the failure line. None holds state beyond what its creator passes.

#include "model/PortfolioRecords.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace lnh {

class OfficePrimaryButton;
class OfficeStore;
class SpacedLabel;

// The title and colour a status is tagged with; colours are read in the current theme.
struct PortfolioStatusLook {
    QString title;
    QColor colour;

    static PortfolioStatusLook of(ProjectStatus status);
    static PortfolioStatusLook of(ResultStatus status);
};

// Where a project or result comes from, as a symbol and a text: the local office's name for a
// record of this computer, the kind and name of its remote office otherwise. It follows the
// store, so a renamed, reconnected or removed office shows at once.
class PortfolioSourceLabel : public QWidget {
    Q_OBJECT

public:
    // `compact` is the form of list rows: smaller type, no padding and no background.
    PortfolioSourceLabel(std::optional<QUuid> remoteOfficeID, OfficeStore& store, std::optional<QUuid> homeOfficeID,
                         bool compact, QWidget* parent = nullptr);

    // "Local · " and the name of the local office `officeID` names, else of the document's first
    // local office, else "This computer".
    static QString localTitle(const std::optional<QUuid>& officeID, const OfficeStore& store);
    // An office's name, with its lead's name after " · " for an OpenClaw office that has one;
    // "Office unavailable" for an id no office has.
    static QString title(const QUuid& officeID, const OfficeStore& store);
    // "Tessik", "OpenClaw" or, for an id no office has, "Remote", then " · " and `title`.
    static QString sourceTitle(const QUuid& officeID, const OfficeStore& store);

    bool isCompact() const { return compact_; }
    bool isRemote() const { return remoteOfficeID_.has_value(); }
    QString text() const;
    QString symbol() const;
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::optional<QUuid> remoteOfficeID_;
    QPointer<OfficeStore> store_;
    std::optional<QUuid> homeOfficeID_;
    bool compact_;
    QLabel* symbol_ = nullptr;
    SpacedLabel* text_ = nullptr;
};

// A status as a small tag: a dot and the title in one colour, on a faint fill of it.
class PortfolioStatusTag : public QWidget {
    Q_OBJECT

public:
    PortfolioStatusTag(const QString& title, const QColor& colour, QWidget* parent = nullptr);
    explicit PortfolioStatusTag(const PortfolioStatusLook& look, QWidget* parent = nullptr)
        : PortfolioStatusTag(look.title, look.colour, parent)
    {
    }

    void setLook(const QString& title, const QColor& colour);
    QString title() const { return title_; }
    QColor colour() const { return colour_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString title_;
    QColor colour_;
};

// A titled part of a detail: the title, a count beside it when given, and the caller's content
// below, all at the leading edge.
class PortfolioSection : public QWidget {
    Q_OBJECT

public:
    // The section takes `content` as its child.
    PortfolioSection(const QString& title, std::optional<int> count, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    // The count as shown; empty without one.
    QString countText() const;
    void setCount(std::optional<int> count);
    QWidget* content() const { return content_; }

private:
    QLabel* title_;
    QLabel* count_;
    QWidget* content_;
};

// One fact of a project: a muted caption over a value with its symbol, on at most two lines.
class PortfolioFact : public QWidget {
    Q_OBJECT

public:
    PortfolioFact(const QString& title, const QString& value, const QString& symbol, QWidget* parent = nullptr);

    QString title() const;
    QString value() const;
    QString symbol() const { return symbol_; }

private:
    QLabel* title_;
    SpacedLabel* value_;
    QString symbol_;
};

// What the detail pane shows while nothing is chosen: a symbol on an accent tile, a title, an
// explanation and one button, in a column centred in all the room it has.
class PortfolioEmptyState : public QWidget {
    Q_OBJECT

public:
    PortfolioEmptyState(const QString& symbol, const QString& title, const QString& detail, const QString& actionTitle,
                        std::function<void()> action, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const;
    QString detail() const;
    OfficePrimaryButton* button() const { return button_; }

private:
    QString symbol_;
    QLabel* title_;
    SpacedLabel* detail_;
    OfficePrimaryButton* button_;
};

// A failure's message in orange with a warning symbol, wrapping over as many lines as it needs.
class PortfolioIssue : public QWidget {
    Q_OBJECT

public:
    explicit PortfolioIssue(const QString& message, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* message_;
};

} // namespace lnh
