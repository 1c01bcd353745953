#include "window/pages/WorkroomDashboard.h"

#include "model/JsonMembers.h"
#include "model/Text.h"
#include "platform/BootTimer.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RelativeDate.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/state/WorkroomAttention.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace lnh {

// ---- What the page shows ----------------------------------------------------------------------

namespace {

constexpr double staleAfter = 604'800; // seven days, in seconds

bool isInProgress(const Job& job)
{
    return job.status == JobStatus::running || job.status == JobStatus::approval;
}

template <class Record>
void newestFirst(QList<Record>& records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.updatedAt.seconds > b.updatedAt.seconds; });
}

} // namespace

qsizetype workroom::Overview::inProgress() const
{
    return std::count_if(jobs.begin(), jobs.end(), isInProgress);
}

std::optional<Job> workroom::Overview::firstInProgress() const
{
    const auto found = std::find_if(jobs.begin(), jobs.end(), isInProgress);
    return found == jobs.end() ? std::nullopt : std::optional<Job>(*found);
}

qsizetype workroom::Overview::toReview() const
{
    return std::count_if(results.begin(), results.end(),
                         [](const ProjectResult& result) { return result.status == ResultStatus::inReview; });
}

QList<OfficeProject> workroom::Overview::group(const std::optional<QUuid>& remoteOfficeID) const
{
    QList<OfficeProject> members;
    for (const OfficeProject& project : projects)
        if (project.remoteOfficeID == remoteOfficeID)
            members.append(project);
    newestFirst(members);
    return members;
}

QString workroom::Overview::projectName(const ProjectResult& result) const
{
    for (const OfficeProject& project : projects)
        if (project.id == result.projectID)
            return project.name;
    return u"Project"_s;
}

workroom::Overview workroom::overview(const OfficeState& state, const QUuid& officeID, Date now)
{
    return overview(state, OfficeTaskIndex(state, officeID), officeID, now);
}

workroom::Overview workroom::overview(const OfficeState& state, const OfficeTaskIndex& tasks, const QUuid& officeID, Date now)
{
    Overview shown;
    shown.jobs = tasks.tasks();
    shown.attention = tasks.attention();

    QSet<QUuid> projectIDs;
    for (const OfficeProject& project : state.projects.value_or(QList<OfficeProject>{})) {
        if (project.officeID != officeID || project.archived)
            continue;
        shown.projects.append(project);
        projectIDs.insert(project.id);
        if (project.status != ProjectStatus::completed && project.updatedAt.seconds < now.seconds - staleAfter)
            shown.stale.append(project);
    }
    for (const ProjectResult& result : state.results.value_or(QList<ProjectResult>{})) {
        if (!result.archived && projectIDs.contains(result.projectID))
            shown.results.append(result);
    }
    newestFirst(shown.results);
    return shown;
}

// ---- The page ---------------------------------------------------------------------------------

namespace {

// Text that is not secondary: the page's light ink on the office's dark surfaces.
const QColor primaryText(255, 255, 255, qRound(0.88 * 255));

void paintCard(QWidget& widget, const QColor& fill, qreal radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget.rect()), radius, radius);
    painter.fillPath(path, fill);
}

// A card on the panel colour that only holds its content.
class PanelCard : public QWidget {
public:
    PanelCard(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override { paintCard(*this, OfficeColors::panel(), radius_); }

private:
    qreal radius_;
};

// A plain button whose whole rectangle reacts, on a rounded card when it has a fill.
class CardButton : public QAbstractButton {
public:
    CardButton(const QColor& fill, qreal radius, QWidget* parent) : QAbstractButton(parent), fill_(fill), radius_(radius)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }

    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (fill_.isValid())
            paintCard(*this, isDown() ? fill_.lighter(112) : fill_, radius_);
        else if (isDown())
            paintCard(*this, OfficeColors::withAlpha(primaryText, 0.05), 0);
    }

private:
    QColor fill_;
    qreal radius_;
};

