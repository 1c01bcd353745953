#include "openclaw/views/RemoteOfficeFloorView.h"

#include "model/JsonStream.h"
#include "model/OfficeStyle.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/floor/RemoteOfficeFloor.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/StatusDot.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCollator>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QCoro::Task<Expected<void>> officeGone()
{
    co_return std::unexpected(RunFailure::execution(u"This office is no longer available."_s));
}

} // namespace

namespace {

const QString missingLead = u"The configured office lead is missing from this SSH host. Check the profile."_s;
const QString invalidSnapshot = u"The gateway returned an invalid team snapshot."_s;
const QString unreadableTeam =
    u"Could not read the team. Check the SSH profile, computer connection and remote OpenClaw CLI."_s;

const QString working = u"Working"_s;
const QString idle = u"Idle"_s;
const QString unknown = u"Unknown"_s;
const QString unavailable = u"Unavailable"_s;

// The team as the system's SSH client reads it. The reader lives in the coroutine's frame, which
// its own coroutine refers to until it ends.
QCoro::Task<RemoteOfficeSnapshot> readOverSSH(QString profile, CancellationToken cancellation)
{
    const openclaw::RemoteOfficeReader reader;
    RemoteOfficeSnapshot snapshot = co_await reader.fetch(std::move(profile), std::move(cancellation));
    co_return snapshot;
}

RemoteOfficeFloorView::Fetch& sharedFetch()
{
    static RemoteOfficeFloorView::Fetch fetch;
    return fetch;
}

QLabel* label(const QString& name, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    return kit::textLabel(name, QString(), OfficeFonts::system(size, weight), colour, parent);
}

QFont letterSpaced(QFont font, qreal spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

} // namespace

// ---- Building ------------------------------------------------------------------------------------

void RemoteOfficeFloorView::setSharedFetch(Fetch fetch)
{
    sharedFetch() = std::move(fetch);
}

RemoteOfficeFloorView::RemoteOfficeFloorView(OfficeStore& store, const Office& office, QWidget* parent)
    : RemoteOfficeFloorView(store, office, sharedFetch() ? sharedFetch() : Fetch(readOverSSH), parent)
{
}

RemoteOfficeFloorView::RemoteOfficeFloorView(OfficeStore& store, const Office& office, Fetch fetch, QWidget* parent)
    : QWidget(parent), store_(store), officeID_(office.id), office_(office), fetch_(std::move(fetch)),
      refreshID_(QUuid::createUuid()), now_(Date::now())
{
    setObjectName(u"remoteOfficeFloor"_s);
    if (const Office* stored = store_.state().office(officeID_))
        office_ = *stored;
    const OfficePreferences preferences = store_.state().preferences.value_or(OfficePreferences());
    animateOffice_ = preferences.animateOffice;
    showWorkActivity_ = preferences.showWorkActivity;

    // Re-armed by each pass; stopping it is how a waiting loop is cancelled.
    wait_ = std::make_unique<BootTimer>([this] {
        now_ = Date::now();
        if (!running_ || !loopProfile_) {
            refresh();
            return;
        }
        pass(loop_, *loopProfile_, cancellation_);
    });
    ticker_ = std::make_unique<BootTimer>([this] {
        now_ = Date::now();
        refresh();
        ticker_->start(tickInterval);
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    issueLabel_ = kit::textLabel(u"teamIssue"_s, QString(), OfficeFonts::system(10), OfficeColors::orange(), this, true);
    issueLabel_->setContentsMargins(24, 0, 24, 8);
    issueLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(issueLabel_);

    contents_ = new QStackedWidget(this);
    setUpPanel_ = buildSetUpPanel();
    QLabel* title = nullptr;
    loadingPanel_ = buildTeamPanel(u"loadingPanel"_s, u"Reading the team"_s,
                                   u"Loading agent names, roles and live activity."_s, title);
    unavailablePanel_ = buildTeamPanel(u"unavailablePanel"_s, u"Team unavailable"_s,
                                       u"Check the connection, then refresh to try again."_s, title);
    teamFloor_ = buildTeamFloor();
    for (QWidget* page : {setUpPanel_, loadingPanel_, unavailablePanel_, static_cast<QWidget*>(teamFloor_)})
        contents_->addWidget(page);
    column->addWidget(contents_, 1);

    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            followStore();
    });
    rebuildLookup();
    refresh();
}

RemoteOfficeFloorView::~RemoteOfficeFloorView()
{
    // A read in flight ends as cancelled and finds the view gone.
    stopLoop();
    ticker_->stop();
}

QWidget* RemoteOfficeFloorView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"teamHeader"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(10);
    dot_ = new StatusDot(6, header);
    dot_->setObjectName(u"teamHealth"_s);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    header_ = label(u"teamState"_s, 11, QFont::Normal, QColor(), header);
    row->addWidget(header_);
    updated_ = label(u"teamUpdated"_s, 11, QFont::Normal, OfficeColors::muted(), header);
    row->addWidget(updated_);
    row->addStretch(1);
    spinner_ = new TurningArc(12, OfficeColors::muted(), header);
    spinner_->setObjectName(u"teamSpinner"_s);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    refresh_ = new OfficeQuietButton(u"Refresh"_s, true, header);
    refresh_->setObjectName(u"teamRefresh"_s);
    connect(refresh_, &QPushButton::clicked, this, &RemoteOfficeFloorView::refreshNow);
    row->addWidget(refresh_);
    return header;
}

