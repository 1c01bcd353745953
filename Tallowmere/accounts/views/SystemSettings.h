#pragma once

// The "Prerequisites" section of the settings page: for every provider whose agents run through a
// command-line tool, whether the tool is found, where, and which version it reports; the owner can
// point the office at another installation or go back to automatic detection. A last card opens
// the folder of the office's data.
//
// The section reads nothing secret and keeps nothing of its own: the tools and overrides come from
// the store at every change, the versions of the last check from the page's state.

#include "model/EngineTypes.h"
#include "viewblocks/kit/SettingCard.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class SettingsPageContext;

// What the section runs outside the window; tests hand in their own.
struct SystemSettingsTools {
    // The version text of every provider's tool, by provider id. Never fails.
    std::function<QCoro::Task<QMap<QString, QString>>(OfficeStore& store)> checkVersions;
    // Picks one program file; none when the owner cancels.
    std::function<std::optional<QString>(QWidget* parent)> chooseProgram;

    // The store's own version check and the application's file chooser.
    static SystemSettingsTools standard();
};

// One provider's card, titled with its label: whether its tool is found, the version of the last
// check, the path, and the choice of another installation.
class ToolProviderCard : public SettingCard {
    Q_OBJECT

public:
    explicit ToolProviderCard(const EngineInfo& provider, QWidget* parent = nullptr);

    const EngineInfo& provider() const { return provider_; }
    // Shows the tool the store resolves now, whether an override is stored, and the version the
    // last check found; no version line before a check.
    void showTool(const std::optional<QString>& program, bool overridden, const std::optional<QString>& version);

    QLabel* versionLabel() const { return version_; }
    QWidget* versionRow() const { return versionRow_; }
    QLabel* pathLabel() const { return path_; }
    OfficeQuietButton* chooseButton() const { return choose_; }
    OfficeQuietButton* detectButton() const { return detect_; }
    QLabel* guideLink() const { return guide_; }

Q_SIGNALS:
    void chooseRequested();
    void detectRequested();

private:
    EngineInfo provider_;
    QWidget* versionRow_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* path_ = nullptr;
    OfficeQuietButton* choose_ = nullptr;
    OfficeQuietButton* detect_ = nullptr;
    QLabel* guide_ = nullptr;
};

class SystemSettings : public QWidget {
    Q_OBJECT

public:
    explicit SystemSettings(SettingsPageContext& context, QWidget* parent = nullptr);
    SystemSettings(SettingsPageContext& context, SystemSettingsTools tools, QWidget* parent = nullptr);

    // The providers listed with a card: the primary account of every family that runs a tool.
    static QList<EngineInfo> listedProviders(const OfficeStore& store);

    // "Check now": asks every tool for its version, unless a check runs. The result replaces the
    // page's versions whole when it comes, even if this section is gone by then.
    void checkNow();
    // "Choose program …" of a provider: the chosen file becomes its tool; a cancelled choice
    // changes nothing.
    void chooseProgram(const QString& providerID);
    // "Detect automatically": drops the provider's override, so its tool is searched for again.
    void detectAutomatically(const QString& providerID);
    // "Open data folder in file manager": the folder of the document the store works on.
    void openDataFolder();

    OfficePrimaryButton* checkButton() const { return check_; }
    OfficeQuietButton* dataFolderButton() const { return dataFolder_; }
    QList<ToolProviderCard*> providerCards() const { return cards_; }
    ToolProviderCard* providerCard(const QString& providerID) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildDataCard(QVBoxLayout* column);
    // Makes the cards again when the listed providers changed, then shows each one's tool.
    void refresh();

    QPointer<SettingsPageContext> context_;
    QPointer<OfficeStore> store_;
    SystemSettingsTools tools_;

    OfficePrimaryButton* check_ = nullptr;
    QWidget* cardsBox_ = nullptr;
    QVBoxLayout* cardsColumn_ = nullptr;
    QList<ToolProviderCard*> cards_;
    QList<EngineInfo> shownProviders_;
    OfficeQuietButton* dataFolder_ = nullptr;
};

} // namespace lnh