// A card button named `name` whose face is a row, 12 apart, within `margins`.
std::pair<CardButton*, QHBoxLayout*> rowButton(const QColor& fill, qreal radius, const QString& name,
                                               const QString& accessible, const QMargins& margins, QWidget* parent)
{
    auto* button = new CardButton(fill, radius, parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible);
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(margins);
    face->setSpacing(12);
    return {button, face};
}

QLabel* oneLine(const QString& value, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* label = new ElidedLabel(OfficeFonts::system(size, weight), colour.isValid() ? colour : primaryText, parent);
    label->setText(value);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLabel* symbol(const QString& name, const QColor& colour, qreal points, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(OfficeIcons::pixmap(name, colour, points, parent->devicePixelRatioF()));
    return label;
}

QString statusSymbol(const Job& job)
{
    if (job.hasOpenQuestion())
        return u"questionmark.bubble"_s;
    return kit::statusSymbol(job.status);
}

// A decision's second line: its open question, or else what its task is doing.
QString decisionDetail(const Job& job)
{
    return job.hasOpenQuestion() ? job.question.value_or(QString()) : job.activity;
}

QColor projectDot(ProjectStatus status)
{
    if (status == ProjectStatus::completed)
        return OfficeColors::green();
    if (status == ProjectStatus::blocked)
        return OfficeColors::orange();
    return OfficeColors::muted();
}

QWidget* sectionTitle(const QString& title, const QString& label, const std::function<void()>& action,
                      const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(kit::textLabel({}, title, OfficeFonts::system(15, QFont::DemiBold), primaryText, row));
    layout->addStretch();
    auto* button = new OfficeQuietButton(label, true, row);
    button->setObjectName(name);
    QObject::connect(button, &QPushButton::clicked, row, action);
    layout->addWidget(button);
    return row;
}

} // namespace