QWidget* RemoteOfficeFloorView::buildSetUpPanel()
{
    QLabel* title = nullptr;
    QWidget* panel = kit::unavailableView(
        u"setUpPanel"_s, u"building.2"_s, title,
        u"Add an existing SSH profile in Connection to read the OpenClaw team and live activity. Conversations keep "
        u"working independently."_s,
        this);
    title->setText(u"Bring this team into the office"_s);
    auto* setUp = new OfficePrimaryButton(u"Set up live team"_s, panel);
    setUp->setObjectName(u"setUpLiveTeam"_s);
    connect(setUp, &QPushButton::clicked, this, &RemoteOfficeFloorView::configureRequested);
    // Under the description, before the stretch that keeps the panel's content in the middle.
    auto* column = static_cast<QVBoxLayout*>(panel->layout());
    column->insertSpacing(column->count() - 1, 8);
    column->insertWidget(column->count() - 1, setUp, 0, Qt::AlignHCenter);
    return panel;
}

QWidget* RemoteOfficeFloorView::buildTeamPanel(const QString& name, const QString& title, const QString& description,
                                               QLabel*& titleLabel)
{
    QWidget* panel = kit::unavailableView(name, u"person.3"_s, titleLabel, description, this);
    titleLabel->setText(title);
    return panel;
}

RemoteOfficeFloor* RemoteOfficeFloorView::buildTeamFloor()
{
    RemoteOfficeFloor::Parts parts;
    parts.floor = u"teamFloorView"_s;
    parts.rule = u"teamFloorRule"_s;
    parts.panel = u"teamPanel"_s;
    parts.list = u"teamList"_s;
    parts.panelWidth = 250;
    parts.panelMargins = QMargins(16, 16, 16, 16);
    parts.panelSpacing = 12;
    parts.rows.dotSize = 6;
    auto* teamFloor = new RemoteOfficeFloor(parts, [this](const Desk& desk, int) { return row(desk); }, contents_);
    teamFloor->setObjectName(u"teamFloor"_s);
    floor_ = teamFloor->floor();
    list_ = teamFloor->list();
    connect(list_, &RemoteTeamList::picked, this, &RemoteOfficeFloorView::pick);

    QWidget* panel = teamFloor->panel();
    QVBoxLayout* column = teamFloor->panelColumn();
    QLabel* title = kit::textLabel(u"teamTitle"_s, u"TEAM"_s, letterSpaced(OfficeFonts::system(10, QFont::DemiBold), 1.5),
                                   OfficeColors::muted(), panel);
    column->insertWidget(0, title);

    searchField_ = new QLineEdit(panel);
    searchField_->setObjectName(u"teamSearch"_s);
    searchField_->setPlaceholderText(u"Search agents"_s);
    connect(searchField_, &QLineEdit::textChanged, this, &RemoteOfficeFloorView::setSearch);
    column->insertWidget(1, new OfficeFieldSurface(searchField_, panel));

    inspectorRule_ = new Divider(panel);
    column->addWidget(inspectorRule_);
    column->addWidget(buildInspector());

    auto* note = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, panel);
    note->setObjectName(u"teamNote"_s);
    note->setText(u"Live activity refreshes every 30 seconds. Each agent has a workstation; new floors appear as "
                  u"departments grow."_s);
    column->addWidget(note);
    return teamFloor;
}

