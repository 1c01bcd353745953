#include "tessik/views/TessikOfficeView.h"

#include "cloud/CloudOfficeAPI.h"
#include "model/OfficeFurnishing.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/views/TessikConnectionPage.h"
#include "tessik/views/TessikConversationPage.h"
#include "tessik/views/TessikOfficeFloor.h"
#include "tessik/views/TessikOfficeScene.h"
#include "tessik/views/TessikWorkspaceView.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/floor/RemoteOfficeFloor.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using Page = TessikOfficeState::Page;

// A widget drawn by one function, at every paint, so that theme colours are read when drawing.
class Painted : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;
    Painted(Paint paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, QRectF(rect()));
    }

private:
    Paint paint_;
};

// A rounded rectangle with a 1-point border drawn inside its edge.
void roundedCard(QPainter& painter, const QRectF& frame, qreal radius, const QColor& fill, const QColor& border)
{
    const QRectF inner = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, radius, radius);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, radius - 0.5, radius - 0.5);
}

bool acceptedAddress(const Office& office)
{
    if (!office.tessik)
        return false;
    try {
        CloudOfficeAPI::endpoint(office.tessik->endpoint);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TessikOfficeView::TessikOfficeView(OfficeStore& store, const Office& office, bool connection, QWidget* parent)
    : QWidget(parent),
      state_(store, office, connection ? TessikOfficeState::Page::connection : TessikOfficeState::Page::office)
{
    setObjectName(u"tessikOfficePage"_s);
    setAutoFillBackground(true);
    OfficeColors::setTextColour(this, Qt::white);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* line = new Painted([](QPainter& painter, const QRectF& frame) { painter.fillRect(frame, OfficeColors::line()); },
                             this);
    line->setObjectName(u"tessikHeaderLine"_s);
    line->setFixedHeight(1);
    column->addWidget(line);
    pageArea_ = new QVBoxLayout;
    pageArea_->setContentsMargins(0, 0, 0, 0);
    pageArea_->setSpacing(0);
    column->addLayout(pageArea_, 1);

    connect(&state_, &TessikOfficeState::changed, this, &TessikOfficeView::refresh);
    connect(&state_, &TessikOfficeState::pageChanged, this, &TessikOfficeView::showPage);
    showPage();
    refresh();
}

TessikOfficeView::~TessikOfficeView()
{
    state_.stopRefreshing();
    // Everything that refers to the state goes before the state does.
    if (furnishingSheet_)
        delete furnishingSheet_.data();
    for (const QPointer<QWidget>& page : std::as_const(retired_))
        delete page.data();
    delete page_;
}

QString TessikOfficeView::monogram()
{
    return u"TS"_s;
}

QWidget* TessikOfficeView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"tessikHeader"_s);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(27, 22, 27, 22);
    rows->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->setSpacing(15);

    auto* badge = new Painted(
        [](QPainter& painter, const QRectF& frame) {
            const QColor mint = OfficeColors::mint();
            roundedCard(painter, frame, 14, OfficeColors::withAlpha(mint, 0.07), OfficeColors::withAlpha(mint, 0.16));
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font = OfficeFonts::sized(font, 18, QFont::Bold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, -1);
            painter.setFont(font);
            painter.setPen(mint);
            painter.drawText(frame, Qt::AlignCenter, monogram());
        },
        header);
    badge->setObjectName(u"tessikMonogram"_s);
    badge->setFixedSize(51, 51);
    badge->setAccessibleName(monogram());
    top->addWidget(badge, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    title_ = new QLabel(header);
    title_->setObjectName(u"tessikOfficeTitle"_s);
    QFont titleFont = OfficeFonts::system(24, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    title_->setFont(titleFont);
    title_->setTextFormat(Qt::PlainText);
    OfficeColors::setTextColour(title_, Qt::white);
    titles->addWidget(title_);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(7);
    statusDot_ = new Painted(
        [this](QPainter& painter, const QRectF& frame) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(state_.connected() ? OfficeColors::green() : OfficeColors::muted());
            painter.drawEllipse(frame);
        },
        header);
    statusDot_->setObjectName(u"tessikStatusDot"_s);
    statusDot_->setFixedSize(5, 5);
    statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
    status_ = new QLabel(header);
    status_->setObjectName(u"tessikStatus"_s);
    status_->setFont(OfficeFonts::system(11));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    // Two lines at most.
    status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing() + 2);
    statusRow->addWidget(status_, 1);
    titles->addLayout(statusRow);
    top->addLayout(titles, 1);

    top->addSpacing(12);

    auto* arc = new TurningArc(14, OfficeColors::muted(), header);
    arc->setObjectName(u"tessikBusy"_s);
    arc->setAccessibleName(u"Connecting to Tessik"_s);
    arc->setToolTip(u"Connecting to Tessik"_s);
    busy_ = arc;
    top->addWidget(busy_, 0, Qt::AlignVCenter);

    furnish_ = new OfficeQuietButton(u"Furnish"_s, false, header);
    furnish_->setObjectName(u"tessikFurnish"_s);
    furnish_->setSymbol(u"chair.lounge"_s);
    connect(furnish_, &QAbstractButton::clicked, this, &TessikOfficeView::showFurnishing);
    top->addWidget(furnish_, 0, Qt::AlignVCenter);

    browser_ = new OfficeQuietButton(QString(), false, header);
    browser_->setObjectName(u"tessikOpenInBrowser"_s);
    browser_->setSymbol(u"arrow.up.right.square"_s);
    browser_->setToolTip(u"Open Tessik in your browser"_s);
    browser_->setAccessibleName(u"Open Tessik in browser"_s);
    connect(browser_, &QAbstractButton::clicked, this, [this] { state_.openTessik(this); });
    top->addWidget(browser_, 0, Qt::AlignVCenter);

    rows->addLayout(top);

    navigation_ = new OfficeSegmentedControl(u"Tessik office navigation"_s, header);
    navigation_->setObjectName(u"tessikOfficeNavigation"_s);
    QList<OfficeSelectOption> options;
    for (const Page page : TessikOfficeState::pages())
        options.append(OfficeSelectOption{int(page), TessikOfficeState::title(page)});
    navigation_->setOptions(options);
    // 440 wide, unless the titles need more room in the application's font: an elided page name
    // would hide where the owner can go.
    navigation_->setFixedWidth(std::max(440, navigation_->sizeHint().width()));
    connect(navigation_, &OfficeSegmentedControl::chosen, this,
            [this](const QVariant& value) { state_.setPage(Page(value.toInt())); });
    rows->addWidget(navigation_, 0, Qt::AlignLeft);
    return header;
}

