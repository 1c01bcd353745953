#include "portfolio/views/PortfolioProjectEditor.h"

#include "model/JsonStream.h"
#include "model/Text.h"
#include "portfolio/Portfolio.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// A select whose value may match no option: it then shows "Choose an option".
OfficeSelect* select(const QString& title, const QString& name, QWidget* parent)
{
    auto* made = new OfficeSelect(title, false, parent);
    made->setObjectName(name);
    return made;
}

// A muted hint under a control, shown by `refresh`.
SpacedLabel* hint(const QString& name, QWidget* parent)
{
    return portfolioNote(name, QString(), 10.5, 3, parent);
}

QVBoxLayout* stack(int spacing)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// One office the project may collaborate with, as a row to tick: the box, the office's name and
// whether it is local or connected.
class OfficeToggleRow : public OfficeNavigationButton {
public:
    explicit OfficeToggleRow(QWidget* parent) : OfficeNavigationButton(parent)
    {
        setObjectName(u"collaboratingOffice"_s);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    void display(const Office& office, bool linked)
    {
        name_ = office.name;
        kind_ = office.isLocal() ? u"Local"_s : u"Connected office"_s;
        setAccessibleName(name_);
        setCheckable(true);
        setChecked(linked);
        setSelected(linked);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const qreal height = std::max(symbolPoints, QFontMetricsF(nameFont()).height()) + 2 * padding;
        return {200, qCeil(height)};
    }

protected:
    void paintLabel(QPainter& painter) override
    {
        const QRectF inside = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
        const qreal middle = inside.center().y();
        const bool linked = isSelected();
        painter.drawPixmap(QPointF(inside.left(), middle - symbolPoints / 2),
                           OfficeIcons::pixmap(linked ? u"checkmark.square.fill"_s : u"square"_s,
                                               linked ? OfficeColors::mint() : OfficeColors::muted(), symbolPoints,
                                               devicePixelRatioF()));
        const QFont kindFont = OfficeFonts::system(10.5);
        const qreal kindWidth = QFontMetricsF(kindFont).horizontalAdvance(kind_);
        painter.setFont(kindFont);
        painter.setPen(OfficeColors::muted());
        painter.drawText(QRectF(inside.right() - kindWidth, inside.top(), kindWidth, inside.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, kind_);
        const qreal left = inside.left() + symbolPoints + spacing;
        const qreal available = std::max<qreal>(0, inside.right() - kindWidth - spacing - left);
        const QFont name = nameFont();
        painter.setFont(name);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(left, inside.top(), available, inside.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(name).elidedText(name_, Qt::ElideRight, available));
    }

private:
    static constexpr qreal padding = 11;
    static constexpr qreal spacing = 10;
    static constexpr qreal symbolPoints = 14;

    static QFont nameFont() { return OfficeFonts::system(12, QFont::Medium); }

    QString name_;
    QString kind_;
};

} // namespace

QList<Desk> portfolioEditor::projectAgents(const OfficeState& state, const QUuid& officeID)
{
    QList<Desk> agents;
    for (const Desk& desk : state.desks) {
        if (desk.officeID == officeID && !desk.archived.value_or(false))
            agents.append(desk);
    }
    return agents;
}

QList<Office> portfolioEditor::projectLocations(const OfficeState& state)
{
    QList<Office> offices;
    for (const Office& office : state.offices) {
        if (portfolioSource::canReference(office))
            offices.append(office);
    }
    // Code-point order, not the locale's: "Zeta" before "alpha".
    std::ranges::stable_sort(offices, [](const Office& a, const Office& b) {
        return QStringView(a.name).compare(QStringView(b.name), Qt::CaseSensitive) < 0;
    });
    return offices;
}

QList<Office> portfolioEditor::collaboratingOffices(const OfficeState& state, const QUuid& homeOfficeID,
                                                   const std::optional<QUuid>& locationID)
{
    QList<Office> offices;
    for (const Office& office : state.offices) {
        if (office.id != homeOfficeID && office.id != locationID)
            offices.append(office);
    }
    return offices;
}

PortfolioProjectEditor::PortfolioProjectEditor(OfficeStore& store, OfficeProject draft, bool isNew, bool hasDueDate,
                                               Date dueDate, std::function<void(const OfficeProject&)> saved,
                                               std::function<void()> close, QWidget* parent)
    : OpenerDismissedDialog(std::move(close), parent), store_(&store), saved_(std::move(saved)),
      draft_(std::move(draft)), hasDueDate_(hasDueDate), dueDate_(dueDate), isNew_(isNew)
{
    setObjectName(u"portfolioProjectEditor"_s);
    chooseFolderWith_ = [this] { return FolderPicker::choose(false, this); };
    build();
    // The choices follow the document while the sheet is open.
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    refresh();
}

PortfolioProjectEditor::~PortfolioProjectEditor() = default;

void PortfolioProjectEditor::build()
{
    shell_ = PortfolioEditorShell::host(*this, isNew_ ? u"New project"_s : u"Edit project"_s,
                                        u"Set the direction. Your director can keep the details current."_s,
                                        [this] { reject(); });
    QWidget* form = shell_->form();
    QVBoxLayout* content = shell_->content();
    content->setSpacing(21);

    addDescription(form, *content);
    addPlanning(form, *content);
    addPlace(form, *content);
    addSchedule(form, *content);

    // Footer.
    issueLine_ = hiddenPortfolioIssue(this);
    shell_->footer()->addWidget(issueLine_);
    save_ = new OfficePrimaryButton(isNew_ ? u"Create project"_s : u"Save changes"_s, this);
    save_->setObjectName(u"saveProject"_s);
    cancel_ = addPortfolioFooterButtons(*this, *shell_->footer(),
                                        isNew_ ? u"Saved in Projects for this office."_s
                                               : u"Changes are shared with your director."_s,
                                        *save_, true);
    note_ = findChild<QLabel*>(u"footerNote"_s);

    connectEdits();
}

// Name, location and goal.
void PortfolioProjectEditor::addDescription(QWidget* form, QVBoxLayout& content)
{
    // Name.
    name_ = new QLineEdit(draft_.name, form);
    name_->setObjectName(u"portfolioProjectName"_s);
    name_->setPlaceholderText(u"What are you working on?"_s);
    name_->setAccessibleName(u"Project name"_s);
    content.addWidget(new PortfolioField(u"Project name"_s, new OfficeFieldSurface(name_, form), form));

    // Location.
    QVBoxLayout* locationColumn = stack(8);
    location_ = select(u"Project location"_s, u"projectLocation"_s, form);
    locationColumn->addWidget(location_);
    locationHint_ = hint(u"locationHint"_s, form);
    locationColumn->addWidget(locationHint_);
    content.addWidget(new PortfolioField(u"Project location"_s, locationColumn, form));

    // Goal.
    QVBoxLayout* goalColumn = stack(8);
    goal_ = new PortfolioTextEditor(u"Project goal"_s, 92, form);
    goal_->setObjectName(u"projectGoal"_s);
    goal_->setText(draft_.goal);
    goalColumn->addWidget(goal_);
    goalColumn->addWidget(kit::textLabel(u"goalHint"_s, u"Describe the outcome the team should work toward."_s,
                                         OfficeFonts::system(11), OfficeColors::muted(), form, true));
    content.addWidget(new PortfolioField(u"Goal"_s, goalColumn, form));
}

// Status, priority and the responsible agent.
void PortfolioProjectEditor::addPlanning(QWidget* form, QVBoxLayout& content)
{
    // Status and priority.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(16);
    status_ = select(u"Project status"_s, u"projectStatus"_s, form);
    QList<OfficeSelectOption> statuses;
    for (const ProjectStatus status :
         {ProjectStatus::planned, ProjectStatus::active, ProjectStatus::blocked, ProjectStatus::completed})
        statuses.append({QString(rawValue(status)), PortfolioStatusLook::of(status).title});
    status_->setOptions(statuses);
    priority_ = select(u"Project priority"_s, u"projectPriority"_s, form);
    QList<OfficeSelectOption> priorities;
    for (const ProjectPriority priority :
         {ProjectPriority::low, ProjectPriority::normal, ProjectPriority::high, ProjectPriority::urgent})
        priorities.append({QString(rawValue(priority)), text::capitalized(QString(rawValue(priority)))});
    priority_->setOptions(priorities);
    pair->addWidget(new PortfolioField(u"Status"_s, status_, form), 1, Qt::AlignTop);
    pair->addWidget(new PortfolioField(u"Priority"_s, priority_, form), 1, Qt::AlignTop);
    content.addLayout(pair);

    // Responsible agent.
    agent_ = select(u"Responsible agent"_s, u"projectAgent"_s, form);
    agentField_ = new PortfolioField(u"Responsible agent"_s, agent_, form);
    content.addWidget(agentField_);
}

// The collaborating offices and the folder.
void PortfolioProjectEditor::addPlace(QWidget* form, QVBoxLayout& content)
{
    // Collaborating offices.
    QVBoxLayout* officesColumn = stack(8);
    noOffices_ = kit::textLabel(u"noCollaboratingOffices"_s,
                                u"Add another office to coordinate work across teams."_s, OfficeFonts::system(12),
                                OfficeColors::muted(), form, true);
    officesColumn->addWidget(noOffices_);
    officeColumn_ = stack(4);
    officeRows_ = std::make_unique<KeyedWidgets>(officeColumn_);
    officesColumn->addLayout(officeColumn_);
    officesColumn->addWidget(portfolioNote(u"collaborationHint"_s,
                                           u"Collaboration does not change the project\u2019s location. Each office "
                                           "keeps its own agents and permissions."_s,
                                           10.5, 3, form));
    content.addWidget(new PortfolioField(u"Collaborating offices"_s, officesColumn, form));

    // Folder.
    QVBoxLayout* folderColumn = stack(8);
    folderRow_ = new QWidget(form);
    folderRow_->setObjectName(u"folderRow"_s);
    auto* folderLine = new QHBoxLayout(folderRow_);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folderLine->setSpacing(8);
    folder_ = new QLineEdit(draft_.folder.value_or(QString()), folderRow_);
    folder_->setObjectName(u"projectFolder"_s);
    folder_->setPlaceholderText(u"Optional folder reference"_s);
    folder_->setAccessibleName(u"Project folder reference"_s);
    folderLine->addWidget(new OfficeFieldSurface(folder_, folderRow_), 1, Qt::AlignVCenter);
    chooseFolder_ = portfolioFormButton(u"Choose\u2026"_s, QString(), u"chooseProjectFolder"_s, folderRow_);
    folderLine->addWidget(chooseFolder_, 0, Qt::AlignVCenter);
    folderColumn->addWidget(folderRow_);
    folderHint_ = hint(u"folderHint"_s, form);
    folderColumn->addWidget(folderHint_);
    content.addWidget(new PortfolioField(u"Project folder"_s, folderColumn, form));
}

// The next step and the due date.
void PortfolioProjectEditor::addSchedule(QWidget* form, QVBoxLayout& content)
{
    // Next step.
    nextStep_ = new PortfolioTextEditor(u"Project next step"_s, 65, form);
    nextStep_->setObjectName(u"projectNextStep"_s);
    nextStep_->setText(draft_.nextStep);
    content.addWidget(new PortfolioField(u"Next step"_s, nextStep_, form));

    // Due date.
    auto* dueRow = new QHBoxLayout;
    dueSwitch_ = new QCheckBox(u"Set a due date"_s, form);
    dueSwitch_->setObjectName(u"dueDateSwitch"_s);
    dueSwitch_->setFont(OfficeFonts::system(12));
    dueSwitch_->setChecked(hasDueDate_);
    dueRow->addWidget(dueSwitch_, 0, Qt::AlignVCenter);
    dueRow->addStretch(1);
    dueField_ = new QDateEdit(form);
    dueField_->setObjectName(u"dueDate"_s);
    dueField_->setAccessibleName(u"Due date"_s);
    dueField_->setCalendarPopup(false);
    dueField_->setDate(dueDate_.toDateTime().toLocalTime().date());
    dueRow->addWidget(dueField_, 0, Qt::AlignVCenter);
    content.addLayout(dueRow);
}

void PortfolioProjectEditor::connectEdits()
{
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.name = text;
        refreshSave();
    });
    connect(location_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { chooseLocation(optionalIDOf(value)); });
    connect(goal_, &PortfolioTextEditor::edited, this, [this](const QString& text) { draft_.goal = text; });
    connect(status_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (const std::optional<ProjectStatus> status = enumFromRaw<ProjectStatus>(value.toString()))
            draft_.status = *status;
        refresh();
    });
    connect(priority_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (const std::optional<ProjectPriority> priority = enumFromRaw<ProjectPriority>(value.toString()))
            draft_.priority = *priority;
        refresh();
    });
    connect(agent_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        draft_.ownerAgentID = optionalIDOf(value);
        refresh();
    });
    // Typed exactly as it stands; only an empty field means no folder.
    connect(folder_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.folder = text.isEmpty() ? std::nullopt : std::optional(text);
    });
    connect(chooseFolder_, &QAbstractButton::clicked, this, &PortfolioProjectEditor::chooseFolder);
    connect(nextStep_, &PortfolioTextEditor::edited, this, [this](const QString& text) { draft_.nextStep = text; });
    connect(dueSwitch_, &QCheckBox::toggled, this, &PortfolioProjectEditor::setDueDateShown);
    connect(dueField_, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        // The day changes; the time of day it came with stays.
        QDateTime moment = dueDate_.toDateTime().toLocalTime();
        moment.setDate(day);
        dueDate_ = Date::fromDateTime(moment);
    });
    connect(save_, &QAbstractButton::clicked, this, &PortfolioProjectEditor::commit);
}