RemoteTeamRow RemoteOfficeFloorView::row(const Desk& desk) const
{
    RemoteTeamRow row;
    // Judged as the row is painted or read: the clock may have made the team stale since the last refresh.
    row.figure = statusColour(desk);
    row.dot = row.figure;
    row.toolTip = status(desk);
    row.selected = selected_ == desk.id;
    if (desk.isCoordinator()) {
        row.details = {u"Office lead"_s};
    } else if (!desk.role.isEmpty()) {
        row.details = {desk.role};
    } else {
        const std::optional<RemoteOfficeAgent> agent = metadata(desk);
        row.details = {agent ? agent->id : QString()};
    }
    return row;
}

QWidget* RemoteOfficeFloorView::buildInspector()
{
    inspector_ = new QWidget(this);
    inspector_->setObjectName(u"teamInspector"_s);
    auto* column = new QVBoxLayout(inspector_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    inspectorName_ = label(u"inspectorName"_s, 16, QFont::DemiBold, QColor(), inspector_);
    inspectorName_->setWordWrap(true);
    column->addWidget(inspectorName_);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    inspectorStatusSymbol_ = kit::symbolLabel(u"inspectorStatusSymbol"_s, inspector_);
    statusRow->addWidget(inspectorStatusSymbol_);
    inspectorStatus_ = label(u"inspectorStatus"_s, 10, QFont::Normal, QColor(), inspector_);
    statusRow->addWidget(inspectorStatus_);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    inspectorRole_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 2, inspector_);
    inspectorRole_->setObjectName(u"inspectorRole"_s);
    inspectorRole_->setMaximumLines(3);
    column->addWidget(inspectorRole_);

    inspectorModel_ = new QLabel(inspector_);
    inspectorModel_->setObjectName(u"inspectorModel"_s);
    inspectorModel_->setTextFormat(Qt::PlainText);
    inspectorModel_->setWordWrap(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(OfficeFonts::pointSize(10));
    inspectorModel_->setFont(mono);
    inspectorModel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inspectorModel_->setMaximumHeight(2 * QFontMetrics(mono).lineSpacing());
    column->addWidget(inspectorModel_);

    inspectorSessions_ = label(u"inspectorSessions"_s, 10, QFont::Normal, OfficeColors::muted(), inspector_);
    column->addWidget(inspectorSessions_);

    auto* talk = new OfficeQuietButton(u"Talk to office lead"_s, false, inspector_);
    talk->setObjectName(u"talkToOfficeLead"_s);
    connect(talk, &QPushButton::clicked, this, &RemoteOfficeFloorView::conversationRequested);
    column->addWidget(talk, 0, Qt::AlignLeft);
    return inspector_;
}

// ---- Derived values --------------------------------------------------------------------------------

bool RemoteOfficeFloorView::healthy() const
{
    return !issue_ && snapshot_ && now_.secondsSince(snapshot_->fetchedAt) < staleAfterSeconds;
}

void RemoteOfficeFloorView::rebuildLookup()
{
    lookup_.clear();
    if (!snapshot_)
        return;
    for (qsizetype index = 0; index < snapshot_->agents.size(); ++index) {
        // The first agent with a desk id answers for it, as a search in snapshot order would.
        const QUuid id = snapshot_->agents.at(index).desk(office_).id;
        if (!lookup_.contains(id))
            lookup_.insert(id, index);
    }
}

QList<Desk> RemoteOfficeFloorView::team() const
{
    QList<Desk> desks;
    if (!snapshot_)
        return desks;
    desks.reserve(snapshot_->agents.size());
    for (const RemoteOfficeAgent& agent : snapshot_->agents)
        desks.append(agent.desk(office_));
    // The C locale collates by code point and ignores numeric mode; the app's own locale is British.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(u"en_GB"_s) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(desks.begin(), desks.end(), [&](const Desk& a, const Desk& b) {
        if (a.isCoordinator() != b.isCoordinator())
            return a.isCoordinator();
        return collator.compare(a.name, b.name) < 0;
    });
    return desks;
}

