#pragma once

// The frame that the workroom's sheets share: one leading-aligned column, 19 apart and inset 28,
// exactly 580 wide, on the panel colour, with the sheet's heading on top and, at the bottom, the
// issue line of the last failure (orange, only while there is one) and a row of a quiet "Cancel",
// which Escape also presses, a spacer and the sheet's primary action. A sheet shows the store as
// it is: every change of the document refreshes it.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;

class WorkroomSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int width = 580;

    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    // The issue line's text; empty while it is hidden.
    QString shownIssue() const;

protected:
    WorkroomSheet(OfficeStore& store, const QString& title, const QString& subtitle, const QString& symbol,
                  QWidget* parent);

    // Shows the sheet's state and the store as they are now.
    virtual void refresh() = 0;

    // Adds a row under the ones before it, at the column's full width.
    void addRow(QWidget* row);
    void addRow(QLayout* row);
    // Adds a row of muted explanation at a type size, its lines 4 apart.
    SpacedLabel* addNote(const QString& name, qreal size);
    // Ends the column with the issue line and the buttons; the sheet adds its rows before.
    void finishFrame(OfficePrimaryButton* primary);
    // Shows the issue, or hides the line.
    void showIssue(const std::optional<QString>& issue);
    // Takes the height the rows need now, after a row appeared or went.
    void fitHeight();

private:
    QVBoxLayout* column_;
    QLabel* issueText_ = nullptr;
    OfficeQuietButton* cancelButton_ = nullptr;
};

} // namespace lnh