void PortfolioProjectEditor::setChooseFolder(ChooseFolder chooseFolder)
{
    chooseFolderWith_ = std::move(chooseFolder);
}

bool PortfolioProjectEditor::canSave() const
{
    return !text::isBlank(draft_.name);
}

void PortfolioProjectEditor::refreshSave()
{
    kit::setEnabledOr(save_, canSave() ? QString() : u"Give the project a name first."_s);
}

QList<QAbstractButton*> PortfolioProjectEditor::officeRows() const
{
    QList<QAbstractButton*> rows;
    for (QWidget* row : layoutWidgets(*officeColumn_))
        rows.append(static_cast<QAbstractButton*>(row));
    return rows;
}

void PortfolioProjectEditor::chooseLocation(const std::optional<QUuid>& officeID)
{
    if (officeID == draft_.remoteOfficeID)
        return;
    draft_.remoteOfficeID = officeID;
    // Work managed by a connected office keeps its files there, and that office is the location,
    // not a collaborator. Choosing this computer again brings neither back.
    if (officeID) {
        draft_.folder.reset();
        draft_.linkedOfficeIDs.removeAll(*officeID);
    }
    refresh();
}

void PortfolioProjectEditor::toggleOffice(const QUuid& officeID)
{
    if (draft_.linkedOfficeIDs.contains(officeID))
        draft_.linkedOfficeIDs.removeAll(officeID);
    else
        draft_.linkedOfficeIDs.append(officeID);
    refresh();
}

