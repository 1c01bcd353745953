#include "extensions/views/ManagedExtensionsView.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionAddSheets.h"
#include "extensions/views/ExtensionConnectionSheet.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionsScreenCards.h"
#include "extensions/views/ExtensionsScreenServices.h"
#include "extensions/views/ExtensionsScreenSheet.h"
#include "extensions/views/ExtensionsScreenToolbar.h"
#include "extensions/views/ManagedExtensionDetail.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int kindFilterWidth = 150;

// A vertically scrolling page on the screen's own background.
QScrollArea* scrollPage(const QString& name, QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}


QVariant kindValue(std::optional<ManagedExtensionKind> kind)
{
    return kind ? QVariant(int(*kind)) : QVariant(-1);
}

std::optional<ManagedExtensionKind> kindOf(const QVariant& value)
{
    const int kind = value.toInt();
    return kind < 0 ? std::nullopt : std::optional(ManagedExtensionKind(kind));
}

} // namespace

ManagedExtensionsView::ManagedExtensionsView(OfficeStore& store, Office office, ManagedExtensionScreen screen,
                                             QWidget* parent)
    : QWidget(parent), store_(store), office_(std::move(office)), screen_(screen)
{
    setObjectName(screen_ == ManagedExtensionScreen::capabilities ? u"capabilityExtensions"_s
                                                                  : u"serviceExtensions"_s);
    // Another kind of office manages its extensions itself: no lists, no search, no sheets.
    if (!office_.isLocal()) {
        buildRemote();
        return;
    }
    center_ = extensions::extensionCenter(store_);
    // The application always installs the centre; a store without one shows an empty screen.
    if (!center_) {
        new QVBoxLayout(this);
        return;
    }
    model_ = std::make_unique<ExtensionsScreenModel>(*center_, office_.id, screen_);
    // The screen's own search ended: its list or its failure, and the end of its progress.
    model_->searchEnded = [this] { refresh(); };
    build();
    connect(center_, &ExtensionCenter::changed, this, &ManagedExtensionsView::refresh);
    refresh();
}

ManagedExtensionsView::~ManagedExtensionsView()
{
    // The rows read the screen's model: they go before it.
    delete sheet_;
    delete content_;
    delete shownRows_;
    delete candidateRows_;
}

void ManagedExtensionsView::buildRemote()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ExtensionEmpty(u"building.2"_s, u"Managed by the remote office"_s,
                                         u"Ask this office\u2019s lead to manage its own skills, connections and team "
                                         u"access."_s,
                                         this));
}

void ManagedExtensionsView::build()
{
    shownRows_ = new ExtensionListModel(*model_, ExtensionListModel::Rows::shown);
    candidateRows_ = new ExtensionListModel(*model_, ExtensionListModel::Rows::candidates);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(buildControls());

    message_ = new ExtensionMessage(QString(), true, this);
    message_->setObjectName(u"extensionsIssue"_s);
    message_->hide();
    column->addWidget(message_);

    content_ = new QStackedWidget(this);
    content_->setObjectName(u"extensionsContent"_s);
    discovery_ = buildDiscovery();
    content_->addWidget(discovery_);
    if (screen_ == ManagedExtensionScreen::services) {
        services_ = new ExtensionServicesLayout(store_, office_, *shownRows_, content_);
        connect(services_, &ExtensionServicesLayout::chosen, this,
                [this](const QString& id) { act([&](ExtensionsScreenModel& model) { model.select(id); }); });
        installed_ = services_;
    } else {
        installed_ = buildInstalled();
    }
    content_->addWidget(installed_);
    column->addWidget(content_, 1);
}

