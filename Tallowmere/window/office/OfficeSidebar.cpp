#include "window/office/OfficeSidebar.h"

#include "cloud/CloudOfficeCenter.h"
#include "model/OfficeDrivers.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "viewblocks/state/WorkroomAttention.h"
#include "window/office/SidebarAgentList.h"
#include "window/pages/OfficePageTable.h"
#include "window/settings/SettingsSections.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using Kind = OfficePage::Kind;

// Agents run here on the computer; Tessik offices are servers of their own; the rest are
// OpenClaw gateways.
QString officeSymbol(const QString& driver)
{
    if (driver == Office::localDriver)
        return QStringLiteral("macstudio");
    if (driver == officeDriver::tessik)
        return QStringLiteral("building.2.crop.circle");
    return QStringLiteral("point.3.connected.trianglepath.dotted");
}

QString cloudSymbol()
{
    return QStringLiteral("cloud");
}

QString addSymbol()
{
    return QStringLiteral("plus");
}

// A title with a count after a middle dot, or alone when there is nothing to count.
QString counted(const QString& title, qsizetype count)
{
    return count > 0 ? title + u" · "_s + QString::number(count) : title;
}

// Tessik tasks that wait for the owner's review or approval.
qsizetype reviewCount(const Office& office)
{
    qsizetype count = 0;
    for (const TessikTask& task : office.tessikTasks.value_or(QList<TessikTask>{})) {
        if (task.status == u"awaitingReview" || task.status == u"approval")
            ++count;
    }
    return count;
}

// The first letter the reader sees, upper-cased; nothing for an empty name.
QString monogram(const QString& name)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return end > 0 ? name.left(end).toUpper() : QString();
}

// The company's initial on an accent square.
class Monogram : public QLabel {
public:
    explicit Monogram(QWidget* parent) : QLabel(parent)
    {
        setObjectName(u"monogram"_s);
        setFixedSize(39, 39);
        QFont serif = OfficeFonts::sized(font(), 24, QFont::Black);
        serif.setFamilies({u"serif"_s});
        serif.setStyleHint(QFont::Serif);
        setFont(serif);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(square, OfficeColors::mint());
        painter.setPen(OfficeColors::rail());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

OfficeSidebar::OfficeSidebar(OfficeWindowState& state, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), state_(state), changed_(std::move(changed))
{
    setFixedWidth(columnWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(13, 13, 13, 13);
    column_->addWidget(buildHeader());
    column_->addWidget(buildScrollingList(), 1);

    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(4);
    settingsRow_ = new OfficeRailButton(office::pageInfo(Kind::settings).symbol, office::pageInfo(Kind::settings).title, this);
    settingsRow_->setObjectName(u"navSettings"_s);
    connect(settingsRow_, &QAbstractButton::clicked, this, [this] {
        act([this] { state_.openSettings(SettingsSection::general); });
    });
    bottom->addWidget(settingsRow_);
    column_->addLayout(bottom);

    setCompact(false);
    refresh();
}

void OfficeSidebar::setCompact(bool compact)
{
    compact_ = compact;
    column_->setSpacing(compact ? 10 : 17);
    headerRow_->setContentsMargins(8, compact ? 4 : 13, 8, 0);
    list_->setSpacing(compact ? 8 : 17);
    pageList_->setSpacing(compact ? 0 : 3);
    officeLayout_->setSpacing(compact ? 0 : 3);
    cloudSection_->setSpacing(compact ? 2 : 6);
    agentList_->setCompact(compact);
    fitRows();
}

void OfficeSidebar::fitRows()
{
    QList<OfficeRailButton*> rows{connectCloud_, settingsRow_};
    for (const PageRow& row : std::as_const(pageRows_))
        rows.append(row.button);
    for (const auto& [id, button] : std::as_const(officeRows_))
        rows.append(button);
    rows.append(cloudRows_);
    for (OfficeRailButton* row : std::as_const(rows))
        row->setMaximumHeight(compact_ ? compactRowHeight : QWIDGETSIZE_MAX);
}

void OfficeSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = height() < compactBelow;
    if (compact != compact_)
        setCompact(compact);
}

QWidget* OfficeSidebar::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    headerRow_ = row;
    row->setSpacing(10);
    monogram_ = new Monogram(header);
    row->addWidget(monogram_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    companyName_ = new QLabel(header);
    companyName_->setObjectName(u"companyName"_s);
    QFont name = OfficeFonts::sized(font(), 16, QFont::DemiBold);
    name.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    companyName_->setFont(name);
    companyName_->setWordWrap(true);
    tagline_ = new QLabel(u"One team. Many possibilities."_s, header);
    tagline_->setFont(OfficeFonts::sized(font(), 10, QFont::Normal));
    tagline_->setWordWrap(true);
    texts->addWidget(companyName_);
    texts->addWidget(tagline_);
    row->addLayout(texts, 1);
    return header;
}

QWidget* OfficeSidebar::sectionHeader(const QString& title, const QString& addName, const std::function<void()>& add)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(0);
    auto* caption = new QLabel(title, header);
    caption->setFont(OfficeFonts::sized(font(), 10, QFont::DemiBold));
    captions_.append(caption);
    row->addWidget(caption);
    row->addStretch(1);
    auto* plus = new OfficeSymbolButton(addSymbol(), 13, QSize(28, 28), header);
    plus->setAccessibleName(addName);
    plus->setToolTip(addName);
    connect(plus, &QAbstractButton::clicked, this, [this, add] { act(add); });
    row->addWidget(plus);
    return header;
}

QWidget* OfficeSidebar::buildScrollingList()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"sidebarScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With several offices the agents sit below the fold of a default-sized window: a scroll bar
    // shows that there is more to reach.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    OfficeColors::thinScrollBar(scroll->verticalScrollBar());
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list_ = list;
    list->setContentsMargins(0, 0, 0, 0);

