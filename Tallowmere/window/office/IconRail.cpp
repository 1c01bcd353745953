#include "window/office/IconRail.h"

#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/state/AgentStatus.h"
#include "window/pages/OfficePageTable.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using Kind = OfficePage::Kind;

const QSize buttonBox(44, 44);
constexpr qreal symbolPoints = 15;

// The faint plate behind the button of the page or agent shown.
void paintSelection(QWidget& button, bool selected)
{
    if (!selected)
        return;
    QPainter painter(&button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::withAlpha(Qt::white, 0.07));
    painter.drawRoundedRect(QRectF(button.rect()), 6, 6);
}

} // namespace

// A page's symbol, white on a faint plate while that page is shown.
class RailPageButton : public OfficeSymbolButton {
public:
    RailPageButton(const QString& symbol, const QString& title, QWidget* parent)
        : OfficeSymbolButton(symbol, symbolPoints, buttonBox, parent)
    {
        setHelp(title);
    }

    void setSelected(bool selected)
    {
        selected_ = selected;
        setProperty("railSelected", selected);
        setColour(selected ? QColor(Qt::white) : QColor());
    }
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        paintSelection(*this, selected_);
        OfficeSymbolButton::paintEvent(event);
    }

private:
    bool selected_ = false;
};

// An agent's figure in its status colour, on a faint plate while its page is shown.
class RailAgentButton : public QAbstractButton {
public:
    explicit RailAgentButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(u"railAgent"_s);
        setFixedSize(buttonBox);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        glyph_ = new AgentGlyph(31, std::nullopt, this);
        glyph_->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(glyph_, 0, Qt::AlignCenter);
    }

    void showAgent(const Desk& desk, const QColor& colour, bool selected)
    {
        glyph_->setAgent(desk, colour);
        setToolTip(desk.name);
        setAccessibleName(desk.name);
        selected_ = selected;
        setProperty("railSelected", selected);
        update();
    }
    bool isSelected() const { return selected_; }
    const AgentGlyph& glyph() const { return *glyph_; }

protected:
    void paintEvent(QPaintEvent*) override { paintSelection(*this, selected_); }

private:
    AgentGlyph* glyph_ = nullptr;
    bool selected_ = false;
};

IconRail::~IconRail() = default;

IconRail::IconRail(OfficeWindowState& state, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), state_(state), changed_(std::move(changed))
{
    setObjectName(u"iconRail"_s);
    setFixedWidth(columnWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 9);
    column->setSpacing(6);

    monogram_ = new QLabel(this);
    monogram_->setObjectName(u"monogram"_s);
    monogram_->setAlignment(Qt::AlignCenter);
    monogram_->setFixedHeight(54);
    QFont serif = OfficeFonts::sized(font(), 28, QFont::Bold);
    serif.setFamilies({u"serif"_s});
    serif.setStyleHint(QFont::Serif);
    monogram_->setFont(serif);
    column->addWidget(monogram_);

    // The rail's own order: Automations comes after Memory, and the Inbox shows no count.
    for (const OfficePageInfo* page : office::railPages()) {
        auto* button = new RailPageButton(page->symbol, page->title, this);
        button->setObjectName(u"rail"_s + page->title);
        const OfficePage destination{page->kind};
        connect(button, &QAbstractButton::clicked, this, [this, destination] {
            act([this, destination] { state_.showPage(destination); });
        });
        column->addWidget(button, 0, Qt::AlignHCenter);
        pages_.append({page, button});
    }

    auto* divider = new QWidget(this);
    auto* dividerPadding = new QVBoxLayout(divider);
    dividerPadding->setContentsMargins(7, 7, 7, 7);
    dividerPadding->addWidget(new Divider(divider));
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"railAgents"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin bar without arrows: the column is 60 points wide and the agents stand centred in it.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 5px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 50); border-radius: 2px; min-height: 18px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* agents = new QWidget;
    agents->setAutoFillBackground(false);
    agentLayout_ = new QVBoxLayout(agents);
    agentLayout_->setContentsMargins(0, 0, 0, 0);
    agentLayout_->setSpacing(5);
    agentLayout_->addStretch(1); // the agents stand from the top
    agents_ = std::make_unique<KeyedRows<RailAgentButton>>(agentLayout_, Qt::AlignHCenter);
    scroll->setWidget(agents);
    column->addWidget(scroll, 1);

    auto* addOffice = new OfficeSymbolButton(u"plus"_s, symbolPoints, buttonBox, this);
    addOffice->setObjectName(u"railAddOffice"_s);
    addOffice->setHelp(u"Add office"_s);
    connect(addOffice, &QAbstractButton::clicked, this, [this] {
        act([this] { state_.modal = OfficeModal{OfficeModal::Kind::newOffice}; });
    });
    column->addWidget(addOffice, 0, Qt::AlignHCenter);

    settings_ = new OfficeSymbolButton(office::pageInfo(OfficePage::Kind::settings).symbol, symbolPoints, buttonBox, this);
    settings_->setObjectName(u"railSettings"_s);
    settings_->setHelp(u"Office settings"_s);
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        act([this] { state_.openSettings(SettingsSection::general); });
    });
    column->addWidget(settings_, 0, Qt::AlignHCenter);

    refresh();
}

void IconRail::act(const std::function<void()>& change)
{
    change();
    if (changed_)
        changed_();
}

void IconRail::refresh()
{
    monogram_->setText(text::prefixCharacters(state_.companyName(), 1).toUpper());
    OfficeColors::setTextColour(monogram_, OfficeColors::mint());

    const bool local = state_.isLocalOffice();
    for (const PageButton& page : std::as_const(pages_)) {
        // Unlike the sidebar's rows, the highlight follows the page alone, also beside a cloud office.
        page.button->setSelected(state_.page == OfficePage{page.page->kind});
        kit::setEnabledOr(page.button, local || page.page->offices != PageOffices::local ? QString() : u"Open a local office to use this page."_s);
    }
    kit::setEnabledOr(settings_, local ? QString() : u"Open a local office to change its settings."_s);
    refreshAgents();
}

void IconRail::refreshAgents()
{
    const OfficeTaskIndex& tasks = state_.taskIndex();
    agents_->update<Desk>(
        state_.agents(),
        [this](const QUuid& id) {
            auto* button = new RailAgentButton(agentLayout_->parentWidget());
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                act([this, id] { state_.showPage(OfficePage::agent(id)); });
            });
            return button;
        },
        [&](RailAgentButton& button, const Desk& desk) {
            button.showAgent(desk, office::agentColor(state_.store(), tasks.agent(desk.id), desk), state_.page == OfficePage::agent(desk.id));
        });
}

void IconRail::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::rail());
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_IconRail.cpp"
