#pragma once

// The page of an office on a Tessik server, used with the owner's own account: under one header
// (the office's name and connection state, furnishing, the browser link and the navigation) it
// frames four pages: the office floor with the composer, the tasks and projects, the conversation
// and the connection. While it is shown it refreshes the workspace at once and every 30 seconds.

#include "model/Office.h"
#include "tessik/views/TessikOfficeState.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeFurnishingSheet;
class OfficeQuietButton;
class OfficeSegmentedControl;
class OfficeStore;
class TessikComposer;
class TessikConnectionPage;
class TessikConversationPage;
class TessikOfficeFloor;
class TessikWorkspaceView;

class TessikOfficeView : public QWidget {
    Q_OBJECT

public:
    // `connection` opens the connection page first (the window asked for this office's connection).
    TessikOfficeView(OfficeStore& store, const Office& office, bool connection, QWidget* parent = nullptr);
    ~TessikOfficeView() override;

    TessikOfficeState& state() { return state_; }

    // The composer as the office page and the conversation page place it: a TessikComposer on the
    // page's state in a bordered card on the rail's colour, inset from the page's edges. The
    // composer inside is the frame's child of type TessikComposer.
    static QWidget* composerFrame(TessikOfficeState& state, QWidget* parent);

    // The two letters of the badge beside the office's name.
    static QString monogram();
    // The status line under the name.
    QString statusText() const;

    // Opens the room designer of the office as a window-modal sheet.
    void showFurnishing();
    // The sheet while it is open.
    OfficeFurnishingSheet* furnishingSheet() const;

    // The parts, for tests and previews.
    QLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }
    QWidget* busyIndicator() const { return busy_; }
    OfficeQuietButton* furnishButton() const { return furnish_; }
    OfficeQuietButton* browserButton() const { return browser_; }
    OfficeSegmentedControl* navigation() const { return navigation_; }
    // The widget of the page shown below the header.
    QWidget* shownPage() const { return page_; }
    // The embedded views of the page shown; null while another page is shown.
    TessikOfficeFloor* floor() const { return floor_; }
    TessikComposer* composer() const { return composer_; }
    TessikWorkspaceView* workspace() const { return workspace_; }
    TessikConversationPage* conversation() const { return conversation_; }
    TessikConnectionPage* connection() const { return connection_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    void showPage();
    void refresh();

    TessikOfficeState state_;
    bool inView_ = false;

    QLabel* title_ = nullptr;
    QWidget* statusDot_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* busy_ = nullptr;
    OfficeQuietButton* furnish_ = nullptr;
    OfficeQuietButton* browser_ = nullptr;
    OfficeSegmentedControl* navigation_ = nullptr;
    QVBoxLayout* pageArea_ = nullptr;

    QWidget* page_ = nullptr;
    // Pages that were swapped out and wait for their deletion; they still refer to the state.
    QList<QPointer<QWidget>> retired_;
    std::optional<TessikOfficeState::Page> pageShown_;
    TessikOfficeFloor* floor_ = nullptr;
    QWidget* composerFrame_ = nullptr;
    TessikComposer* composer_ = nullptr;
    TessikWorkspaceView* workspace_ = nullptr;
    TessikConversationPage* conversation_ = nullptr;
    TessikConnectionPage* connection_ = nullptr;

    QPointer<OfficeFurnishingSheet> furnishingSheet_;
};

} // namespace lnh