QList<Desk> RemoteOfficeFloorView::visible() const
{
    QList<Desk> desks = team();
    if (search_.isEmpty())
        return desks;
    desks.removeIf([&](const Desk& desk) {
        return !desk.name.contains(search_, Qt::CaseInsensitive) && !desk.role.contains(search_, Qt::CaseInsensitive);
    });
    return desks;
}

std::optional<RemoteOfficeAgent> RemoteOfficeFloorView::metadata(const Desk& desk) const
{
    if (!snapshot_)
        return std::nullopt;
    const auto found = lookup_.constFind(desk.id);
    if (found == lookup_.constEnd())
        return std::nullopt;
    return snapshot_->agents.at(*found);
}

QString RemoteOfficeFloorView::status(const Desk& desk) const
{
    const std::optional<RemoteOfficeAgent> agent = metadata(desk);
    if (!agent)
        return unknown;
    if (!healthy())
        return unavailable;
    // The clock as it reads now, not `now`: the ticker may not have caught up yet.
    if (Date::now().secondsSince(snapshot_->fetchedAt) >= staleAfterSeconds)
        return unavailable;
    if (agent->activeSessions >= 1)
        return working;
    if (snapshot_->complete && agent->unknownSessions == 0)
        return idle;
    return unknown;
}

QColor RemoteOfficeFloorView::statusColour(const Desk& desk) const
{
    const QString word = status(desk);
    if (word == working)
        return OfficeColors::mint();
    if (word == idle)
        return OfficeColors::green();
    return OfficeColors::muted();
}

QString RemoteOfficeFloorView::activity(const Desk& desk) const
{
    const std::optional<RemoteOfficeAgent> agent = metadata(desk);
    return agent ? QString::number(agent->activeSessions) + u" active sessions"_s : QString();
}

OfficeFurnishing RemoteOfficeFloorView::furnishing() const
{
    return furnishingOf(office_);
}

QString RemoteOfficeFloorView::headerText() const
{
    if (!snapshot_)
        return loading() ? u"Loading team …"_s : u"Connect the live team"_s;
    if (healthy())
        return u"Live team · "_s + QString::number(snapshot_->agents.size()) + u" agents"_s;
    return u"Last known team · Status unavailable"_s;
}

QString RemoteOfficeFloorView::updatedText() const
{
    if (!snapshot_)
        return {};
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    return u"Updated "_s + british.toString(snapshot_->fetchedAt.toDateTime().toLocalTime().time(), u"HH:mm:ss"_s);
}

std::optional<QString> RemoteOfficeFloorView::sshProfile() const
{
    return office_.openClaw ? office_.openClaw->sshProfile : std::nullopt;
}

QString RemoteOfficeFloorView::loopIdentity() const
{
    return sshProfile().value_or(QString()) + u':' + refreshID_.toString(QUuid::WithoutBraces);
}

QWidget* RemoteOfficeFloorView::content() const
{
    return contents_->currentWidget();
}

OfficeFurnishingSheet* RemoteOfficeFloorView::furnishingSheet() const
{
    return sheet_.data();
}

// ---- What the owner does -----------------------------------------------------------------------------

void RemoteOfficeFloorView::pick(const Desk& desk)
{
    selected_ = desk.id;
    ++selectionRevision_;
    refresh();
}

void RemoteOfficeFloorView::setSearch(const QString& search)
{
    if (search == search_)
        return;
    search_ = search;
    if (searchField_->text() != search)
        searchField_->setText(search);
    refresh();
}

void RemoteOfficeFloorView::refreshNow()
{
    refreshID_ = QUuid::createUuid();
    if (running_)
        startLoop();
    refresh();
}

void RemoteOfficeFloorView::openRoomDesigner()
{
    if (sheet_)
        return;
    showroom_ = true;
    QPointer<OfficeStore> store = &store_;
    const QUuid officeID = office_.id;
    auto* sheet = new OfficeFurnishingSheet(office_.name, furnishing(), team(), u"Saved only to this office"_s,
                                            [store, officeID](const OfficeFurnishing& chosen) {
                                                return store ? store::setOfficeFurnishing(*store, chosen, officeID)
                                                             : officeGone();
                                            },
                                            this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this] {
        showroom_ = false;
        refresh();
    });
    sheet->open();
}

