#pragma once

// The extensions screen of one office: the capabilities screen (skills and MCP servers as cards)
// or the services screen (MCP servers and API connections beside an inline detail), with discovery
// and the adding sheets. A remote office gets only a notice.
//
// The screen keeps no copy of an extension: it reads the extension centre again whenever the
// centre reports a change and after each of its own controls.

#include "base/FunctionRef.h"
#include "extensions/views/ExtensionsScreenModel.h"
#include "model/Office.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace lnh {

class ExtensionCardGrid;
class ExtensionEmpty;
class ExtensionMessage;
class ExtensionModeButton;
class ExtensionSearchField;
class ExtensionServicesLayout;
class ExtensionSheetWindow;
class ExtensionTextButton;
class ExtensionToolbarRow;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;

class ManagedExtensionsView : public QWidget {
    Q_OBJECT

public:
    ManagedExtensionsView(OfficeStore& store, Office office, ManagedExtensionScreen screen, QWidget* parent = nullptr);
    ~ManagedExtensionsView() override;

    // The screen's state and lists; null for a remote office, which shows only its notice.
    const ExtensionsScreenModel* model() const { return model_.get(); }
    // The one sheet window, once a sheet was opened.
    ExtensionSheetWindow* sheetWindow() const { return sheet_; }
    ExtensionServicesLayout* servicesLayout() const { return services_; }

    // What the presented sheet's content was given to report with; a content calls them, and so
    // may a test (with its own copy: a callback may replace them).
    struct SheetCallbacks {
        std::function<void()> close;
        std::function<void(const QString&)> added;
        std::function<void(const ExtensionCandidate&)> inspected;
    };
    SheetCallbacks sheetCallbacks() const { return callbacks_; }

private:
    void buildRemote();
    void build();
    QWidget* buildControls();
    QWidget* buildDiscovery();
    QWidget* buildInstalled();
    // Runs one event of the controls, then shows the result.
    void act(FunctionRef<void(ExtensionsScreenModel&)> event);
    // Reads the screen and the centre again and shows what they hold now.
    void refresh();
    void refreshContent();
    // Opens, replaces or closes the sheet window to match the sheet of the state.
    void presentSheet();
    QWidget* sheetContent(const ExtensionSheet& sheet, const QString& key);
    // Whether the sheet of this key is the one presented; a late callback of a sheet that was
    // closed or replaced meanwhile changes nothing.
    bool presented(const QString& key) const;

    OfficeStore& store_;
    Office office_;
    ManagedExtensionScreen screen_;

    QPointer<ExtensionCenter> center_;
    std::unique_ptr<ExtensionsScreenModel> model_;
    ExtensionListModel* shownRows_ = nullptr;
    ExtensionListModel* candidateRows_ = nullptr;

    ExtensionToolbarRow* toolbar_ = nullptr;
    ExtensionModeButton* installedMode_ = nullptr;
    ExtensionModeButton* discoverMode_ = nullptr;
    OfficeQuietButton* attention_ = nullptr;
    OfficeQuietButton* addSource_ = nullptr;
    OfficePrimaryButton* addCustom_ = nullptr;
    ExtensionSearchField* search_ = nullptr;
    OfficeSelect* kindFilter_ = nullptr;
    OfficePrimaryButton* searchButton_ = nullptr;
    ExtensionTextButton* attentionNotice_ = nullptr;
    ExtensionMessage* message_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* discovery_ = nullptr;
    QWidget* progress_ = nullptr;
    ExtensionCardGrid* candidateGrid_ = nullptr;
    ExtensionEmpty* discoveryEmpty_ = nullptr;
    QWidget* installed_ = nullptr;
    ExtensionCardGrid* installedGrid_ = nullptr;
    ExtensionEmpty* installedEmpty_ = nullptr;
    ExtensionEmpty* installedNoMatch_ = nullptr;
    ExtensionServicesLayout* services_ = nullptr;
    ExtensionSheetWindow* sheet_ = nullptr;
    SheetCallbacks callbacks_;
};

} // namespace lnh