QWidget* ManagedExtensionsView::buildControls()
{
    auto* controls = new QWidget(this);
    controls->setObjectName(u"extensionsControls"_s);
    auto* rows = new QVBoxLayout(controls);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    // The toolbar: the mode buttons, and the attention and add buttons.
    auto* modes = new QWidget;
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(6);
    installedMode_ = new ExtensionModeButton(u"Installed"_s, modes);
    installedMode_->setObjectName(u"installedMode"_s);
    discoverMode_ = new ExtensionModeButton(u"Discover"_s, modes);
    discoverMode_->setObjectName(u"discoverMode"_s);
    modeRow->addWidget(installedMode_);
    modeRow->addWidget(discoverMode_);
    connect(installedMode_, &QAbstractButton::clicked, this,
            [this] { act([](ExtensionsScreenModel& model) { model.showInstalled(); }); });
    connect(discoverMode_, &QAbstractButton::clicked, this,
            [this] { act([](ExtensionsScreenModel& model) { model.showDiscover(); }); });

    auto* adds = new QWidget;
    auto* addRow = new QHBoxLayout(adds);
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->setSpacing(8);
    attention_ = new OfficeQuietButton(QString(), true, adds);
    attention_->setObjectName(u"attentionButton"_s);
    attention_->setSymbol(u"exclamationmark.circle"_s);
    attention_->setFont(OfficeFonts::system(11, QFont::DemiBold));
    attention_->setForeground(OfficeColors::mint());
    connect(attention_, &QAbstractButton::clicked, this,
            [this] { act([](ExtensionsScreenModel& model) { model.toggleAttention(); }); });
    addSource_ = new OfficeQuietButton(u"Add from source"_s, false, adds);
    addSource_->setObjectName(u"addFromSource"_s);
    addSource_->setSymbol(u"plus"_s);
    addSource_->setFont(OfficeFonts::system(11, QFont::DemiBold));
    connect(addSource_, &QAbstractButton::clicked, this,
            [this] { act([](ExtensionsScreenModel& model) { model.openSource(); }); });
    addCustom_ = new OfficePrimaryButton(
        screen_ == ManagedExtensionScreen::capabilities ? u"Custom MCP"_s : u"Add connection"_s, adds);
    addCustom_->setObjectName(u"addCustom"_s);
    connect(addCustom_, &QAbstractButton::clicked, this,
            [this] { act([](ExtensionsScreenModel& model) { model.openConnection(); }); });
    addRow->addWidget(attention_, 0, Qt::AlignVCenter);
    addRow->addWidget(addSource_, 0, Qt::AlignVCenter);
    addRow->addWidget(addCustom_, 0, Qt::AlignVCenter);

    toolbar_ = new ExtensionToolbarRow(modes, adds, controls);
    toolbar_->setObjectName(u"extensionsToolbar"_s);
    rows->addWidget(toolbar_);

    // The search row: the field, the kind filter and, in discovery, the search button.
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    search_ = new ExtensionSearchField(controls);
    connect(search_, &ExtensionSearchField::edited, this,
            [this](const QString& text) { act([&](ExtensionsScreenModel& model) { model.setQuery(text); }); });
    connect(search_, &ExtensionSearchField::submitted, this,
            [this] { act([](ExtensionsScreenModel& model) { model.submitQuery(); }); });
    connect(search_, &ExtensionSearchField::cleared, this,
            [this] { act([](ExtensionsScreenModel& model) { model.clearQuery(); }); });
    searchRow->addWidget(search_, 1, Qt::AlignVCenter);

    kindFilter_ = new OfficeSelect(u"Extension type"_s, true, controls);
    kindFilter_->setObjectName(u"extensionKindFilter"_s);
    kindFilter_->setPlaceholder(u"Choose an option"_s);
    QList<OfficeSelectOption> options = {{kindValue(std::nullopt), u"All types"_s, true, std::nullopt}};
    for (ManagedExtensionKind kind : ExtensionsScreenModel::kinds(screen_))
        options.append({kindValue(kind), extensionKindLabel(kind), true, std::nullopt});
    kindFilter_->setOptions(options);
    kindFilter_->setFixedWidth(kindFilterWidth);
    connect(kindFilter_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        act([&](ExtensionsScreenModel& model) { model.setKind(kindOf(value)); });
    });
    searchRow->addWidget(kindFilter_, 0, Qt::AlignVCenter);

    searchButton_ = new OfficePrimaryButton(u"Search"_s, controls);
    searchButton_->setObjectName(u"searchCatalogue"_s);
    connect(searchButton_, &QAbstractButton::clicked, this,
            [this] { act([](ExtensionsScreenModel& model) { model.pressSearch(); }); });
    searchRow->addWidget(searchButton_, 0, Qt::AlignVCenter);
    rows->addLayout(searchRow);

    attentionNotice_ = new ExtensionTextButton(u"Showing requests and issues \u00b7 Show all"_s,
                                               OfficeFonts::system(11), OfficeColors::mint(), controls);
    attentionNotice_->setObjectName(u"showAllExtensions"_s);
    connect(attentionNotice_, &QAbstractButton::clicked, this,
            [this] { act([](ExtensionsScreenModel& model) { model.showAll(); }); });
    rows->addWidget(attentionNotice_, 0, Qt::AlignLeft);
    return controls;
}

