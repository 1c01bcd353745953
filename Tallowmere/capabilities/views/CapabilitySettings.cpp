#include "capabilities/views/CapabilitySettings.h"

#include "capabilities/views/CapabilityPageParts.h"
#include "capabilities/views/CapabilityTemplateDetail.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionsScreenModel.h"
#include "extensions/views/ManagedExtensionsView.h"
#include "model/Json.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int detailWidth = 380;
constexpr int cardSpacing = 10;

const QString allDepartments = u"all"_s;

QString tabValue(CapabilitySettings::Tab tab)
{
    return tab == CapabilitySettings::Tab::templates ? u"templates"_s : u"extensions"_s;
}

// A card that is checked while its template is the one shown in the detail, and then wears an
// accent border.
class TemplateTile : public ExtensionTile {
public:
    explicit TemplateTile(QWidget* parent) : ExtensionTile(parent) { setCheckable(true); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ExtensionTile::paintEvent(event);
        if (!isChecked())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(OfficeColors::mint(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), ExtensionSurface::radius,
                                ExtensionSurface::radius);
    }
};

// A template as a card of the grid: its symbol and title, its summary on at most three lines and
// its department.
ExtensionTile* templateTile(const AgentRoleTemplate& role, QWidget* parent)
{
    auto* tile = new TemplateTile(parent);
    tile->setObjectName(u"template-"_s + role.id);
    tile->setAccessibleName(role.title);
    // A button keeps at least its preferred width; a card narrows to its column, and the cards of a
    // row take the row's height.
    tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 13, 14, 13);
    column->setSpacing(7);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(kit::symbolLabel(role.symbol, OfficeColors::mint(), 15, tile), 0, Qt::AlignVCenter);
    top->addWidget(kit::textLabel(u"cardTitle"_s, role.title, OfficeFonts::system(13, QFont::DemiBold), Qt::white, tile),
                   1);
    column->addLayout(top);
    auto* summary = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 2, tile);
    summary->setObjectName(u"cardSummary"_s);
    summary->setMaximumLines(3);
    summary->setText(role.summary);
    column->addWidget(summary);
    column->addStretch(1);
    column->addWidget(kit::textLabel(u"cardDepartment"_s, departmentTitle(role.department), OfficeFonts::system(10),
                                     OfficeColors::muted(), tile));
    tile->finishLabel();
    return tile;
}

} // namespace

CapabilitySettings::CapabilitySettings(Office office, OfficeStore& store, std::function<void(SettingsSection)> configure,
                                       std::function<void(const QUuid& officeID, bool connect)> openOffice,
                                       std::function<void(const QString& brief)> askDirector, QWidget* parent)
    : QWidget(parent),
      office_(std::move(office)),
      store_(store),
      configure_(std::move(configure)),
      openOffice_(std::move(openOffice)),
      askDirector_(std::move(askDirector))
{
    setObjectName(u"capabilitySettings"_s);
    OfficeColors::setTextColour(this, Qt::white);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 26, 28, 24);
    stack->setSpacing(18);

    QHBoxLayout* actions = nullptr;
    stack->addWidget(capabilities::pageHeader(capabilities::capabilitiesHeading(), actions, this));
    if (OfficeQuietButton* connection = capabilities::openConnectionButton(office_, openOffice_, this)) {
        actions->addWidget(connection);
        openConnection_ = connection;
    }
    auto* integrations = new OfficeQuietButton(u"Open integrations"_s, false, this);
    integrations->setObjectName(u"openIntegrations"_s);
    integrations->setSymbol(capabilities::integrationsHeading().symbol);
    integrations->setAutoDefault(false);
    connect(integrations, &QAbstractButton::clicked, this, [this] {
        if (configure_)
            configure_(SettingsSection::integrations);
    });
    actions->addWidget(integrations);
    openIntegrations_ = integrations;

    tabs_ = new OfficeSegmentedControl(u"Capabilities view"_s, this);
    tabs_->setObjectName(u"capabilityTabs"_s);
    tabs_->setOptions({{tabValue(Tab::templates), u"Templates"_s}, {tabValue(Tab::extensions), u"Extensions"_s}});
    tabs_->setFixedWidth(260);
    connect(tabs_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        setTab(value.toString() == tabValue(Tab::extensions) ? Tab::extensions : Tab::templates);
    });
    stack->addWidget(tabs_);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildTemplates());
    extensionsHolder_ = new QWidget(pages_);
    extensionsHolder_->setObjectName(u"extensionsTab"_s);
    auto* holderColumn = new QVBoxLayout(extensionsHolder_);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(extensionsHolder_);
    stack->addWidget(pages_, 1);

    refreshTemplates();
    setTab(Tab::templates);
}

