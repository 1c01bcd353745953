#pragma once

// The integrations page of one office: the services screen of the extensions (MCP servers and API
// connections), the command-line tools this computer offers the office's agents, and messaging.
// The office window shows it as a page, the settings page as a section. Its own state (tab, the
// tools found and whether a check runs) starts from the defaults whenever it is made.

#include "capabilities/CapabilityInventory.h"
#include "model/Office.h"
#include "viewblocks/state/SettingsSection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace lnh {

class ManagedExtensionsView;
class OfficeQuietButton;
class OfficeSegmentedControl;
class OfficeStore;

class IntegrationSettings : public QWidget {
    Q_OBJECT

public:
    enum class Tab { services, localTools, messaging };
    // Why the Messaging tab offers no WhatsApp setup: the channel runs on this computer and reaches
    // the office's own managing director.
    static inline const QString messagingRemoteText = QStringLiteral(
        "WhatsApp reaches the managing director of the office on this computer, and its session stays here. This "
        "office runs elsewhere, so WhatsApp is not offered for it; set it up in the office of this computer.");
    static inline const QString messagingNoDirectorText = QStringLiteral(
        "WhatsApp messages go to this office\u2019s managing director, and the office has none at work. Add a "
        "managing director, or bring back an archived one, to set up WhatsApp here.");
    // What reads the tools with their versions; capabilities::inventory unless a test hands in its own.
    using InventoryRead = std::function<QCoro::Task<QList<LocalTool>>(QPointer<OfficeStore>)>;

    // `configure` shows another settings section, `openOffice` opens an office (true: on its
    // connection form), `addOffice` starts adding an office. Each may be unset.
    IntegrationSettings(Office office, OfficeStore& store, std::function<void(SettingsSection)> configure,
                        std::function<void(const QUuid& officeID, bool connect)> openOffice, std::function<void()> addOffice,
                        QWidget* parent = nullptr);

    const Office& office() const { return office_; }
    Tab tab() const { return tab_; }
    // The local tools are read the first time their tab shows.
    void setTab(Tab tab);
    void setInventoryRead(InventoryRead read) { inventoryRead_ = std::move(read); }
    // Reads the local tools and their versions again; nothing while a check runs.
    void checkTools();
    bool checkingTools() const { return checking_; }
    const QList<LocalTool>& tools() const { return tools_; }

    // Controls, for tests and the gallery.
    OfficeSegmentedControl* tabs() const { return tabs_; }
    ManagedExtensionsView* services() const { return services_; }
    QWidget* localToolsPage() const { return toolsPage_; }
    QAbstractButton* checkButton() const;
    QWidget* messagingPage() const { return messaging_; }
    // Only for an office that is not local.
    QAbstractButton* openConnectionButton() const { return openConnection_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildLocalTools();
    void showTools();

    Office office_;
    OfficeStore& store_;
    std::function<void(SettingsSection)> configure_;
    std::function<void(const QUuid&, bool)> openOffice_;
    std::function<void()> addOffice_;
    InventoryRead inventoryRead_;

    Tab tab_ = Tab::services;
    QList<LocalTool> tools_;
    bool checking_ = false;
    bool checked_ = false;

    OfficeSegmentedControl* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    ManagedExtensionsView* services_ = nullptr;
    QWidget* toolsPage_ = nullptr;
    QVBoxLayout* toolRows_ = nullptr;
    OfficeQuietButton* check_ = nullptr;
    QWidget* messaging_ = nullptr;
    QAbstractButton* openConnection_ = nullptr;
};

} // namespace lnh
