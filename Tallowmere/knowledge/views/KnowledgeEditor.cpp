#include "knowledge/views/KnowledgeEditor.h"

#include "knowledge/KnowledgeBase.h"
#include "knowledge/views/KnowledgeCenterModel.h"
#include "knowledge/views/KnowledgeParts.h"
#include "model/JsonStream.h"
#include "model/OfficeDrivers.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int sheetWidth = 650;
constexpr int sheetHeight = 590;

OfficeSelect* select(const QString& title, const QString& name, QWidget* parent)
{
    auto* made = new OfficeSelect(title, false, parent);
    made->setObjectName(name);
    made->setPlaceholder(u"Choose an option"_s);
    return made;
}

QHBoxLayout* pair(QWidget* first, QWidget* second)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    return row;
}

} // namespace

QList<OfficeProject> knowledge::editorProjects(const OfficeState& state, const QUuid& officeID,
                                               const KnowledgeRecord& record)
{
    QList<OfficeProject> projects;
    for (const OfficeProject& project : state.projects.value_or(QList<OfficeProject>{})) {
        // An archived project stays selectable for the record that already names it, and for no other.
        if (project.officeID == officeID && (!project.archived || project.id == record.projectID))
            projects.append(project);
    }
    return projects;
}

QList<Desk> knowledge::editorAgents(const OfficeState& state, const QUuid& officeID)
{
    QList<Desk> agents;
    for (const Desk& desk : state.desks) {
        if (desk.officeID == officeID && !desk.archived.value_or(false))
            agents.append(desk);
    }
    return agents;
}

QList<Office> knowledge::originOffices(const OfficeState& state)
{
    QList<Office> offices;
    for (const Office& office : state.offices) {
        if (office.driver == officeDriver::openClaw && office.openClaw)
            offices.append(office);
    }
    return offices;
}

bool knowledge::originFixedByProject(const OfficeState& state, const KnowledgeRecord& record)
{
    const OfficeProject* project = record.projectID ? state.project(*record.projectID) : nullptr;
    return project && project->remoteOfficeID;
}

KnowledgeEditor::KnowledgeEditor(const KnowledgeRecord& record, const Office& office, OfficeStore& store,
                                 std::function<void(const KnowledgeRecord&)> saved, std::function<void()> close,
                                 QWidget* parent)
    : QDialog(parent), record_(record), office_(office), store_(&store), saved_(std::move(saved)),
      close_(std::move(close))
{
    setObjectName(u"knowledgeEditor"_s);
    const QString headingText = record_.revision != 0 ? u"Edit knowledge"_s : u"Add knowledge"_s;
    OfficeSheetFrame::dress(*this, headingText, sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(18);
    // 590 high, and taller when a refusal needs the room, so that the text area keeps its height.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    setMinimumHeight(sheetHeight);
    resize(sheetWidth, sheetHeight);

    auto* header = new QHBoxLayout;
    heading_ = kit::textLabel(u"heading"_s, headingText, OfficeFonts::system(22, QFont::DemiBold), Qt::white, this);
    header->addWidget(heading_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    closeButton_ = new OfficeQuietButton(QString(), true, this);
    closeButton_->setObjectName(u"closeEditor"_s);
    closeButton_->setSymbol(u"xmark"_s);
    closeButton_->setAccessibleName(u"Close editor"_s);
    closeButton_->setToolTip(u"Close editor"_s);
    closeButton_->setAutoDefault(false);
    header->addWidget(closeButton_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    kind_ = select(u"Kind"_s, u"kindSelect"_s, this);
    project_ = select(u"Project"_s, u"projectSelect"_s, this);
    column->addLayout(pair(kind_, project_));

    title_ = new QLineEdit(record_.title, this);
    title_->setObjectName(u"titleField"_s);
    title_->setPlaceholderText(u"Title"_s);
    title_->setAccessibleName(u"Title"_s);
    column->addWidget(new OfficeFieldSurface(title_, this));

    auto* bodyArea = new KnowledgeTextArea(13, 12, 9, this);
    bodyArea->setObjectName(u"bodyArea"_s);
    bodyArea->setMinimumHeight(190);
    body_ = bodyArea->editor();
    body_->setObjectName(u"bodyField"_s);
    body_->setAccessibleName(u"Text"_s);
    body_->setPlainText(record_.body);
    column->addWidget(bodyArea, 1);

    source_ = new QLineEdit(record_.source, this);
    source_->setObjectName(u"sourceField"_s);
    source_->setPlaceholderText(u"Source, document or evidence reference"_s);
    source_->setAccessibleName(u"Source"_s);
    column->addWidget(new OfficeFieldSurface(source_, this));

    visibility_ = select(u"Visibility"_s, u"visibilitySelect"_s, this);
    origin_ = select(u"Origin"_s, u"originSelect"_s, this);
    column->addLayout(pair(visibility_, origin_));

    issueLabel_ = kit::textLabel(u"issue"_s, QString(), OfficeFonts::system(12), OfficeColors::orange(), this, true);
    issueLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueLabel_->hide();
    column->addWidget(issueLabel_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(kit::textLabel(u"note"_s, u"Knowledge does not change agent permissions."_s,
                                     OfficeFonts::system(11), OfficeColors::muted(), this),
                      0, Qt::AlignVCenter);
    footer->addStretch(1);
    cancelButton_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    cancelButton_->setObjectName(u"cancel"_s);
    cancelButton_->setAutoDefault(false);
    footer->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    saveButton_ = new OfficePrimaryButton(u"Save record"_s, this);
    saveButton_->setObjectName(u"saveRecord"_s);
    saveButton_->setAutoDefault(false);
    footer->addWidget(saveButton_, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    QList<OfficeSelectOption> kinds;
    for (const KnowledgeKind kind : {KnowledgeKind::fact, KnowledgeKind::decision, KnowledgeKind::convention,
                                     KnowledgeKind::question, KnowledgeKind::handoff})
        kinds.append({QString(rawValue(kind)), knowledge::kindLabel(kind)});
    kind_->setOptions(kinds);

    connect(kind_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (const std::optional<KnowledgeKind> kind = enumFromRaw<KnowledgeKind>(value.toString()))
            record_.kind = *kind;
        refreshChoices();
    });
    connect(project_, &OfficeSelect::chosen, this, &KnowledgeEditor::chooseProject);
    connect(visibility_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        record_.agentID = optionalIDOf(value);
        refreshChoices();
    });
    connect(origin_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        record_.remoteOfficeID = optionalIDOf(value);
        refreshChoices();
    });
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) { record_.title = text; });
    connect(source_, &QLineEdit::textChanged, this, [this](const QString& text) { record_.source = text; });
    connect(body_, &QPlainTextEdit::textChanged, this, [this] { record_.body = body_->toPlainText(); });
    connect(closeButton_, &QAbstractButton::clicked, this, &KnowledgeEditor::reject);
    connect(cancelButton_, &QAbstractButton::clicked, this, &KnowledgeEditor::reject);
    connect(saveButton_, &QAbstractButton::clicked, this, &KnowledgeEditor::save);
    // The choices follow the document while the sheet is open.
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refreshChoices();
    });
    refreshChoices();
}

