#pragma once

// The settings page of one office: a header with the office's name and "Close settings", a
// sidebar of its sections with the version line, and the shown section under its title.
// The section belongs to the window, which keeps it while the window lives; the page keeps its own
// state (edit buffers, a pending sign-out, the setup review) in its context, which starts over when
// the page is made for another office.

#include "model/EngineTypes.h"
#include "viewblocks/state/SettingsPageContext.h"
#include "viewblocks/state/SettingsSection.h"

#include <QPointer>
#include <QWidget>

#include <optional>

#include <QDialog>
class QLabel;
#include <QMessageBox>
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class OfficeNavigationButton;

class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(OfficeStore& store, const Office& office, SettingsPageRequests requests, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The message that asks before signing out of an account, by its id and else by its provider
    // (none when the store knows no such account).
    static QString signOutMessage(const QString& accountID, const std::optional<EngineInfo>& provider);
    // "Version 1.2.3 · Local": the version the Updates & backups section names for that install.
    static QString versionLine(const QString& install);

    SettingsPageContext& context() { return *context_; }
    // Shows a section, as the window holds it.
    void setSection(SettingsSection section);
    SettingsSection section() const { return section_; }
    // Follows the document: the office's name in the header.
    void refresh();
    // The agent whose saved computer permissions the window asked to show. Whenever the content
    // comes on screen, and whenever this changes to an agent, "Computer & files" brings those
    // permissions to the top of the content.
    void setMacPermissionAgentID(const std::optional<QUuid>& agentID);

    QWidget* content() const { return content_; }
    QMessageBox* signOutAlert() const { return signOutAlert_; }
    QDialog* setupSheet() const { return setupSheet_; }

Q_SIGNALS:
    // The owner chose a section in the sidebar or a section's link.
    void sectionChosen(SettingsSection section);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSidebar();
    // The section's view for the office; a quiet line for what is not built yet.
    QWidget* makeSection(SettingsSection section);
    void showSection();
    // Scrolls the saved computer permissions to the top, once the content is laid out, when the
    // page shows "Computer & files" for an agent.
    void scrollToSavedPermissions();
    // Shows the page's dialogs from its state.
    void showDialogs();

    SettingsPageContext* context_;
    SettingsSection section_ = SettingsSection::general;
    std::optional<SettingsSection> shownSection_;
    QLabel* officeName_ = nullptr;
    QList<std::pair<SettingsSection, OfficeNavigationButton*>> navigation_;
    QVBoxLayout* area_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QMessageBox> signOutAlert_;
    QPointer<QDialog> setupSheet_;
    // Sections replaced by another, deleted after the current event or with the page.
    QList<QPointer<QWidget>> retired_;
};

} // namespace lnh