    auto* pages = new QVBoxLayout;
    pageList_ = pages;
    for (const OfficePageInfo* page : office::sidebarPages()) {
        auto* button = new OfficeRailButton(page->symbol, page->title, content);
        button->setObjectName(u"nav"_s + page->title);
        const OfficePage destination{page->kind};
        connect(button, &QAbstractButton::clicked, this, [this, destination] {
            act([this, destination] { state_.showPage(destination); });
        });
        pages->addWidget(button);
        pageRows_.append({page, button});
    }
    list->addLayout(pages);

    divider_ = new Divider(content);
    list->addWidget(divider_);

    list->addWidget(sectionHeader(u"Offices"_s, u"Add office"_s, [this] {
        state_.modal = OfficeModal{OfficeModal::Kind::newOffice};
    }));

    auto* offices = new QWidget(content);
    offices->setObjectName(u"officeRows"_s);
    officeLayout_ = new QVBoxLayout(offices);
    officeLayout_->setContentsMargins(0, 0, 0, 0);
    list->addWidget(offices);

    auto* cloud = new QVBoxLayout;
    cloudSection_ = cloud;
    cloud->addWidget(sectionHeader(u"Cloud offices"_s, u"Set up teams and cloud"_s, [this] {
        office::showSettings(state_, SettingsSection::cloud);
    }));
    connectCloud_ = new OfficeRailButton(cloudSymbol(), u"Connect a cloud office"_s, content);
    connectCloud_->setObjectName(u"connectCloudOffice"_s);
    // A cloud office comes with a team connection, which the settings make.
    connect(connectCloud_, &QAbstractButton::clicked, this,
            [this] { act([this] { office::showSettings(state_, SettingsSection::cloud); }); });
    cloud->addWidget(connectCloud_);
    auto* cloudRows = new QWidget(content);
    cloudRows->setObjectName(u"cloudOfficeRows"_s);
    cloudLayout_ = new QVBoxLayout(cloudRows);
    cloudLayout_->setContentsMargins(0, 0, 0, 0);
    cloudLayout_->setSpacing(3);
    cloud->addWidget(cloudRows);
    list->addLayout(cloud);

    agentList_ = new SidebarAgentList(state_, changed_, content);
    list->addWidget(agentList_);
    list->addStretch(1);

    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}

void OfficeSidebar::act(const std::function<void()>& change)
{
    change();
    if (changed_)
        changed_();
}

