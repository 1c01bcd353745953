#include "capabilities/views/IntegrationSettings.h"

#include "capabilities/views/CapabilityPageParts.h"
#include "capabilities/views/WhatsAppMessagingCard.h"
#include "extensions/views/ExtensionsScreenModel.h"
#include "extensions/views/ManagedExtensionsView.h"
#include "runtime/WhatsAppInstall.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/LaterPlaceholder.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/PathLabel.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "whatsapp/WhatsAppCoordinator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QString integrationTabValue(IntegrationSettings::Tab tab)
{
    switch (tab) {
    case IntegrationSettings::Tab::services:
        return u"services"_s;
    case IntegrationSettings::Tab::localTools:
        return u"localTools"_s;
    case IntegrationSettings::Tab::messaging:
        return u"messaging"_s;
    }
    Q_UNREACHABLE();
}

// One tool: its name over its path, and at the trailing side its version, or that it was not found.
QWidget* toolRow(const LocalTool& tool, bool checking, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(u"tool-"_s + tool.executable);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    line->addWidget(kit::symbolLabel(u"terminal"_s, tool.path ? OfficeColors::mint() : OfficeColors::muted(), 14, row),
                    0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(kit::textLabel(u"toolName"_s, tool.name, OfficeFonts::system(13, QFont::DemiBold), Qt::white, row));
    if (tool.path) {
        auto* path = new PathLabel(row);
        path->setObjectName(u"toolPath"_s);
        path->setFont(OfficeFonts::system(11));
        OfficeColors::setTextColour(path, OfficeColors::muted());
        path->setPath(*tool.path);
        names->addWidget(path);
    }
    line->addLayout(names, 1);
    QString state;
    if (!tool.path)
        state = u"Not found on this computer"_s;
    else if (tool.version)
        state = *tool.version;
    else if (checking)
        state = u"Checking \u2026"_s;
    QLabel* version = kit::textLabel(u"toolVersion"_s, state, OfficeFonts::system(11), OfficeColors::muted(), row);
    version->setAlignment(Qt::AlignRight | Qt::AlignTop);
    version->setMaximumWidth(260);
    version->setToolTip(state);
    line->addWidget(version, 0, Qt::AlignTop);
    return row;
}

// A quiet, centred line that says why the tab holds nothing to set up.
QLabel* messagingNote(const QString& text, QWidget* parent)
{
    QLabel* label = kit::textLabel(u"messagingUnavailable"_s, text, OfficeFonts::system(11), OfficeColors::muted(),
                                   parent, true);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(24);
    return label;
}

} // namespace

IntegrationSettings::IntegrationSettings(Office office, OfficeStore& store, std::function<void(SettingsSection)> configure,
                                         std::function<void(const QUuid& officeID, bool connect)> openOffice,
                                         std::function<void()> addOffice, QWidget* parent)
    : QWidget(parent),
      office_(std::move(office)),
      store_(store),
      configure_(std::move(configure)),
      openOffice_(std::move(openOffice)),
      addOffice_(std::move(addOffice)),
      inventoryRead_([](QPointer<OfficeStore> read) { return capabilities::inventory(read); })
{
    setObjectName(u"integrationSettings"_s);
    OfficeColors::setTextColour(this, Qt::white);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 26, 28, 24);
    stack->setSpacing(18);

    QHBoxLayout* actions = nullptr;
    stack->addWidget(capabilities::pageHeader(capabilities::integrationsHeading(), actions, this));
    if (OfficeQuietButton* connection = capabilities::openConnectionButton(office_, openOffice_, this)) {
        actions->addWidget(connection);
        openConnection_ = connection;
    }

    tabs_ = new OfficeSegmentedControl(u"Integrations view"_s, this);
    tabs_->setObjectName(u"integrationTabs"_s);
    tabs_->setOptions({{integrationTabValue(Tab::services), u"Services"_s},
                       {integrationTabValue(Tab::localTools), u"Local tools"_s},
                       {integrationTabValue(Tab::messaging), u"Messaging"_s}});
    tabs_->setFixedWidth(360);
    connect(tabs_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        for (const Tab tab : {Tab::services, Tab::localTools, Tab::messaging}) {
            if (value.toString() == integrationTabValue(tab))
                setTab(tab);
        }
    });
    stack->addWidget(tabs_);

    pages_ = new QStackedWidget(this);
    services_ = new ManagedExtensionsView(store_, office_, ManagedExtensionScreen::services, pages_);
    pages_->addWidget(services_);
    pages_->addWidget(buildLocalTools());
    messaging_ = new QWidget(pages_);
    messaging_->setObjectName(u"messagingTab"_s);
    auto* messagingColumn = new QVBoxLayout(messaging_);
    messagingColumn->setContentsMargins(0, 0, 0, 0);
    // The office's managing director gets the WhatsApp channel. An office that runs elsewhere, or one
    // without a director at work, is told why there is nothing to set up; a store without the
    // channel has nothing to offer.
    WhatsAppCoordinator* whatsApp = runtime::whatsAppCoordinator(store_);
    const std::optional<Desk> director = capabilities::askableDirector(store_, office_);
    if (!office_.isLocal())
        messagingColumn->addWidget(messagingNote(messagingRemoteText, messaging_), 1);
    else if (!director)
        messagingColumn->addWidget(messagingNote(messagingNoDirectorText, messaging_), 1);
    else if (whatsApp)
        messagingColumn->addWidget(new WhatsAppMessagingCard(*whatsApp, office_.id, director->id, director->name,
                                                             messaging_),
                                   1);
    else
        messagingColumn->addWidget(kit::laterPlaceholder(u"WhatsApp messaging"_s, messaging_), 1);
    pages_->addWidget(messaging_);
    stack->addWidget(pages_, 1);

    setTab(Tab::services);
}

