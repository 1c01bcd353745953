#pragma once

// The rows of the Projects and Results lists and the heading of a remote office's group. A row is
// one button over its whole rectangle; it shows the record its list hands it and keeps nothing
// else, so the list can keep one row per record and refill it after every change.

#include "model/PortfolioRecords.h"
#include "ui/kit/CardRowButton.h"

#include <QPointer>
#include <QUuid>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeStore;
class PortfolioSourceLabel;
class PortfolioStatusTag;
class SpacedLabel;

// Where a row's origin label stands: it is made again when the office it names changes.
class PortfolioRowOrigin {
public:
    PortfolioRowOrigin(OfficeStore& store, QVBoxLayout* column, int index);
    void show(const std::optional<QUuid>& remoteOfficeID, const std::optional<QUuid>& homeOfficeID, QWidget* row);
    PortfolioSourceLabel* label() const { return label_; }

private:
    QPointer<OfficeStore> store_;
    QVBoxLayout* column_;
    int index_;
    PortfolioSourceLabel* label_ = nullptr;
    std::optional<QUuid> remoteOfficeID_;
    std::optional<QUuid> homeOfficeID_;
};

// A project: its name and status dot, its goal, its origin, and a line with the status, a high or
// urgent priority and the day of its last update.
class PortfolioProjectRow : public CardRowButton {
    Q_OBJECT

public:
    PortfolioProjectRow(OfficeStore& store, QWidget* parent = nullptr);

    void setProject(const OfficeProject& project);
    const OfficeProject& project() const { return project_; }

    QString name() const;
    QString goal() const;
    QString statusText() const;
    QString priorityText() const;
    QString dateText() const;
    PortfolioSourceLabel* origin() const { return origin_.label(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintDot();

    OfficeProject project_;
    SpacedLabel* name_;
    QLabel* dot_;
    SpacedLabel* goal_;
    PortfolioRowOrigin origin_;
    QLabel* status_;
    QLabel* priority_;
    QLabel* date_;
    // The status the dot was painted for.
    std::optional<ProjectStatus> dotStatus_;
};

// A result: its title, its project, its origin, its status tag and the number of its latest version.
class PortfolioResultRow : public CardRowButton {
    Q_OBJECT

public:
    PortfolioResultRow(OfficeStore& store, QWidget* parent = nullptr);

    // `projectName` and `origin` as the list resolves them; `homeOfficeID` is the page's office.
    void setResult(const ProjectResult& result, const QString& projectName, const std::optional<QUuid>& origin,
                   const QUuid& homeOfficeID);
    const ProjectResult& result() const { return result_; }

    QString title() const;
    QString projectName() const;
    QString versionText() const;
    PortfolioStatusTag* tag() const { return tag_; }
    PortfolioSourceLabel* origin() const { return origin_.label(); }

private:
    ProjectResult result_;
    SpacedLabel* title_;
    QLabel* project_;
    PortfolioRowOrigin origin_;
    PortfolioStatusTag* tag_;
    QLabel* version_;
};

// The title of a remote office over its group of rows.
class PortfolioGroupHeading : public QWidget {
    Q_OBJECT

public:
    explicit PortfolioGroupHeading(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;

private:
    QLabel* title_;
};

} // namespace lnh