QList<OfficeSelectOption> CapabilitySettings::departmentOptions()
{
    QList<OfficeSelectOption> options{{allDepartments, u"All departments"_s}};
    for (const Department department : allCases<Department>())
        options.append({QString(rawValue(department)), departmentTitle(department)});
    return options;
}

std::optional<Department> CapabilitySettings::departmentOf(const QString& choice)
{
    return enumFromRaw<Department>(choice);
}

QWidget* CapabilitySettings::buildTemplates()
{
    auto* page = new QWidget(pages_);
    page->setObjectName(u"templatesTab"_s);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    search_ = new QLineEdit(page);
    search_->setObjectName(u"templateSearch"_s);
    search_->setPlaceholderText(u"Search roles, deliverables and capabilities"_s);
    search_->setAccessibleName(u"Search templates"_s);
    search_->addAction(QIcon(OfficeIcons::pixmap(u"magnifyingglass"_s, OfficeColors::muted(), 13, devicePixelRatioF())),
                       QLineEdit::LeadingPosition);
    filters->addWidget(new OfficeFieldSurface(search_, page), 1);
    connect(search_, &QLineEdit::textChanged, this, &CapabilitySettings::setQuery);
    departmentSelect_ = new OfficeSelect(u"Department"_s, false, page);
    departmentSelect_->setObjectName(u"departmentFilter"_s);
    departmentSelect_->setOptions(departmentOptions());
    departmentSelect_->setSelection(department_);
    departmentSelect_->setFixedWidth(200);
    connect(departmentSelect_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { setDepartment(value.toString()); });
    filters->addWidget(departmentSelect_);
    column->addLayout(filters);

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    listStack_ = new QStackedWidget(page);

    gridScroll_ = new QScrollArea(listStack_);
    gridScroll_->setObjectName(u"templateGrid"_s);
    gridScroll_->setFrameShape(QFrame::NoFrame);
    gridScroll_->setWidgetResizable(true);
    gridScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* cards = new QWidget;
    cards->setAutoFillBackground(false);
    auto* cardsColumn = new QVBoxLayout(cards);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    grid_ = new QGridLayout;
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(cardSpacing);
    cardsColumn->addLayout(grid_);
    cardsColumn->addStretch(1);
    gridScroll_->setWidget(cards);
    gridScroll_->viewport()->setAutoFillBackground(false);
    gridScroll_->viewport()->installEventFilter(this);
    listStack_->addWidget(gridScroll_);

    QLabel* emptyTitle = nullptr;
    empty_ = kit::unavailableView(u"templatesEmpty"_s, u"magnifyingglass"_s, emptyTitle,
                                  u"Try a role, deliverable or capability, or choose another department."_s, listStack_);
    emptyTitle->setText(u"No matching templates"_s);
    listStack_->addWidget(empty_);
    body->addWidget(listStack_, 1);

    auto* pane = new ExtensionSurface(page);
    pane->setObjectName(u"templateDetailPane"_s);
    pane->setFixedWidth(detailWidth);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(pane);
    scroll->setObjectName(u"templateDetailScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    paneColumn->addWidget(scroll);
    detailPane_ = pane;
    pane->hide();
    body->addWidget(pane);
    column->addLayout(body, 1);
    return page;
}

void CapabilitySettings::setTab(Tab tab)
{
    tab_ = tab;
    tabs_->setSelection(tabValue(tab));
    if (tab == Tab::extensions && !extensions_) {
        extensions_ = new ManagedExtensionsView(store_, office_, ManagedExtensionScreen::capabilities, extensionsHolder_);
        extensionsHolder_->layout()->addWidget(extensions_);
    }
    pages_->setCurrentIndex(tab == Tab::templates ? 0 : 1);
}

void CapabilitySettings::setQuery(const QString& query)
{
    if (query_ == query)
        return;
    query_ = query;
    if (search_->text() != query)
        search_->setText(query);
    refreshTemplates();
}

void CapabilitySettings::setDepartment(const QString& choice)
{
    department_ = choice;
    departmentSelect_->setSelection(choice);
    refreshTemplates();
}

void CapabilitySettings::selectTemplate(const std::optional<QString>& id)
{
    selected_ = id;
    refreshDetail();
}

std::optional<AgentRoleTemplate> CapabilitySettings::selectedTemplate() const
{
    if (!selected_)
        return std::nullopt;
    for (const AgentRoleTemplate& role : shown_) {
        if (role.id == *selected_)
            return role;
    }
    return std::nullopt;
}

CapabilityTemplateDetail* CapabilitySettings::detail() const
{
    return detail_;
}

QAbstractButton* CapabilitySettings::templateCard(const QString& id) const
{
    for (const auto& [cardID, card] : cards_) {
        if (cardID == id)
            return card;
    }
    return nullptr;
}

void CapabilitySettings::refreshTemplates()
{
    shown_ = AgentTemplates::filtered(query_, departmentOf(department_));
    for (const auto& [id, card] : std::as_const(cards_))
        delete card;
    cards_.clear();
    QWidget* cards = gridScroll_->widget();
    for (const AgentRoleTemplate& role : std::as_const(shown_)) {
        ExtensionTile* tile = templateTile(role, cards);
        const QString id = role.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { selectTemplate(id); });
        cards_.append({id, tile});
    }
    placeCards();
    listStack_->setCurrentWidget(shown_.isEmpty() ? empty_ : gridScroll_);
    refreshDetail();
}

