#pragma once

// The "Appearance & rooms" section of the settings page: the app-wide interface theme, the
// interior of the office whose settings are open, and the two floor-animation switches. Every
// value is read from the store when it changes; a theme or switch change is stored at once, an
// interior only when the room designer applies it.

#include "model/Desk.h"
#include "model/Office.h"
#include "model/OfficeFurnishing.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeFurnishingPreview;
class OfficePrimaryButton;
class OfficeSelect;
class OfficeStore;
class SettingsPageContext;

// The interior panel: the room of one office previewed at full width, its template's name, and
// "Open showroom", which opens the room designer on it. The office is looked up by id at every
// change; the handed-in copy stands in once it is gone.
class OfficeThemeSettings : public QWidget {
    Q_OBJECT

public:
    OfficeThemeSettings(const Office& office, OfficeStore& store, QWidget* parent = nullptr);

    // The stored office with this id, else the handed-in copy.
    Office current() const;
    // The stored room made normal, else the default room of the office's resolved style.
    OfficeFurnishing furnishing() const;
    // The office's agents that are not archived, in stored order.
    QList<Desk> team() const;

    // Opens the room designer (or brings the open one back); it saves into this office.
    void openShowroom();
    // The open room designer, null while none is open.
    OfficeFurnishingSheet* showroom() const { return showroom_; }
    OfficeFurnishingPreview* preview() const { return preview_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Office office_;
    OfficeStore& store_;
    QVBoxLayout* previewFrame_ = nullptr;
    OfficeFurnishingPreview* preview_ = nullptr;
    QLabel* templateName_ = nullptr;
    QLabel* savedFor_ = nullptr;
    QPointer<OfficeFurnishingSheet> showroom_;
};

class AppearanceSettings : public QWidget {
    Q_OBJECT

public:
    explicit AppearanceSettings(SettingsPageContext& context, QWidget* parent = nullptr);

    OfficeSelect* themeSelect() const { return themeSelect_; }
    OfficeThemeSettings* interior() const { return interior_; }

private:
    QWidget* buildDesignCard();
    void refreshTheme();

    SettingsPageContext& context_;
    OfficeSelect* themeSelect_ = nullptr;
    QList<QWidget*> swatches_;
    QLabel* themeName_ = nullptr;
    OfficeThemeSettings* interior_ = nullptr;
};

} // namespace lnh