WorkroomDashboard::WorkroomDashboard(OfficePageContext& context, QWidget* parent) : OfficePageView(parent), context_(context)
{
    setObjectName(u"overviewPage"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* area = new QWidget(scroll);
    area->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(28, 28, 28, 28);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(area);
    holder->setMaximumWidth(1100);
    holder->setLayout(content_);
    row->addWidget(holder, 1, Qt::AlignTop);
    row->addStretch(0);
    scroll->setWidget(area);
    outer->addWidget(scroll);

    QPointer<WorkroomDashboard> self = this;
    tick_ = std::make_unique<BootTimer>([self] {
        if (self)
            self->updateDates();
    });
    refresh();
}

WorkroomDashboard::~WorkroomDashboard() = default;

QString WorkroomDashboard::staleNotice(qsizetype count)
{
    const int n = int(count);
    return n == 1 ? tr("%n active project record has not been updated in 7 days. Ask your director for a fresh report.",
                       nullptr, n)
                  : tr("%n active project records have not been updated in 7 days. Ask your director for a fresh report.",
                       nullptr, n);
}

void WorkroomDashboard::openJob(const Job& job)
{
    context_.state().modal = OfficeModal{OfficeModal::Kind::job, job};
    Q_EMIT context_.changed();
}

void WorkroomDashboard::openPage(OfficePage::Kind kind)
{
    context_.state().page = OfficePage{kind, {}};
    Q_EMIT context_.changed();
}

void WorkroomDashboard::showEvent(QShowEvent* event)
{
    OfficePageView::showEvent(event);
    updateDates();
}

void WorkroomDashboard::hideEvent(QHideEvent* event)
{
    OfficePageView::hideEvent(event);
    tick_->stop();
}

void WorkroomDashboard::updateDates()
{
    const Date now = Date::now();
    for (const auto& [label, date] : std::as_const(dates_))
        label->setText(workroom::relativeDate(date, now));
    if (isVisible() && !dates_.isEmpty())
        tick_->start(std::chrono::seconds(1));
}

void WorkroomDashboard::refresh()
{
    const std::optional<Office> office = context_.state().office();
    const OfficeState& state = context_.store().state();
    const workroom::Overview shown = workroom::overview(state, context_.state().taskIndex(), office ? office->id : QUuid(), Date::now());

    // A click inside the old column may be what led here, so it goes once its signal has returned.
    if (column_) {
        content_->removeWidget(column_);
        column_->hide();
        column_->deleteLater();
    }
    dates_.clear();
    decisionDetails_.clear();
    column_ = new QWidget(content_->parentWidget());
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(26);
    content_->addWidget(column_);

    column->addLayout(buildHeading());
    column->addLayout(buildTiles(shown));
    if (!shown.attention.isEmpty()) {
        column->addWidget(sectionTitle(u"Waiting for your decision"_s, u"Open inbox"_s,
                                       [this] { openPage(OfficePage::Kind::inbox); }, u"openInbox"_s, column_));
        column->addWidget(buildDecisions(shown.attention.first(4)));
    }
    column->addWidget(sectionTitle(u"Project records by office"_s, u"Open projects"_s,
                                   [this] { openPage(OfficePage::Kind::projects); }, u"openProjects"_s, column_));
    column->addLayout(buildProjectGroups(shown, state.offices));
    if (!shown.stale.isEmpty())
        column->addWidget(buildStaleNotice(shown.stale.size()));
    column->addWidget(sectionTitle(u"Latest results"_s, u"Open results"_s,
                                   [this] { openPage(OfficePage::Kind::results); }, u"openResults"_s, column_));
    addResults(column, shown);
    column->addStretch();
    if (isVisible())
        updateDates();
}

bool WorkroomDashboard::refreshLive(const QSet<QUuid>& jobs)
{
    const OfficeStore& store = context_.store();
    for (const QUuid& id : jobs) {
        const Job* job = store.job(id);
        if (!job)
            return false;
        if (QLabel* detail = decisionDetails_.value(id))
            detail->setText(decisionDetail(*job));
    }
    return true;
}

QVBoxLayout* WorkroomDashboard::buildHeading()
{
    auto* heading = new QVBoxLayout;
    heading->setSpacing(7);
    QLabel* title = kit::textLabel({}, tr("Your work, at a glance"), OfficeFonts::system(27, QFont::DemiBold),
                                   primaryText, column_);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    title->setFont(titleFont);
    heading->addWidget(title);
    heading->addWidget(kit::textLabel({}, tr("Decisions, current work and the latest records from each office."),
                                      OfficeFonts::system(12), OfficeColors::muted(), column_));
    return heading;
}

QHBoxLayout* WorkroomDashboard::buildTiles(const workroom::Overview& shown)
{
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const std::optional<Job> running = shown.firstInProgress();
    QWidget* needsYou = buildMetricTile(u"needsYou"_s, u"Needs you"_s, shown.attention.size(),
                                        u"bubble.left.and.text.bubble.right"_s,
                                        [this] { openPage(OfficePage::Kind::inbox); });
    tiles->addWidget(needsYou, 1);
    QWidget* inProgress = buildMetricTile(u"inProgress"_s, u"In progress"_s, shown.inProgress(), u"bolt"_s,
                                          [this, running] {
                                              if (running)
                                                  openJob(*running);
                                          });
    tiles->addWidget(inProgress, 1);
    QWidget* toReview = buildMetricTile(u"resultsToReview"_s, u"Results to review"_s, shown.toReview(),
                                        u"doc.text.magnifyingglass"_s,
                                        [this] { openPage(OfficePage::Kind::results); });
    tiles->addWidget(toReview, 1);
    return tiles;
}

QWidget* WorkroomDashboard::buildMetricTile(const QString& name, const QString& caption, qsizetype count,
                                            const QString& icon, const std::function<void()>& action)
{
    const QColor muted = OfficeColors::muted();
    auto* tile = new CardButton(OfficeColors::panel(), 12, column_);
    tile->setObjectName(name);
    tile->setAccessibleName(caption);
    auto* face = new QVBoxLayout(tile);
    face->setContentsMargins(20, 20, 20, 20);
    face->setSpacing(17);
    auto* top = new QHBoxLayout;
    top->addWidget(kit::textLabel({}, caption, OfficeFonts::system(11.5, QFont::Medium), primaryText, tile));
    top->addStretch();
    top->addWidget(symbol(icon, muted, 14, tile));
    face->addLayout(top);
    QLabel* figure =
        kit::textLabel(u"count"_s, tr("%1").arg(count), OfficeFonts::system(30, QFont::Medium), primaryText, tile);
    face->addWidget(figure);
    QObject::connect(tile, &QAbstractButton::clicked, this, action);
    return tile;
}

QWidget* WorkroomDashboard::buildDecisions(const TaskList& listed)
{
    const QColor muted = OfficeColors::muted();
    auto* card = new PanelCard(12, column_);
    card->setObjectName(u"decisions"_s);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const Job& job : listed) {
        const auto [row, face] = rowButton({}, 0, u"decision"_s, job.title, QMargins(15, 15, 15, 15), card);
        QLabel* icon = symbol(statusSymbol(job), OfficeColors::mint(), 16, row);
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignCenter);
        face->addWidget(icon);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(5);
        lines->addWidget(oneLine(job.title, 13, QFont::Medium, {}, row));
        QLabel* second = kit::textLabel(u"detail"_s, decisionDetail(job), OfficeFonts::system(11), muted, row, true);
        second->setMaximumHeight(second->fontMetrics().lineSpacing() * 2);
        decisionDetails_.insert(job.id, second);
        lines->addWidget(second);
        face->addLayout(lines, 1);
        QString who = u"Agent"_s;
        if (job.targetOfficeName)
            who = *job.targetOfficeName;
        else if (const Desk* desk = context_.store().desk(job.deskID))
            who = desk->name;
        face->addWidget(kit::textLabel(u"worker"_s, who, OfficeFonts::system(11), muted, row));
        face->addWidget(symbol(u"chevron.right"_s, muted, 10, row));
        QObject::connect(row, &QAbstractButton::clicked, this, [this, job] { openJob(job); });
        rows->addWidget(row);
        if (job.id != listed.last().id) {
            auto* divider = new Divider(card);
            divider->setObjectName(u"divider"_s);
            auto* inset = new QHBoxLayout;
            inset->setContentsMargins(15, 0, 15, 0);
            inset->addWidget(divider);
            rows->addLayout(inset);
        }
    }
    return card;
}