void KnowledgeEditor::refreshChoices()
{
    if (!store_)
        return;
    const OfficeState& state = store_->state();
    kind_->setSelection(QString(rawValue(record_.kind)));

    QList<OfficeSelectOption> projects{{QString(), u"Office knowledge"_s}};
    for (const OfficeProject& project : knowledge::editorProjects(state, office_.id, record_))
        projects.append({json::uuidText(project.id), project.name});
    project_->setOptions(projects);
    project_->setSelection(optionalIDValue(record_.projectID));

    QList<OfficeSelectOption> agents{{QString(), u"Shared knowledge"_s}};
    for (const Desk& desk : knowledge::editorAgents(state, office_.id))
        agents.append({json::uuidText(desk.id), desk.name + u" + director"_s});
    visibility_->setOptions(agents);
    visibility_->setSelection(optionalIDValue(record_.agentID));

    QList<OfficeSelectOption> origins{{QString(), u"Local computer"_s}};
    for (const Office& office : knowledge::originOffices(state))
        origins.append({json::uuidText(office.id), office.name});
    origin_->setOptions(origins);
    origin_->setSelection(optionalIDValue(record_.remoteOfficeID));
    kit::setEnabledOr(origin_, knowledge::originFixedByProject(state, record_)
                                   ? u"The entry comes from the remote office of its project."_s
                                   : QString());
}

void KnowledgeEditor::chooseProject(const QVariant& value)
{
    record_.projectID = optionalIDOf(value);
    // A project that came from a remote office brings its origin; another choice afterwards leaves
    // the origin as it is.
    if (store_ && record_.projectID) {
        const OfficeProject* project = store_->state().project(*record_.projectID);
        if (project && project->remoteOfficeID)
            record_.remoteOfficeID = project->remoteOfficeID;
    }
    refreshChoices();
}

void KnowledgeEditor::save()
{
    KnowledgeBase* base = store_ ? store_->controller<KnowledgeBase>() : nullptr;
    if (!base || saving_)
        return;
    saving_ = true;
    whenFinished(this, base->saveKnowledge(record_, PortfolioActor::user()),
                 [](KnowledgeEditor& editor, const std::expected<KnowledgeRecord, KnowledgeFailure>& stored) {
                     editor.saving_ = false;
                     if (!stored) {
                         // The working copy stays as edited, so the owner can correct it and save again.
                         editor.issue_ = stored.error().message;
                         editor.issueLabel_->setText(*editor.issue_);
                         editor.issueLabel_->show();
                         return;
                     }
                     // The last refusal stays in view until the opener closes the sheet.
                     if (editor.saved_)
                         editor.saved_(*stored);
                 });
}

void KnowledgeEditor::reject()
{
    if (close_)
        close_();
    else
        QDialog::reject();
}

} // namespace lnh