QWidget* ManagedExtensionsView::buildDiscovery()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(kit::textLabel(u"discoveryIntro"_s,
                                     u"Find a capability, inspect its source, then add it to this office."_s,
                                     OfficeFonts::system(12), OfficeColors::muted(), page, true));

    progress_ = new QWidget(page);
    progress_->setObjectName(u"discoveryProgress"_s);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(20, 20, 20, 20);
    progressRow->setSpacing(10);
    progressRow->addWidget(new TurningArc(16, OfficeColors::muted(), progress_), 0, Qt::AlignVCenter);
    progressRow->addWidget(kit::textLabel(u"discoveryProgressLabel"_s, u"Searching capability sources\u2026"_s,
                                          OfficeFonts::system(12), OfficeColors::muted(), progress_),
                           0, Qt::AlignVCenter);
    progressRow->addStretch(1);
    column->addWidget(progress_);

    candidateGrid_ = new ExtensionCardGrid(*candidateRows_, ExtensionCardKind::candidate, page);
    connect(candidateGrid_, &ExtensionCardGrid::activated, this, [this](const QString& id) {
        for (const ExtensionCandidate& candidate : model_->candidates()) {
            if (candidate.id == id)
                return act([&](ExtensionsScreenModel& model) { model.openCandidate(candidate); });
        }
    });
    column->addWidget(candidateGrid_);

    discoveryEmpty_ = new ExtensionEmpty(u"magnifyingglass"_s, u"Discover a skill or MCP server"_s,
                                         u"Search by name or add a GitHub skill folder URL or official MCP registry "
                                         u"manifest URL."_s,
                                         page);
    discoveryEmpty_->setObjectName(u"discoveryEmpty"_s);
    column->addWidget(discoveryEmpty_, 1);
    column->addStretch(0);
    return scrollPage(u"discovery"_s, page, this);
}

QWidget* ManagedExtensionsView::buildInstalled()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    installedGrid_ = new ExtensionCardGrid(*shownRows_, ExtensionCardKind::installed, page);
    connect(installedGrid_, &ExtensionCardGrid::activated, this,
            [this](const QString& id) { act([&](ExtensionsScreenModel& model) { model.openInstalled(id); }); });
    column->addWidget(installedGrid_);
    installedEmpty_ = new ExtensionEmpty(u"puzzlepiece.extension"_s, u"No managed skills or MCP servers yet"_s,
                                         u"Discover a capability or add a source. Your director can also request the "
                                         u"tools a task needs."_s,
                                         page);
    installedEmpty_->setObjectName(u"installedNone"_s);
    column->addWidget(installedEmpty_, 1);
    installedNoMatch_ = new ExtensionEmpty(u"puzzlepiece.extension"_s, u"No matching capabilities"_s,
                                           u"Try another search or clear the attention filter."_s, page);
    installedNoMatch_->setObjectName(u"installedNoMatch"_s);
    column->addWidget(installedNoMatch_, 1);
    column->addStretch(0);
    return scrollPage(u"installed"_s, page, this);
}

void ManagedExtensionsView::act(FunctionRef<void(ExtensionsScreenModel&)> event)
{
    if (!model_)
        return;
    event(*model_);
    refresh();
}

void ManagedExtensionsView::refresh()
{
    if (!model_ || !center_)
        return;
    const ExtensionsScreenState& state = model_->state();

    installedMode_->setSelected(!state.discovering);
    discoverMode_->setSelected(state.discovering);
    const qsizetype attention = model_->needingAttention().size();
    attention_->setVisible(attention > 0);
    attention_->setText(u"Needs attention \u00b7 %1"_s.arg(attention));

    search_->setText(state.query);
    search_->setPlaceholder(
        state.discovering ? u"Search skills and MCP servers"_s : u"Search installed connections and capabilities"_s,
        state.discovering ? u"Discover capabilities"_s : u"Search installed extensions"_s);
    kindFilter_->setSelection(kindValue(state.kind));
    searchButton_->setVisible(state.discovering);
    searchButton_->setText(model_->searching() ? u"Searching\u2026"_s : u"Search"_s);
    kit::setEnabledOr(searchButton_, model_->canSearch() ? QString()
                                     : model_->searching() ? u"A search is under way."_s
                                                           : u"Type what to search for first."_s);
    attentionNotice_->setVisible(state.attentionOnly && !state.discovering);

    const std::optional<QString> issue = model_->issue();
    if (issue)
        message_->setMessage(*issue, true);
    message_->setVisible(issue.has_value());

    refreshContent();
    presentSheet();
}