QVBoxLayout* WorkroomDashboard::buildProjectGroups(const workroom::Overview& shown, const QList<Office>& offices)
{
    auto* groups = new QVBoxLayout;
    groups->setSpacing(12);
    groups->addWidget(buildProjectGroup(u"Local computer"_s, u"macstudio"_s, shown.group(std::nullopt)));
    for (const Office& remote : offices)
        if (!remote.isLocal())
            groups->addWidget(
                buildProjectGroup(remote.name, u"point.3.connected.trianglepath.dotted"_s, shown.group(remote.id)));
    return groups;
}

QWidget* WorkroomDashboard::buildProjectGroup(const QString& caption, const QString& icon,
                                         const QList<OfficeProject>& values)
{
    const QColor muted = OfficeColors::muted();
    auto* card = new PanelCard(11, column_);
    card->setObjectName(u"projectGroup"_s);
    card->setAccessibleName(caption);
    auto* parts = new QVBoxLayout(card);
    parts->setContentsMargins(18, 18, 18, 18);
    parts->setSpacing(13);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(symbol(icon, primaryText, 13, card));
    top->addWidget(kit::textLabel({}, caption, OfficeFonts::system(12.5, QFont::DemiBold), primaryText, card));
    top->addStretch();
    const int count = int(values.size());
    top->addWidget(kit::textLabel(u"projectCount"_s, QString::number(count) + u' ' + text::noun(count, u"project", u"projects"), OfficeFonts::system(11),
                                  muted, card));
    parts->addLayout(top);
    if (values.isEmpty())
        parts->addWidget(kit::textLabel(u"noProjects"_s, tr("No project records yet."), OfficeFonts::system(11.5),
                                        muted, card));
    for (const OfficeProject& project : values.mid(0, 4)) {
        const auto [row, face] = rowButton({}, 0, u"project"_s, project.name, QMargins(0, 4, 0, 4), card);
        auto* dot = new QLabel(row);
        QPixmap circle(QSize(5, 5) * devicePixelRatioF());
        circle.setDevicePixelRatio(devicePixelRatioF());
        circle.fill(Qt::transparent);
        {
            QPainter painter(&circle);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(projectDot(project.status));
            painter.drawEllipse(QRectF(0, 0, 5, 5));
        }
        dot->setPixmap(circle);
        face->addWidget(dot);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        lines->addWidget(oneLine(project.name, 12, QFont::Medium, {}, row));
        if (!project.nextStep.isEmpty()) {
            QLabel* next = oneLine(project.nextStep, 10.5, QFont::Normal, muted, row);
            next->setObjectName(u"nextStep"_s);
            lines->addWidget(next);
        }
        face->addLayout(lines, 1);
        face->addWidget(kit::textLabel({}, tr("Record updated %1").arg(kit::abbreviatedDate(project.updatedAt)),
                                       OfficeFonts::system(10), muted, row));
        QObject::connect(row, &QAbstractButton::clicked, this, [this] { openPage(OfficePage::Kind::projects); });
        parts->addWidget(row);
    }
    return card;
}