// ---- The refresh loop and the ticker ------------------------------------------------------------

void RemoteOfficeFloorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the taskbar does not bring the view back; only being shown does.
    if (event->spontaneous() || running_)
        return;
    running_ = true;
    startLoop();
    startTicker();
    refresh();
}

void RemoteOfficeFloorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !running_)
        return;
    running_ = false;
    stopLoop();
    ticker_->stop();
}

void RemoteOfficeFloorView::startTicker()
{
    ticker_->start(tickInterval);
}

void RemoteOfficeFloorView::stopLoop()
{
    cancellation_.cancel();
    cancellation_ = CancellationToken();
    wait_->stop();
    loopProfile_.reset();
    ++loop_;
}

void RemoteOfficeFloorView::startLoop()
{
    stopLoop();
    runningIdentity_ = loopIdentity();
    // Every pass of this loop reads the profile it started with; a changed one starts a new loop.
    loopProfile_ = sshProfile();
    if (!loopProfile_)
        return;
    pass(loop_, *loopProfile_, cancellation_);
}

void RemoteOfficeFloorView::pass(quint64 loop, QString profile, CancellationToken cancellation)
{
    ++readsInFlight_;
    refresh();
    read(this, fetch_, loop, std::move(profile), std::move(cancellation));
}

QCoro::Task<> RemoteOfficeFloorView::read(QPointer<RemoteOfficeFloorView> view, Fetch fetch, quint64 loop,
                                          QString profile, CancellationToken cancellation)
{
    std::optional<RemoteOfficeSnapshot> snapshot;
    QString failure;
    try {
        QCoro::Task<RemoteOfficeSnapshot> reading = fetch(std::move(profile), cancellation);
        snapshot = co_await std::move(reading);
    } catch (const RunFailure& error) {
        failure = error.localizedDescription();
    } catch (const Cancelled&) {
        // Only a cancelled loop sees this; it applies nothing.
    } catch (const json::DecodeError&) {
        // The decoder's wording is not for the owner: the host sent something that is no team.
        failure = invalidSnapshot;
    } catch (...) {
        failure = unreadableTeam;
    }
    if (view)
        view->readEnded(loop, cancellation, std::move(snapshot), failure);
}

void RemoteOfficeFloorView::readEnded(quint64 loop, const CancellationToken& cancellation,
                                      std::optional<RemoteOfficeSnapshot> snapshot, QString failure)
{
    --readsInFlight_;
    if (cancellation.isCancelled() || loop != loop_) {
        refresh();
        return;
    }
    if (snapshot) {
        const QString lead = office_.openClaw ? office_.openClaw->agent : QString();
        const bool hasLead = std::ranges::any_of(snapshot->agents, [&](const RemoteOfficeAgent& agent) {
            return agent.id == lead;
        });
        if (!hasLead) {
            snapshot.reset();
            failure = missingLead;
        }
    }
    if (snapshot) {
        snapshot_ = std::move(snapshot);
        issue_.reset();
        now_ = Date::now();
        rebuildLookup();
        holdSelection();
    } else {
        if (failure.isEmpty())
            failure = unreadableTeam;
        issue_ = failure;
    }
    waitForNextPass();
    refresh();
}

void RemoteOfficeFloorView::waitForNextPass()
{
    wait_->start(refreshInterval);
}

void RemoteOfficeFloorView::holdSelection()
{
    const QList<Desk> members = team();
    const bool kept = selected_ && std::ranges::any_of(members, [&](const Desk& desk) { return desk.id == *selected_; });
    if (kept)
        return;
    if (members.isEmpty())
        selected_.reset();
    else
        selected_ = members.first().id;
}

void RemoteOfficeFloorView::followStore()
{
    // Most changes of the document (jobs, other offices) leave this view as it is; the floor is
    // rebuilt only for this office and the owner's floor preferences.
    const OfficePreferences preferences = store_.state().preferences.value_or(OfficePreferences());
    bool changed = preferences.animateOffice != animateOffice_ || preferences.showWorkActivity != showWorkActivity_;
    animateOffice_ = preferences.animateOffice;
    showWorkActivity_ = preferences.showWorkActivity;
    const Office* stored = store_.state().office(officeID_);
    if (stored && *stored != office_) {
        // Desk ids come from the office's id and the agents' ids alone.
        const bool deskIdentity = stored->id != office_.id;
        office_ = *stored;
        if (deskIdentity)
            rebuildLookup();
        changed = true;
    }
    if (running_ && loopIdentity() != runningIdentity_)
        startLoop();
    if (changed)
        refresh();
}