QWidget* IntegrationSettings::buildLocalTools()
{
    auto* scroll = new QScrollArea(pages_);
    scroll->setObjectName(u"localToolsTab"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* card = new SettingCard(u"Command-line tools"_s,
                                 u"The tools on this computer that the office\u2019s agents and MCP servers start."_s, page);
    card->setObjectName(u"localTools"_s);
    card->setMaximumWidth(780);
    QVBoxLayout* content = card->setColumnContent(10);
    auto* rows = new QWidget(card);
    toolRows_ = new QVBoxLayout(rows);
    toolRows_->setContentsMargins(0, 0, 0, 0);
    toolRows_->setSpacing(6);
    content->addWidget(rows);
    check_ = new OfficeQuietButton(u"Check now"_s, true, card);
    check_->setObjectName(u"checkTools"_s);
    check_->setAutoDefault(false);
    connect(check_, &QAbstractButton::clicked, this, &IntegrationSettings::checkTools);
    content->addSpacing(4);
    content->addWidget(check_, 0, Qt::AlignLeft);
    column->addWidget(card);
    column->addStretch(1);
    scroll->setWidget(page);
    toolsPage_ = scroll;
    return scroll;
}

QAbstractButton* IntegrationSettings::checkButton() const
{
    return check_;
}

void IntegrationSettings::setTab(Tab tab)
{
    tab_ = tab;
    tabs_->setSelection(integrationTabValue(tab));
    switch (tab) {
    case Tab::services:
        pages_->setCurrentWidget(services_);
        break;
    case Tab::localTools:
        pages_->setCurrentWidget(toolsPage_);
        if (!checked_)
            checkTools();
        break;
    case Tab::messaging:
        pages_->setCurrentWidget(messaging_);
        break;
    }
}

void IntegrationSettings::checkTools()
{
    if (checking_)
        return;
    checked_ = true;
    checking_ = true;
    // The paths at once; the versions follow when every tool has answered.
    QList<LocalTool> found = capabilities::localTools(store_);
    for (LocalTool& tool : found) {
        for (const LocalTool& known : std::as_const(tools_)) {
            if (known.executable == tool.executable && known.path == tool.path)
                tool.version = known.version;
        }
    }
    tools_ = found;
    showTools();
    const InventoryRead read = inventoryRead_;
    QCoro::Task<QList<LocalTool>> check = read(QPointer<OfficeStore>(&store_));
    [](QPointer<IntegrationSettings> self, QCoro::Task<QList<LocalTool>> check) -> QCoro::Task<void> {
        std::optional<QList<LocalTool>> read;
        try {
            read = co_await std::move(check);
        } catch (...) {
            // Each tool answers for itself; should the read break off, the paths stay as shown.
        }
        if (!self)
            co_return;
        if (read)
            self->tools_ = *read;
        self->checking_ = false;
        self->showTools();
    }(this, std::move(check));
}

void IntegrationSettings::showTools()
{
    while (QLayoutItem* item = toolRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* rows = toolRows_->parentWidget();
    for (qsizetype i = 0; i < tools_.size(); ++i) {
        QList<QWidget*> added;
        if (i > 0)
            added.append(new Divider(rows));
        added.append(toolRow(tools_[i], checking_, rows));
        for (QWidget* widget : added) {
            toolRows_->addWidget(widget);
            // At once, not after the layout's queued show.
            widget->show();
        }
    }
    check_->setText(checking_ ? u"Checking \u2026"_s : u"Check now"_s);
    kit::setEnabledOr(check_, checking_ ? u"The integrations are being checked now."_s : QString());
}

void IntegrationSettings::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::desk());
}

} // namespace lnh