void OfficeSidebar::refresh()
{
    const QString company = state_.companyName();
    monogram_->setText(monogram(company));
    companyName_->setText(company);
    OfficeColors::setTextColour(companyName_, QColor(232, 230, 224));
    OfficeColors::setTextColour(tagline_, OfficeColors::muted());
    for (QLabel* caption : std::as_const(captions_))
        OfficeColors::setTextColour(caption, OfficeColors::muted());

    const std::optional<Office> shown = state_.office();
    const bool local = shown && shown->isLocal();
    for (const PageRow& row : std::as_const(pageRows_)) {
        const OfficePage page{row.page->kind};
        QString title = row.page->title;
        if (page.kind == Kind::inbox) {
            const OfficeTaskIndex& tasks = state_.taskIndex();
            title = counted(title, tasks.attention().size() + tasks.notices().size());
        }
        row.button->setTitle(title);
        row.button->setSelected(state_.isShowing(page));
        kit::setEnabledOr(row.button, local || row.page->offices != PageOffices::local ? QString() : u"Open a local office to use this page."_s);
    }

    refreshOffices(shown);
    refreshCloudOffices();
    fitRows(); // rows made just now
    agentList_->refresh();
    settingsRow_->setSelected(state_.page.kind == Kind::settings);
}

void OfficeSidebar::refreshOffices(const std::optional<Office>& shown)
{
    QHash<QUuid, OfficeRailButton*> previous;
    QList<QUuid> previousOrder;
    for (const auto& [id, button] : std::as_const(officeRows_)) {
        previous.insert(id, button);
        previousOrder.append(id);
    }

    QList<std::pair<QUuid, OfficeRailButton*>> rows;
    QList<QUuid> order;
    for (const Office& office : state_.store().state().offices) {
        OfficeRailButton* button = previous.take(office.id);
        if (!button) {
            button = new OfficeRailButton(officeSymbol(office.driver), office.name, officeLayout_->parentWidget());
            button->setObjectName(u"officeRow"_s);
            const QUuid id = office.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                act([this, id] { state_.showOffice(id); });
            });
        }
        button->setTitle(counted(office.name, reviewCount(office)));
        button->setSymbol(officeSymbol(office.driver));
        button->setSelected(!state_.selectedCloudOfficeID && shown && shown->id == office.id);
        rows.append({office.id, button});
        order.append(office.id);
    }

    // A row may be gone while its own click is still being handled.
    for (OfficeRailButton* gone : std::as_const(previous)) {
        officeLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    if (order != previousOrder) {
        for (const auto& [id, button] : std::as_const(rows))
            officeLayout_->removeWidget(button);
        for (const auto& [id, button] : std::as_const(rows)) {
            officeLayout_->addWidget(button);
            button->show(); // a new row shows now, not after the next pass of the event loop
        }
    }
    officeRows_ = rows;
}

void OfficeSidebar::refreshCloudOffices()
{
    const CloudOfficeCenter* center = state_.cloudCenter();
    const std::optional<CloudTeamSnapshot> snapshot = center ? center->snapshot() : std::nullopt;
    const QList<CloudOfficeSummary> offices = snapshot ? snapshot->offices : QList<CloudOfficeSummary>{};
    connectCloud_->setVisible(offices.isEmpty());

    QList<std::pair<QString, QString>> wanted;
    for (const CloudOfficeSummary& office : offices)
        wanted.append({office.id, office.name});
    if (wanted != cloudShown_) {
        // A row may be gone while its own click is still being handled.
        for (OfficeRailButton* gone : std::as_const(cloudRows_)) {
            cloudLayout_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        cloudRows_.clear();
        for (const auto& [id, name] : std::as_const(wanted)) {
            auto* button = new OfficeRailButton(u"cloud.fill"_s, name, cloudLayout_->parentWidget());
            button->setObjectName(u"cloudOfficeRow"_s);
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                act([this, id] { state_.showCloudOffice(id); });
            });
            cloudLayout_->addWidget(button);
            button->show();
            cloudRows_.append(button);
        }
        cloudShown_ = wanted;
    }
    for (qsizetype i = 0; i < cloudRows_.size(); ++i)
        cloudRows_[i]->setSelected(state_.selectedCloudOfficeID == cloudShown_[i].first);
}

void OfficeSidebar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::rail());
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_OfficeSidebar.cpp"