void CapabilitySettings::placeCards()
{
    columns_ = extensionsLayout::gridColumns(gridScroll_->viewport()->width());
    for (int i = 0; i < grid_->columnCount(); ++i)
        grid_->setColumnStretch(i, 0);
    for (const auto& [id, card] : std::as_const(cards_))
        grid_->removeWidget(card);
    for (qsizetype i = 0; i < cards_.size(); ++i) {
        grid_->addWidget(cards_[i].second, int(i / columns_), int(i % columns_));
        // At once, not after the layout's queued show, so that the grid never stands half empty.
        cards_[i].second->show();
    }
    for (int i = 0; i < columns_; ++i)
        grid_->setColumnStretch(i, 1);
}

void CapabilitySettings::refreshDetail()
{
    const std::optional<AgentRoleTemplate> role = selectedTemplate();
    for (const auto& [id, card] : std::as_const(cards_))
        card->setChecked(role && role->id == id);
    if (detail_ && role && detail_->role() == *role)
        return;
    auto* scroll = detailPane_->findChild<QScrollArea*>(u"templateDetailScroll"_s);
    if (detail_) {
        // Out of the pane at once; deleted later, since its own close button may be what asked.
        detail_->hide();
        detail_->setParent(nullptr);
        detail_->deleteLater();
        detail_.clear();
        delete scroll->takeWidget();
    }
    if (!role) {
        detailPane_->hide();
        return;
    }
    std::function<void(const QString&)> ask;
    const std::optional<Desk> director = capabilities::askableDirector(store_, office_);
    if (director && askDirector_)
        ask = askDirector_;
    const QString askTitle = u"Ask "_s + (director ? director->name : u"director"_s);
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    detail_ = new CapabilityTemplateDetail(*role, askTitle, std::move(ask), [this] { selectTemplate(std::nullopt); }, holder);
    holderColumn->addWidget(detail_);
    scroll->setWidget(holder);
    detailPane_->show();
}

bool CapabilitySettings::eventFilter(QObject* watched, QEvent* event)
{
    if (gridScroll_ && watched == gridScroll_->viewport() && event->type() == QEvent::Resize) {
        if (extensionsLayout::gridColumns(gridScroll_->viewport()->width()) != columns_)
            placeCards();
    }
    return QWidget::eventFilter(watched, event);
}

void CapabilitySettings::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::desk());
}

} // namespace lnh
