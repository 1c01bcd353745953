#pragma once

// The room designer: a window-modal sheet of fixed size in which the owner changes how one office's
// floor is furnished (room template, finishes, decor, density) while a live miniature follows every
// change. Nothing is stored while the owner edits: the sheet works on a draft and hands the
// normalized draft to the caller's save action only on "Apply to office". A failed save keeps the
// sheet open with the reason in its footer; a successful one closes it (accept()). "Cancel" and
// Escape close it (reject()) without saving.
//
// The sheet knows nothing about where the furnishing is stored: the caller passes the save action
// and a one-line note saying where the choice goes. Present it with open() (or exec() in tests).

#include "model/Desk.h"
#include "model/OfficeFurnishing.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace lnh {

class OfficeDecorCounter;
class OfficeFurnishingPreview;
class OfficeMaterialSwatch;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSegmentedControl;
class OfficeTemplateCard;

class OfficeFurnishingSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 980;
    static constexpr int sheetHeight = 726;

    // Stores the chosen furnishing, or fails with a sentence for the owner, once it is written.
    // Called on the main thread, once per press of "Apply to office" while no save is under way.
    using Save = std::function<QCoro::Task<Expected<void>>(const OfficeFurnishing&)>;

    // `initial` is the office's stored furnishing or the default of its kind; it is normalized
    // before anything compares against it. `storageNote` says where the choice is stored ("Saved
    // only to this office", "Saved on this computer").
    OfficeFurnishingSheet(QString officeName, const OfficeFurnishing& initial, QList<Desk> agents,
                          QString storageNote, Save onSave, QWidget* parent = nullptr);
    ~OfficeFurnishingSheet() override;

    const QString& officeName() const { return officeName_; }
    const OfficeFurnishing& initial() const { return initial_; }
    const OfficeFurnishing& draft() const { return draft_; }
    // The message of the last failed save; absent until a save fails.
    const std::optional<QString>& saveIssue() const { return saveIssue_; }

    // Whether the draft equals its template's defaults, and whether it equals the room as it was
    // when the sheet opened.
    bool atTemplateDefaults() const;
    bool isCurrentRoom() const;

    // Switches to a template: the current draft is remembered under its own template, and the
    // template's remembered draft (or its defaults) becomes the draft. The selected one changes
    // nothing.
    void choose(OfficeRoomTemplate roomTemplate);
    // Puts the selected template's defaults back; remembered drafts of other templates stay.
    void resetRoom();
    // Saves the normalized draft; closes on success, shows the reason otherwise.
    void apply();

    // What a failed save shows, from the error's description.
    static QString saveIssueText(const QString& description);

    // The controls, for tests and previews.
    OfficeTemplateCard* card(OfficeRoomTemplate roomTemplate) const;
    OfficeMaterialSwatch* wallSwatch(OfficeWallFinish finish) const;
    OfficeMaterialSwatch* floorSwatch(OfficeFloorFinish finish) const;
    OfficeMaterialSwatch* deskSwatch(OfficeDeskFinish finish) const;
    OfficeDecorCounter* counter(OfficeDecorItem item) const;
    OfficeSegmentedControl* densityControl() const { return densityControl_; }
    OfficeFurnishingPreview* preview() const { return preview_; }
    OfficeQuietButton* resetButton() const { return resetButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    OfficePrimaryButton* applyButton() const { return applyButton_; }
    // The texts shown now: the miniature's caption subtitle, the footer's status, the density
    // figure and text, and the save message (empty while hidden).
    QString captionSubtitle() const;
    QString statusText() const;
    // The status dot's colour: muted for the current room, the accent otherwise.
    QColor statusDotColour() const;
    QString densityFigure() const;
    QString densityText() const;
    QString shownSaveIssue() const;

private:
    // The steps of the constructor, each building one part of the sheet.
    QHBoxLayout* buildHeader();
    QWidget* buildGallery();
    QWidget* buildEditor();
    QWidget* buildPreview(QWidget* editorContent);
    QHBoxLayout* buildFurnishingTitle(QWidget* editorContent);
    QVBoxLayout* buildFinishes(QWidget* editorContent);
    QVBoxLayout* buildDecor(QWidget* editorContent);
    QVBoxLayout* buildDensity(QWidget* editorContent);
    QVBoxLayout* buildFooter();

    void setDraft(const OfficeFurnishing& draft);
    void refresh();

    QString officeName_;
    OfficeFurnishing initial_;
    QList<Desk> agents_;
    QString storageNote_;
    Save onSave_;
    OfficeFurnishing draft_;
    QMap<OfficeRoomTemplate, OfficeFurnishing> roomDrafts_;
    std::optional<QString> saveIssue_;
    bool saving_ = false;

    struct Controls;
    std::unique_ptr<Controls> controls_;
    OfficeFurnishingPreview* preview_ = nullptr;
    OfficeSegmentedControl* densityControl_ = nullptr;
    OfficeQuietButton* resetButton_ = nullptr;
    OfficeQuietButton* cancelButton_ = nullptr;
    OfficePrimaryButton* applyButton_ = nullptr;
};

} // namespace lnh
