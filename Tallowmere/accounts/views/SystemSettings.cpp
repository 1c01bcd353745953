#include "accounts/views/SystemSettings.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString foundDetail = u"Installation found. Additional accounts use the same program with separate profiles."_s;
const QString missingDetail =
    u"Program not found. Follow the official installation guide or choose an existing installation."_s;

QHash<QString, QString> versionTable(const QMap<QString, QString>& versions)
{
    QHash<QString, QString> table;
    for (auto entry = versions.cbegin(); entry != versions.cend(); ++entry)
        table.insert(entry.key(), entry.value());
    return table;
}

} // namespace

SystemSettingsTools SystemSettingsTools::standard()
{
    return {
        .checkVersions = [](OfficeStore& store) { return accounts::checkToolVersions(&store); },
        .chooseProgram = [](QWidget* parent) { return FolderPicker::choose(true, parent); },
    };
}

// ---- One provider ---------------------------------------------------------------------------

ToolProviderCard::ToolProviderCard(const EngineInfo& provider, QWidget* parent)
    : SettingCard(provider.label, QString(), parent), provider_(provider)
{
    setObjectName(u"toolProvider"_s);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    versionRow_ = new QWidget(body);
    versionRow_->setObjectName(u"versionRow"_s);
    auto* versionLine = new QHBoxLayout(versionRow_);
    versionLine->setContentsMargins(0, 0, 0, 6);
    versionLine->setSpacing(6);
    versionLine->addWidget(kit::symbolLabel(u"terminal"_s, palette().windowText().color(), 12, versionRow_), 0,
                           Qt::AlignVCenter);
    version_ = kit::textLabel(u"toolVersion"_s, QString(), OfficeFonts::system(12), QColor(), versionRow_);
    versionLine->addWidget(version_, 1, Qt::AlignVCenter);
    versionRow_->hide();
    column->addWidget(versionRow_);

    path_ = kit::textLabel(u"toolPath"_s, QString(),
                           OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11), QColor(),
                           body, true);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(path_);
    column->addSpacing(7);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    choose_ = new OfficeQuietButton(tr("Choose program \u2026"), false, body);
    choose_->setObjectName(u"chooseProgram"_s);
    choose_->setAutoDefault(false);
    connect(choose_, &QPushButton::clicked, this, &ToolProviderCard::chooseRequested);
    actions->addWidget(choose_, 0, Qt::AlignVCenter);
    detect_ = new OfficeQuietButton(tr("Detect automatically"), false, body);
    detect_->setObjectName(u"detectAutomatically"_s);
    detect_->setAutoDefault(false);
    detect_->hide();
    connect(detect_, &QPushButton::clicked, this, &ToolProviderCard::detectRequested);
    actions->addWidget(detect_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    guide_ = kit::linkLabel(u"officialGuide"_s, OfficeFonts::system(12), body);
    guide_->setText(kit::linkMarkup(tr("Official guide \u2197"), provider_.setupURL, OfficeColors::mint()));
    actions->addWidget(guide_, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    setContent(body);
}

void ToolProviderCard::showTool(const std::optional<QString>& program, bool overridden,
                                const std::optional<QString>& version)
{
    setDetail(program ? foundDetail : missingDetail);
    path_->setText(program.value_or(tr("Not installed")));
    version_->setText(version.value_or(QString()));
    versionRow_->setVisible(version.has_value());
    detect_->setVisible(overridden);
}

// ---- The section ----------------------------------------------------------------------------

SystemSettings::SystemSettings(SettingsPageContext& context, QWidget* parent)
    : SystemSettings(context, SystemSettingsTools::standard(), parent)
{
}

SystemSettings::SystemSettings(SettingsPageContext& context, SystemSettingsTools tools, QWidget* parent)
    : QWidget(parent), context_(&context), store_(&context.store()), tools_(std::move(tools))
{
    setObjectName(u"systemSettings"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(25);
    buildHeader(column);

    // The provider cards stand in the section's column like its other items; the box holds them
    // so that they can be made again, and hides itself, gap and all, while it holds none.
    cardsBox_ = new QWidget(this);
    cardsBox_->setObjectName(u"toolProviders"_s);
    cardsColumn_ = new QVBoxLayout(cardsBox_);
    cardsColumn_->setContentsMargins(0, 0, 0, 0);
    cardsColumn_->setSpacing(25);
    column->addWidget(cardsBox_);

    buildDataCard(column);

    // The document holds the overrides; a new sign-in check follows a tool's change.
    connect(store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    whenChanged(accounts::status(*store_), this, {AccountStatus::Property::login}, [this] { refresh(); });

    // The check's result belongs to the page, and may arrive while another section is shown.
    connect(context_, &SettingsPageContext::stateChanged, this, &SystemSettings::refresh);
    refresh();
}

void SystemSettings::buildHeader(QVBoxLayout* column)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(kit::textLabel(u"systemNote"_s, tr("Local path and version checks. No credentials are read."),
                                     OfficeFonts::system(11), OfficeColors::muted(), this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    check_ = new OfficePrimaryButton(tr("Check now"), this);
    check_->setObjectName(u"checkNow"_s);
    check_->setAutoDefault(false);
    connect(check_, &QPushButton::clicked, this, &SystemSettings::checkNow);
    header->addWidget(check_, 0, Qt::AlignVCenter);
    column->addLayout(header);
}

void SystemSettings::buildDataCard(QVBoxLayout* column)
{
    auto* card = new SettingCard(
        tr("Local data"),
        tr("Offices, agents and tasks are stored on this computer. Each provider manages credentials in its own profile."),
        this);
    card->setObjectName(u"localData"_s);
    auto* body = new QWidget(card);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    dataFolder_ = new OfficeQuietButton(tr("Open data folder in file manager"), false, body);
    dataFolder_->setObjectName(u"openDataFolder"_s);
    dataFolder_->setAutoDefault(false);
    connect(dataFolder_, &QPushButton::clicked, this, &SystemSettings::openDataFolder);
    row->addWidget(dataFolder_);
    row->addStretch(1);
    card->setContent(body);
    column->addWidget(card);
}

QList<EngineInfo> SystemSettings::listedProviders(const OfficeStore& store)
{
    return accounts::toolProviders(store);
}

ToolProviderCard* SystemSettings::providerCard(const QString& providerID) const
{
    const auto found = std::ranges::find_if(cards_, [&](ToolProviderCard* card) { return card->provider().id == providerID; });
    return found == cards_.end() ? nullptr : *found;
}

void SystemSettings::refresh()
{
    if (!store_ || !context_)
        return;
    const QList<EngineInfo> providers = listedProviders(*store_);
    if (providers != shownProviders_) {
        // A card may be the sender of the change that brought this; it goes once that is over.
        for (ToolProviderCard* card : std::as_const(cards_)) {
            card->hide();
            card->deleteLater();
        }
        cards_.clear();
        for (const EngineInfo& provider : providers) {
            auto* card = new ToolProviderCard(provider, cardsBox_);
            const QString id = provider.id;
            connect(card, &ToolProviderCard::chooseRequested, this, [this, id] { chooseProgram(id); });
            connect(card, &ToolProviderCard::detectRequested, this, [this, id] { detectAutomatically(id); });
            cardsColumn_->addWidget(card);
            cards_.append(card);
        }
        shownProviders_ = providers;
    }
    cardsBox_->setVisible(!cards_.isEmpty());

    const SettingsPageState& page = context_->state();
    for (ToolProviderCard* card : std::as_const(cards_)) {
        const QString& id = card->provider().id;
        const auto version = page.toolVersions.constFind(id);
        card->showTool(accounts::executableFor(*store_, id), store_->state().executableOverrides.contains(id),
                       version == page.toolVersions.cend() ? std::nullopt : std::optional(*version));
    }
    check_->setText(page.checkingTools ? tr("Checking \u2026") : tr("Check now"));
    kit::setEnabledOr(check_, page.checkingTools ? tr("The tools are being checked now.") : QString());
}

void SystemSettings::checkNow()
{
    if (!store_ || !context_ || context_->state().checkingTools || !tools_.checkVersions)
        return;
    context_->state().checkingTools = true;
    Q_EMIT context_->stateChanged();
    // The check answers the page, not this section: closing the page drops its result.
    [](QPointer<SettingsPageContext> context, QCoro::Task<QMap<QString, QString>> check) -> QCoro::Task<void> {
        std::optional<QMap<QString, QString>> versions;
        try {
            versions = co_await std::move(check);
        } catch (...) {
            // The check answers for every tool on its own; should it break off, the versions
            // shown stay those of the last check and "Check now" comes back.
        }
        if (!context)
            co_return;
        if (versions)
            context->state().toolVersions = versionTable(*versions);
        context->state().checkingTools = false;
        Q_EMIT context->stateChanged();
    }(context_, tools_.checkVersions(*store_));
}

void SystemSettings::chooseProgram(const QString& providerID)
{
    if (!store_ || !tools_.chooseProgram)
        return;
    const std::optional<QString> path = tools_.chooseProgram(window());
    if (path && store_)
        accounts::setExecutable(*store_, *path, providerID);
}

void SystemSettings::detectAutomatically(const QString& providerID)
{
    if (store_)
        accounts::setExecutable(*store_, std::nullopt, providerID);
}

void SystemSettings::openDataFolder()
{
    if (store_ && store_->hooks.revealFolder)
        store_->hooks.revealFolder(QFileInfo(store_->file()).absolutePath());
}

void SystemSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A tool installed meanwhile shows when the section comes on screen again.
    refresh();
}

} // namespace lnh
