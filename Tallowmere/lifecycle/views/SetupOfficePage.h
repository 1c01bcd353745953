#pragma once

// The setup's office page: the owner picks the interior of the office from three pictured styles,
// or leaves it to the office, which then matches one to its name. The choice goes into the shared
// draft at once; the page never holds the owner back.

#include "model/WorkRecords.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace lnh {

class CompanySetupDraftModel;
class OfficeStore;
class SetupThemePreview;

class SetupOfficePage : public QWidget {
    Q_OBJECT

public:
    // One pictured interior, as its card names and describes it.
    struct Interior {
        OfficeStyle style;
        QString title;
        QString description;
    };
    // The pictured interiors in the order of their cards; the automatic choice is not among them.
    static QList<Interior> interiors();

    // `clearIssue` empties the setup's message line; choosing an interior calls it.
    SetupOfficePage(OfficeStore& store, CompanySetupDraftModel& draft, std::function<void()> clearIssue,
                    QWidget* parent = nullptr);

    // The card of a pictured style, or for `automatic` the card that leaves the choice to the office.
    QAbstractButton* card(OfficeStyle style) const;
    // The picture on a pictured style's card; null for `automatic`.
    SetupThemePreview* preview(OfficeStyle style) const;

private:
    void refresh();
    void choose(OfficeStyle style);

    OfficeStore& store_;
    CompanySetupDraftModel& draft_;
    std::function<void()> clearIssue_;

    QList<QAbstractButton*> cards_; // pictured styles in order, then the automatic card
    QList<SetupThemePreview*> previews_;
};

} // namespace lnh