void PortfolioProjectEditor::chooseFolder()
{
    if (!chooseFolderWith_)
        return;
    if (const std::optional<QString> chosen = chooseFolderWith_()) {
        draft_.folder = *chosen;
        refresh();
    }
}

void PortfolioProjectEditor::setDueDateShown(bool on)
{
    // The date stays as it was while the switch is off, and only a save copies it.
    hasDueDate_ = on;
    refresh();
}

void PortfolioProjectEditor::setDueDate(const Date& date)
{
    dueDate_ = date;
    const QSignalBlocker quiet(dueField_);
    dueField_->setDate(date.toDateTime().toLocalTime().date());
}

void PortfolioProjectEditor::refresh()
{
    if (!store_)
        return;
    const OfficeState& state = store_->state();
    const bool remote = draft_.remoteOfficeID.has_value();

    QList<OfficeSelectOption> locations{{QString(), PortfolioSourceLabel::localTitle(draft_.officeID, *store_)}};
    for (const Office& office : portfolioEditor::projectLocations(state))
        locations.append({json::uuidText(office.id), PortfolioSourceLabel::sourceTitle(office.id, *store_)});
    location_->setOptions(locations);
    location_->setSelection(optionalIDValue(draft_.remoteOfficeID));
    // Results of any status, archived ones too, fix where the work happens.
    const bool fixed = !portfolio::projectResults(*store_, draft_.id).isEmpty();
    kit::setEnabledOr(location_, fixed ? u"The project's results fix where its work happens."_s : QString());
    if (fixed)
        locationHint_->setText(
            u"The location is fixed once results exist. Create a separate project for work in another office."_s);
    else if (!remote)
        locationHint_->setText(u"Work on this computer. OpenClaw and Tessik projects are listed separately."_s);
    else
        locationHint_->setText(u"Work managed by "_s + PortfolioSourceLabel::title(*draft_.remoteOfficeID, *store_)
                               + u". Your director coordinates through the office connection."_s);

    status_->setSelection(QString(rawValue(draft_.status)));
    priority_->setSelection(QString(rawValue(draft_.priority)));

    agentField_->setTitle(remote ? u"Local coordinating agent"_s : u"Responsible agent"_s);
    QList<OfficeSelectOption> agents{{QString(), u"Not assigned"_s}};
    for (const Desk& desk : portfolioEditor::projectAgents(state, draft_.officeID))
        agents.append({json::uuidText(desk.id),
                       desk.kind == DeskKind::coordinator ? desk.name + u" · Managing Director"_s : desk.name});
    agent_->setOptions(agents);
    agent_->setSelection(optionalIDValue(draft_.ownerAgentID));

    refreshOffices(state);

    const QString folder = draft_.folder.value_or(QString());
    if (folder_->text() != folder)
        folder_->setText(folder);
    kit::setEnabledOr(folderRow_, remote ? u"Remote project folders stay with their connected office."_s : QString());
    folderHint_->setText(
        remote ? u"Remote project folders stay with their connected office. They are not mapped to this computer."_s
               : u"This records a location. It does not change the office workspace or grant file access."_s);

    {
        const QSignalBlocker quiet(dueSwitch_);
        dueSwitch_->setChecked(hasDueDate_);
    }
    dueField_->setVisible(hasDueDate_);
    refreshSave();
}

