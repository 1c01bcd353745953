#include "cloud/views/CloudOfficeFloorView.h"

#include "cloud/CloudOfficeCenter.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/floor/RemoteOfficeFloor.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QCryptographicHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// A JSON string as the compact encoder of the first clients wrote it: "/" escaped as "\/", so
// that ids stay the same on every computer that shows the office.
void appendString(QByteArray& out, const QString& text)
{
    out.append('"');
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (byte < 0x20)
                out.append(QByteArray("\\u00") + QByteArray::number(byte, 16).rightJustified(2, '0'));
            else
                out.append(c);
        }
    }
    out.append('"');
}

bool isFinal(const QString& status)
{
    return status == "done"_L1 || status == "failed"_L1 || status == "stopped"_L1 || status == "interrupted"_L1;
}

QList<CloudTaskSummary> tasksOf(const CloudAgentSummary& agent, const QList<CloudTaskSummary>& tasks)
{
    QList<CloudTaskSummary> mine;
    for (const CloudTaskSummary& task : tasks) {
        if (task.officeID == agent.officeID && task.agentID == agent.id)
            mine.append(task);
    }
    return mine;
}

} // namespace

namespace CloudOfficeScene {

QByteArray identityInput(const QString& endpoint, const QString& officeID, const std::optional<QString>& agentID)
{
    QByteArray out("[");
    const QStringList parts{u"lnh-cloud"_s, endpoint, officeID, agentID.value_or(u"office"_s)};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendString(out, parts[i]);
    }
    out.append(']');
    return out;
}

QUuid identity(const QString& endpoint, const QString& officeID, const std::optional<QString>& agentID)
{
    const QByteArray digest =
        QCryptographicHash::hash(identityInput(endpoint, officeID, agentID), QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

Desk desk(const CloudAgentSummary& agent, const QString& endpoint)
{
    Desk desk;
    desk.id = identity(endpoint, agent.officeID, agent.id);
    desk.officeID = identity(endpoint, agent.officeID, std::nullopt);
    desk.name = agent.name;
    desk.provider = u"cloud-"_s + agent.provider;
    desk.model = agent.model;
    desk.role = agent.role;
    desk.access = agent.access == "edit"_L1 ? Access::edit : Access::review;
    if (agent.director == 1)
        desk.kind = DeskKind::coordinator;
    return desk;
}

QString status(const CloudAgentSummary& agent, const QList<CloudTaskSummary>& tasks, bool available)
{
    if (!available)
        return u"Unavailable"_s;
    const QList<CloudTaskSummary> mine = tasksOf(agent, tasks);
    const auto any = [&](auto test) { return std::any_of(mine.cbegin(), mine.cend(), test); };
    if (any([](const CloudTaskSummary& task) { return task.status == "running"_L1; }))
        return u"Working"_s;
    if (any([](const CloudTaskSummary& task) { return task.status == "queued"_L1; }))
        return u"Queued"_s;
    if (any([](const CloudTaskSummary& task) { return !isFinal(task.status); }))
        return u"Unavailable"_s;
    return u"Idle"_s;
}

QString activity(const CloudAgentSummary& agent, const QList<CloudTaskSummary>& tasks, bool available)
{
    if (!available)
        return u"Cloud activity unavailable"_s;
    const QList<CloudTaskSummary> mine = tasksOf(agent, tasks);
    const CloudTaskSummary* latest = nullptr;
    for (const CloudTaskSummary& task : mine) {
        if (task.status == "running"_L1 && (!latest || task.updated > latest->updated))
            latest = &task;
    }
    if (latest)
        return latest->prompt.trimmed();
    if (std::any_of(mine.cbegin(), mine.cend(), [](const CloudTaskSummary& task) { return task.status == "queued"_L1; }))
        return u"Waiting in the cloud queue"_s;
    return {};
}

QColor colour(const QString& status)
{
    if (status == "Working"_L1)
        return OfficeColors::teal();
    if (status == "Queued"_L1)
        return OfficeColors::orange();
    if (status == "Idle"_L1)
        return OfficeColors::green();
    return OfficeColors::muted();
}

QList<CloudAgentSummary> people(const std::optional<CloudTeamSnapshot>& snapshot, const QString& officeID)
{
    QList<CloudAgentSummary> people;
    if (!snapshot)
        return people;
    for (const CloudAgentSummary& agent : snapshot->agents) {
        if (agent.officeID == officeID)
            people.append(agent);
    }
    std::stable_sort(people.begin(), people.end(), [](const CloudAgentSummary& a, const CloudAgentSummary& b) {
        if (a.director != b.director)
            return a.director > b.director;
        return a.id.normalized(QString::NormalizationForm_C).toUcs4() <
               b.id.normalized(QString::NormalizationForm_C).toUcs4();
    });
    return people;
}

} // namespace CloudOfficeScene

CloudOfficeFloorView::CloudOfficeFloorView(CloudOfficeCenter& center, QString officeID, bool animated,
                                           bool showWorkActivity, Select select, QWidget* parent)
    : QWidget(parent)
    , center_(center)
    , officeID_(std::move(officeID))
    , animated_(animated)
    , showWorkActivity_(showWorkActivity)
    , select_(std::move(select))
{
    setObjectName(u"cloudOfficeFloor"_s);
    setFixedHeight(floorHeight);
    auto* layout = new QVBoxLayout(this);
    // The border is drawn on the frame around the floor.
    layout->setContentsMargins(1, 1, 1, 1);
    floor_ = new FloorView(FloorViewInputs{}, this);
    layout->addWidget(floor_);
    for (auto signal : {&CloudOfficeCenter::snapshotChanged, &CloudOfficeCenter::preferencesChanged,
                        &CloudOfficeCenter::issueChanged})
        connect(&center_, signal, this, &CloudOfficeFloorView::rebuild);
    rebuild();
}

void CloudOfficeFloorView::setSelectedAgentID(const QString& agentID)
{
    if (selectedAgentID_ == agentID)
        return;
    selectedAgentID_ = agentID;
    rebuild();
}

bool CloudOfficeFloorView::available() const
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    return center_.preferences().connected && snapshot && !center_.issue() && !snapshot->member.isRevoked();
}