// ---- Showing the state --------------------------------------------------------------------------------

void RemoteOfficeFloorView::refresh()
{
    refreshHeader();
    QWidget* shown = nullptr;
    if (!sshProfile())
        shown = setUpPanel_;
    else if (!snapshot_)
        shown = loading() ? loadingPanel_ : unavailablePanel_;
    else
        shown = teamFloor_;
    contents_->setCurrentWidget(shown);
    if (shown == teamFloor_) {
        refreshFloor();
        refreshPanel();
    }
}

void RemoteOfficeFloorView::refreshHeader()
{
    dot_->setColour(healthy() ? OfficeColors::green() : OfficeColors::muted());
    header_->setText(headerText());
    updated_->setText(updatedText());
    updated_->setVisible(snapshot_.has_value());
    spinner_->setVisible(loading());
    kit::setEnabledOr(refresh_, loading()       ? u"The floor is being read now."_s
                                : !sshProfile() ? u"Add an SSH profile to this office's connection first."_s
                                                : QString());
    issueLabel_->setText(issue_.value_or(QString()));
    issueLabel_->setVisible(issue_.has_value());
}

void RemoteOfficeFloorView::refreshFloor()
{
    const OfficePreferences preferences = store_.state().preferences.value_or(OfficePreferences());
    const bool live = healthy();
    QList<RemoteFloorMember> members;
    for (const Desk& desk : team())
        members.append({desk, status(desk), statusColour(desk), activity(desk)});

    FloorViewInputs inputs;
    inputs.name = office_.name;
    inputs.companyName = office_.name;
    seatMembers(inputs, members, unknown, OfficeColors::muted());
    inputs.selected = selected_;
    inputs.selectionRevision = selectionRevision_;
    inputs.animated = preferences.animateOffice && live;
    inputs.showWorkActivity = preferences.showWorkActivity;
    inputs.interactionHint = u"Click a character to inspect"_s;
    inputs.activityAvailable = live && snapshot_ && snapshot_->complete;
    inputs.style = office_.officeStyle.value_or(OfficeStyle::automatic);
    inputs.furnishing = furnishing();
    QPointer<RemoteOfficeFloorView> view = this;
    inputs.furnish = [view] {
        if (view)
            view->openRoomDesigner();
    };
    inputs.open = [view](const Desk& desk) {
        if (view)
            view->pick(desk);
    };
    floor_->setInputs(inputs);
}

void RemoteOfficeFloorView::refreshPanel()
{
    list_->setDesks(visible());
    refreshInspector();
}

void RemoteOfficeFloorView::refreshInspector()
{
    std::optional<Desk> desk;
    std::optional<RemoteOfficeAgent> agent;
    if (selected_) {
        for (const Desk& member : team()) {
            if (member.id == *selected_) {
                desk = member;
                break;
            }
        }
        if (desk)
            agent = metadata(*desk);
    }
    const bool shown = desk && agent;
    inspectorRule_->setVisible(shown);
    inspector_->setVisible(shown);
    if (!shown)
        return;
    const QString word = status(*desk);
    const QColor colour = statusColour(*desk);
    inspectorName_->setText(desk->name);
    inspectorStatusSymbol_->setPixmap(OfficeIcons::pixmap(word == working ? u"bolt.fill"_s : u"circle"_s, colour, 10,
                                                          devicePixelRatioF()));
    inspectorStatus_->setText(word);
    OfficeColors::setTextColour(inspectorStatus_, colour);
    inspectorRole_->setText(agent->role.isEmpty() ? agent->id : agent->role);
    inspectorModel_->setText(agent->model);
    inspectorModel_->setVisible(!agent->model.isEmpty());
    inspectorSessions_->setText(QString::number(agent->activeSessions) + u" active · "_s
                                + QString::number(agent->observedSessions) + u" observed sessions"_s);
}

} // namespace lnh