void PortfolioProjectEditor::refreshOffices(const OfficeState& state)
{
    const QList<Office> candidates =
        portfolioEditor::collaboratingOffices(state, draft_.officeID, draft_.remoteOfficeID);
    QList<QUuid> ids;
    for (const Office& office : candidates)
        ids.append(office.id);
    const QList<QWidget*> rows = officeRows_->update(ids, [this](const QUuid& id) -> QWidget* {
        auto* row = new OfficeToggleRow(shell_->form());
        connect(row, &QAbstractButton::clicked, this, [this, id] { toggleOffice(id); });
        return row;
    });
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const Office& office = candidates.at(index);
        static_cast<OfficeToggleRow*>(rows.at(index))->display(office, draft_.linkedOfficeIDs.contains(office.id));
    }
    noOffices_->setVisible(candidates.isEmpty());
}

void PortfolioProjectEditor::commit()
{
    if (!store_ || !canSave() || saving_)
        return;
    draft_.dueDate = hasDueDate_ ? std::optional(dueDate_) : std::nullopt;
    if (draft_.remoteOfficeID)
        draft_.folder.reset();
    refresh();
    // The portfolio trims, checks and stamps; the sheet checks nothing of its own.
    saving_ = true;
    whenFinished(this, portfolio::saveProject(*store_, draft_, PortfolioActor::user()),
                 [](PortfolioProjectEditor& editor, const PortfolioExpected<OfficeProject>& stored) {
                     editor.saving_ = false;
                     if (!stored) {
                         // Every edit stays, so the owner can correct it and save again.
                         editor.issue_ = stored.error().message();
                         showPortfolioIssue(*editor.issueLine_, *editor.issue_);
                         return;
                     }
                     // The opener closes the sheet; a refusal shown before stays until then.
                     if (editor.saved_)
                         editor.saved_(*stored);
                 });
}


} // namespace lnh