void ManagedExtensionsView::refreshContent()
{
    const ExtensionsScreenState& state = model_->state();
    shownRows_->refresh();
    candidateRows_->refresh();
    content_->setCurrentWidget(state.discovering ? discovery_ : installed_);

    // Discovery: the progress while a search runs, else the candidates or the empty state.
    const bool searching = model_->searching();
    const bool found = candidateRows_->rowCount() > 0;
    progress_->setVisible(searching);
    candidateGrid_->setVisible(!searching && found);
    discoveryEmpty_->setVisible(!searching && !found);

    if (services_) {
        const std::optional<ManagedExtension> selected = model_->selection();
        services_->showDetail(selected ? std::optional(selected->id) : std::nullopt);
        return;
    }
    const bool shown = shownRows_->rowCount() > 0;
    const bool none = model_->items().isEmpty();
    installedGrid_->setVisible(shown);
    installedEmpty_->setVisible(!shown && none);
    installedNoMatch_->setVisible(!shown && !none);
}

bool ManagedExtensionsView::presented(const QString& key) const
{
    return model_ && model_->state().sheet && model_->state().sheet->id() == key;
}

void ManagedExtensionsView::presentSheet()
{
    const std::optional<ExtensionSheet>& sheet = model_->state().sheet;
    if (!sheet) {
        if (sheet_ && sheet_->presenting())
            sheet_->dismiss();
        return;
    }
    const QString key = sheet->id();
    if (sheet_ && sheet_->presenting() && sheet_->key() == key)
        return;
    if (!sheet_) {
        sheet_ = new ExtensionSheetWindow(this);
        // Closing the window by any means ends the sheet.
        connect(sheet_, &ExtensionSheetWindow::dismissed, this,
                [this] { act([](ExtensionsScreenModel& model) { model.closeSheet(); }); });
    }
    const bool detail = std::holds_alternative<ExtensionSheet::Installed>(sheet->content);
    sheet_->present(key, sheetContent(*sheet, key),
                    detail ? ExtensionSheetWindow::Frame::detail : ExtensionSheetWindow::Frame::content);
}

QWidget* ManagedExtensionsView::sheetContent(const ExtensionSheet& sheet, const QString& key)
{
    const QPointer<ManagedExtensionsView> self(this);
    // Each callback acts only while its own sheet is the one presented: an addition that finishes
    // after its sheet was closed shows in the list when the centre reports it, and opens nothing.
    const auto close = [self, key] {
        if (self && self->presented(key))
            self->act([](ExtensionsScreenModel& model) { model.closeSheet(); });
    };
    const auto added = [self, key](const QString& id) {
        if (self && self->presented(key))
            self->act([&](ExtensionsScreenModel& model) { model.didAdd(id); });
    };
    const auto inspected = [self, key](const ExtensionCandidate& candidate) {
        if (self && self->presented(key))
            self->act([&](ExtensionsScreenModel& model) { model.inspected(candidate); });
    };
    callbacks_ = {close, added, inspected};
    if (std::holds_alternative<ExtensionSheet::Source>(sheet.content))
        return new ExtensionSourceSheet(*center_, office_, inspected, close);
    if (const auto* candidate = std::get_if<ExtensionCandidate>(&sheet.content))
        return new ExtensionCandidateSheet(*center_, office_, *candidate, added, close);
    if (std::holds_alternative<ExtensionSheet::Connection>(sheet.content))
        return new ExtensionConnectionSheet(*center_, office_, model_->connectionKind(), added, close);
    const auto& installed = std::get<ExtensionSheet::Installed>(sheet.content);
    return new ManagedExtensionDetail(store_, office_, installed.id, close);
}

} // namespace lnh