QWidget* WorkroomDashboard::buildStaleNotice(qsizetype count)
{
    const QColor muted = OfficeColors::muted();
    auto* notice = new QWidget(column_);
    notice->setObjectName(u"staleNotice"_s);
    auto* line = new QHBoxLayout(notice);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(symbol(u"clock.arrow.circlepath"_s, muted, 12, notice), 0, Qt::AlignTop);
    line->addWidget(
        kit::textLabel(u"staleText"_s, staleNotice(count), OfficeFonts::system(11.5), muted, notice, true), 1);
    return notice;
}

void WorkroomDashboard::addResults(QVBoxLayout* column, const workroom::Overview& shown)
{
    const QColor muted = OfficeColors::muted();
    if (shown.results.isEmpty()) {
        QLabel* none = kit::textLabel(
            u"noResults"_s, tr("Results appear here when your team publishes them to the result centre."),
            OfficeFonts::system(12), muted, column_);
        none->setContentsMargins(0, 12, 0, 12);
        column->addWidget(none);
    }
    const Date now = Date::now();
    for (const ProjectResult& result : shown.results.mid(0, 5)) {
        const auto [card, face] =
            rowButton(OfficeColors::panel(), 10, u"result"_s, result.title, QMargins(15, 15, 15, 15), column_);
        QLabel* icon = symbol(u"doc.text"_s, OfficeColors::mint(), 16, card);
        icon->setFixedWidth(25);
        icon->setAlignment(Qt::AlignCenter);
        face->addWidget(icon);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(5);
        lines->addWidget(oneLine(result.title, 13, QFont::Medium, {}, card));
        lines->addWidget(kit::textLabel(u"resultProject"_s, shown.projectName(result), OfficeFonts::system(11),
                                        muted, card));
        face->addLayout(lines, 1);
        face->addWidget(
            kit::textLabel({}, PortfolioStatusLook::of(result.status).title, OfficeFonts::system(10.5), muted, card));
        QLabel* when = kit::textLabel(u"resultDate"_s, workroom::relativeDate(result.updatedAt, now),
                                      OfficeFonts::system(10.5), muted, card);
        dates_.append({when, result.updatedAt});
        face->addWidget(when);
        QObject::connect(card, &QAbstractButton::clicked, this, [this] { openPage(OfficePage::Kind::results); });
        column->addWidget(card);
    }
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_WorkroomDashboard.cpp"