QString TessikOfficeView::statusText() const
{
    const auto found = tessik::officeStatus(state_.store()).status().constFind(state_.officeID());
    if (found != tessik::officeStatus(state_.store()).status().cend())
        return *found;
    return state_.connected() ? u"Tessik \u00B7 Signed in"_s : u"Tessik \u00B7 Set up connection"_s;
}

QWidget* TessikOfficeView::composerFrame(TessikOfficeState& state, QWidget* parent)
{
    return new TessikComposerFrame(new TessikComposer(state), parent);
}

void TessikOfficeView::showPage()
{
    const Page page = state_.page();
    if (pageShown_ == page)
        return;
    // Each page is made afresh: what belongs to an embedded view (the floor's selection, the search
    // and filters of the tasks and projects) starts again, while the page's own state stays.
    if (page_) {
        // The request may come from inside the old page (the floor's "connect"), whose handler is
        // still running: the page leaves the view now and is deleted once that handler returned.
        pageArea_->removeWidget(page_);
        page_->hide();
        page_->setParent(nullptr);
        page_->deleteLater();
        retired_.removeAll(nullptr);
        retired_.append(page_);
    }
    floor_ = nullptr;
    composerFrame_ = nullptr;
    composer_ = nullptr;
    workspace_ = nullptr;
    conversation_ = nullptr;
    connection_ = nullptr;
    pageShown_ = page;

    switch (page) {
    case Page::connection: {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(u"tessikConnectionPage"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connection_ = new TessikConnectionPage(state_);
        scroll->setWidget(connection_);
        page_ = scroll;
        break;
    }
    case Page::conversation: {
        auto* stack = new QWidget(this);
        stack->setObjectName(u"tessikConversationPage"_s);
        auto* column = new QVBoxLayout(stack);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        conversation_ = new TessikConversationPage(state_, stack);
        column->addWidget(conversation_, 1);
        page_ = stack;
        break;
    }
    case Page::workspace:
        workspace_ = new TessikWorkspaceView(this);
        connect(workspace_, &TessikWorkspaceView::refreshRequested, &state_, &TessikOfficeState::refreshWorkspace);
        connect(workspace_, &TessikWorkspaceView::openSessionRequested, this,
                [this](const QString& sessionID) { state_.openSession(sessionID, this); });
        page_ = workspace_;
        break;
    case Page::office: {
        auto* stack = new QWidget(this);
        stack->setObjectName(u"tessikOfficeFloorPage"_s);
        auto* column = new QVBoxLayout(stack);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        floor_ = new TessikOfficeFloor(stack);
        connect(floor_, &TessikOfficeFloor::connectRequested, &state_, [this] { state_.setPage(Page::connection); });
        connect(floor_, &TessikOfficeFloor::conversationRequested, &state_, &TessikOfficeState::showConversation);
        connect(floor_, &TessikOfficeFloor::refreshRequested, &state_, &TessikOfficeState::refreshWorkspace);
        connect(floor_, &TessikOfficeFloor::openSessionRequested, this,
                [this](const QString& sessionID) { state_.openSession(sessionID, this); });
        column->addWidget(floor_, 1);

        QWidget* frame = composerFrame(state_, stack);
        composer_ = frame->findChild<TessikComposer*>();
        column->addWidget(frame);
        composerFrame_ = frame;
        page_ = stack;
        break;
    }
    }
    pageArea_->addWidget(page_, 1);
    refresh();
}

void TessikOfficeView::refresh()
{
    const Office current = state_.current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OfficeColors::desk());
    setPalette(palette);

    title_->setText(current.name);
    status_->setText(statusText());
    OfficeColors::setTextColour(status_, OfficeColors::muted());
    statusDot_->update();
    busy_->setVisible(state_.busy());
    browser_->setVisible(acceptedAddress(current));
    navigation_->setSelection(int(state_.page()));

    const bool syncing = state_.syncingWorkspace() || state_.busy();
    if (floor_) {
        const OfficePreferences preferences = state_.store().state().preferences.value_or(OfficePreferences());
        TessikOfficeFloor::Inputs inputs;
        inputs.office = current;
        const auto issue = tessik::officeStatus(state_.store()).issue().constFind(state_.officeID());
        if (issue != tessik::officeStatus(state_.store()).issue().cend())
            inputs.issue = *issue;
        inputs.animated = preferences.animateOffice;
        inputs.showWorkActivity = preferences.showWorkActivity;
        inputs.syncing = syncing;
        floor_->setInputs(inputs);
    }
    if (composerFrame_)
        composerFrame_->setVisible(state_.connected());
    if (workspace_)
        workspace_->setInputs(current, syncing);
}

void TessikOfficeView::showFurnishing()
{
    if (furnishingSheet_)
        return;
    const Office current = state_.current();
    const OfficeFurnishing initial = furnishingOf(current);
    QList<Desk> agents;
    for (const TessikOfficeScene::Agent& agent : TessikOfficeScene::agents(current))
        agents.append(agent.desk);
    OfficeStore* store = &state_.store();
    const QUuid officeID = state_.officeID();
    auto* sheet = new OfficeFurnishingSheet(
        current.name, initial, agents, u"Saved only to this office"_s,
        [store, officeID](const OfficeFurnishing& furnishing) {
            return store::setOfficeFurnishing(*store, furnishing, officeID);
        },
        this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    furnishingSheet_ = sheet;
    sheet->open();
}

OfficeFurnishingSheet* TessikOfficeView::furnishingSheet() const
{
    return furnishingSheet_.data();
}

void TessikOfficeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || inView_)
        return;
    inView_ = true;
    const Office current = state_.current();
    state_.setEndpoint(current.tessik ? current.tessik->endpoint : QString());
    state_.startRefreshing();
}

void TessikOfficeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    inView_ = false;
    state_.stopRefreshing();
}

} // namespace lnh