void CloudOfficeFloorView::open(const Desk& desk)
{
    const QString endpoint = center_.preferences().endpoint;
    for (const CloudAgentSummary& person : CloudOfficeScene::people(center_.snapshot(), officeID_)) {
        if (CloudOfficeScene::identity(endpoint, officeID_, person.id) == desk.id) {
            if (select_)
                select_(person);
            return;
        }
    }
}

void CloudOfficeFloorView::rebuild()
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    const QString endpoint = center_.preferences().endpoint;
    const QList<CloudAgentSummary> people = CloudOfficeScene::people(snapshot, officeID_);
    const QList<CloudTaskSummary> tasks = snapshot ? snapshot->tasks : QList<CloudTaskSummary>{};
    const bool live = available();

    QList<RemoteFloorMember> members;
    for (const CloudAgentSummary& person : people) {
        const QString status = CloudOfficeScene::status(person, tasks, live);
        members.append({CloudOfficeScene::desk(person, endpoint), status, CloudOfficeScene::colour(status),
                        CloudOfficeScene::activity(person, tasks, live)});
    }

    const CloudOfficeSummary* office = nullptr;
    if (snapshot) {
        for (const CloudOfficeSummary& candidate : snapshot->offices) {
            if (candidate.id == officeID_) {
                office = &candidate;
                break;
            }
        }
    }

    FloorViewInputs inputs;
    inputs.name = office ? office->name : u"Cloud office"_s;
    inputs.companyName = snapshot ? snapshot->teamName : u"Cloud team"_s;
    const QString unavailable = u"Unavailable"_s;
    seatMembers(inputs, members, unavailable, CloudOfficeScene::colour(unavailable));
    for (const CloudAgentSummary& person : people) {
        if (person.id == selectedAgentID_) {
            inputs.selected = CloudOfficeScene::identity(endpoint, officeID_, person.id);
            break;
        }
    }
    inputs.selectionRevision = 0;
    inputs.animated = animated_ && live;
    inputs.showWorkActivity = showWorkActivity_;
    inputs.interactionHint =
        center_.canWork() ? u"Select a person to assign cloud work"_s : u"Select a person to see their details"_s;
    inputs.activityAvailable = live;
    inputs.style = OfficeStyle::garden;
    inputs.furnishing = center_.furnishings().furnishing(officeID_);
    QPointer<CloudOfficeFloorView> view = this;
    inputs.open = [view](const Desk& desk) {
        if (view)
            view->open(desk);
    };
    floor_->setInputs(inputs);
}

void CloudOfficeFloorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The floor keeps inside the frame's rounded corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(floor_->size())), 13, 13);
    floor_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CloudOfficeFloorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.setPen(QPen(OfficeColors::line(), 1));
    painter.setBrush(OfficeColors::rail());
    painter.drawPath(path);
}

} // namespace lnh
