#include "continuity/views/ContextInspector.h"

#include "accounts/Providers.h"
#include "continuity/AgentContextSnapshot.h"
#include "model/PortfolioFacts.h"
#include "model/RunLimits.h"
#include "model/Text.h"
#include "platform/InsideFolder.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/CardRowButton.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SheetSizing.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/WorkroomSearchField.h"
#include "viewblocks/panels/InspectorParts.h"
#include "viewblocks/panels/InspectorText.h"
#include "viewblocks/panels/JobUsage.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {

using inspector::column;

namespace {

const QColor kForeground(232, 230, 223);

// The sheet's own colours: the panel surface with light text, for the inspector and its detail
// sheet alike (each is a window of its own).
void paintPanel(QWidget* sheet)
{
    QPalette colours = sheet->palette();
    colours.setColor(QPalette::Window, OfficeColors::panel());
    colours.setColor(QPalette::Base, OfficeColors::panel());
    colours.setColor(QPalette::WindowText, kForeground);
    colours.setColor(QPalette::Text, kForeground);
    sheet->setPalette(colours);
    sheet->setAutoFillBackground(true);
}

// A label with its symbol before it, in the label's colour unless given another.
QWidget* textWithSymbol(const QString& symbol, const QColor& colour, qreal points, QLabel* text, QWidget* parent)
{
    auto* label = new QWidget(parent);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new inspector::SymbolView(symbol, colour, points, label), 0, Qt::AlignTop);
    text->setParent(label);
    row->addWidget(text, 1);
    return label;
}

// The platform's default numeric date with a short time: "14/12/2026 17:02" in British English.
QString numericDateTime(const Date& date)
{
    return QLocale().toString(date.toDateTime().toLocalTime(), QLocale::ShortFormat);
}

QString knowledgeSymbol(KnowledgeKind kind)
{
    switch (kind) {
    case KnowledgeKind::fact: return QStringLiteral("doc.text");
    case KnowledgeKind::decision: return QStringLiteral("checkmark.seal");
    case KnowledgeKind::convention: return QStringLiteral("list.bullet.rectangle");
    case KnowledgeKind::question: return QStringLiteral("questionmark.bubble");
    case KnowledgeKind::handoff: return QStringLiteral("arrow.triangle.branch");
    }
    return QStringLiteral("doc.text");
}

// The name of the office with this id; nothing when the document has no such office.
std::optional<QString> officeName(const OfficeState& state, const std::optional<QUuid>& id)
{
    if (id)
        if (const auto office = std::ranges::find(state.offices, *id, &Office::id); office != state.offices.end())
            return office->name;
    return std::nullopt;
}

// Where a knowledge record came from: the remote office it names, else this computer.
QString origin(const OfficeState& state, const KnowledgeRecord& record)
{
    return officeName(state, record.remoteOfficeID).value_or(u"Local computer"_s);
}

// A folder as the owner reads it: one of their own by its path; one inside the application's own
// data folder, which holds nothing the owner chose, by what it is.
QString folderWords(const QString& path, const QString& dataFolder)
{
    if (platform::liesInside(path, dataFolder, platform::FolderItself::included))
        return u"A private working folder that Lanternhall keeps for this agent"_s;
    return path;
}

ContextEvidenceRecord noteEvidence(const ConversationHandoff& note, const QString& dataFolder)
{
    return {newID(), note.isTaskCompletionNote.value_or(false) ? u"Task continuity note"_s : u"Durable checkpoint"_s,
            QStringList{u"Provider: "_s + note.provider, u"Created: "_s + numericDateTime(note.created),
                        u"Workspace: "_s + folderWords(note.workspacePath, dataFolder)}
                .join(u'\n'),
            note.body};
}

ContextEvidenceRecord conversationEvidence(const Job& job)
{
    return {newID(), job.title, u"Created: "_s + numericDateTime(job.created) + u" · "_s + statusLabel(job.status),
            u"USER\n\n"_s + job.prompt + u"\n\nAGENT\n\n"_s + job.text};
}

ContextEvidenceRecord knowledgeEvidence(const OfficeState& state, const KnowledgeRecord& record)
{
    return {newID(), record.title,
            QStringList{u"Source: "_s + (record.source.isEmpty() ? u"Unspecified"_s : record.source),
                        u"Origin: "_s + origin(state, record), u"Updated: "_s + numericDateTime(record.updatedAt)}
                .join(u'\n'),
            record.body};
}

// One row of evidence: its symbol, a title of at most two lines over a detail line, and a chevron,
// on the desk colour; the whole rectangle opens the row.
class EvidenceRow : public CardRowButton {
public:
    EvidenceRow(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
        : CardRowButton(9, parent)
    {
        setObjectName(u"evidenceRow"_s);
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(13, 13, 13, 13);
        row->setSpacing(12);
        auto* frame = new QWidget(this);
        frame->setFixedWidth(20);
        auto* framed = new QHBoxLayout(frame);
        framed->setContentsMargins(0, 0, 0, 0);
        auto* mark = new inspector::SymbolView(symbol, OfficeColors::mint(), 16, frame);
        mark->setObjectName(u"rowSymbol"_s);
        framed->addWidget(mark, 0, Qt::AlignCenter);
        row->addWidget(frame);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        auto* heading = new SpacedLabel(OfficeFonts::system(12, QFont::Medium), kForeground, 0, this);
        heading->setObjectName(u"rowTitle"_s);
        heading->setMaximumLines(2);
        heading->setText(title);
        QLabel* line = inspector::plainLabel(u"rowDetail"_s, OfficeFonts::system(10.5), OfficeColors::muted(), this);
        line->setText(detail);
        texts->addWidget(heading);
        texts->addWidget(line);
        row->addLayout(texts, 1);
        row->addWidget(new inspector::SymbolView(u"chevron.right"_s, OfficeColors::muted(), 10, this));
        finishLabel();
    }
};

// The sheet over the inspector that shows one row's full text as stored.
class EvidenceDetail : public QDialog {
public:
    EvidenceDetail(const ContextEvidenceRecord& record, QWidget* parent) : QDialog(parent, Qt::Sheet)
    {
        setObjectName(u"evidenceDetail"_s);
        setWindowTitle(record.title);
        paintPanel(this);
        QVBoxLayout* box = column(this, 16, QMargins(24, 24, 24, 24));

        auto* top = new QHBoxLayout;
        QLabel* title = inspector::wrappingLabel(u"detailTitle"_s, OfficeFonts::system(18, QFont::DemiBold), kForeground, this);
        title->setText(record.title);
        top->addWidget(title, 1);
        auto* done = new OfficeQuietButton(u"Done"_s, true, this);
        done->setObjectName(u"detailDone"_s);
        connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
        top->addWidget(done, 0, Qt::AlignTop);
        box->addLayout(top);

        QLabel* metadata = inspector::selectableLabel(u"detailMetadata"_s, OfficeFonts::system(11), OfficeColors::muted(), this);
        metadata->setText(record.metadata);
        box->addWidget(metadata);
        box->addWidget(new Divider(this));

        // The body verbatim, selectable, with room between its lines.
        auto* body = new QTextEdit(this);
        body->setObjectName(u"detailBody"_s);
        body->setReadOnly(true);
        body->setAcceptRichText(false);
        body->setFrameShape(QFrame::NoFrame);
        body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        body->setFont(OfficeFonts::system(13));
        body->setPlainText(record.body);
        body->document()->setDocumentMargin(0);
        QTextCursor cursor(body->document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(spacing);
        body->viewport()->setAutoFillBackground(false);
        box->addWidget(body, 1);

        setMinimumSize(600, 450);
        resize(720, SheetSizing::height(650));
    }
};

} // namespace

// A titled section: its title, its subtitle and a column of rows, or the line that stands in their
// place while it has none.
class ContextInspector::Section : public QWidget {
public:
    Section(const QString& name, const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent)
    {
        setObjectName(name);
        QVBoxLayout* box = column(this, 11);
        QLabel* heading = inspector::plainLabel(name + u"Title"_s, OfficeFonts::system(15, QFont::DemiBold), kForeground, this);
        heading->setText(title);
        box->addWidget(heading);
        auto* explanation = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, this);
        explanation->setObjectName(name + u"Subtitle"_s);
        explanation->setText(subtitle);
        box->addWidget(explanation);
        rows_ = new QWidget(this);
        rows_->setObjectName(name + u"Rows"_s);
        column(rows_, 8);
        box->addWidget(rows_);
        empty_ = inspector::wrappingLabel(name + u"Empty"_s, OfficeFonts::system(12), OfficeColors::muted(), this);
        box->addWidget(empty_);
        empty_->hide();
    }

    QString title() const { return findChild<QLabel*>(objectName() + u"Title"_s)->text(); }

    // Replaces the rows; `empty`, when given, stands in their place while there are none.
    void setRows(const QList<QWidget*>& rows, const QString& empty = {})
    {
        // A row may be the sender of the click that led here.
        for (QWidget* row : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        for (QWidget* row : rows) {
            row->setParent(rows_);
            rows_->layout()->addWidget(row);
        }
        rows_->setVisible(!rows.isEmpty());
        empty_->setText(empty);
        empty_->setVisible(rows.isEmpty() && !empty.isEmpty());
    }

private:
    QWidget* rows_;
    QLabel* empty_;
};

QString inspector::usageLabel(const std::optional<RunTokenUsage>& usage)
{
    if (!usage)
        return u"Not reported"_s;
    return QLocale().toString(uncachedTokens(*usage)) + u" uncached tokens"_s;
}

QString inspector::maintenanceLine(const RunControlPolicy& policy)
{
    if (!automaticContextMaintenance(policy))
        return u"Automatic maintenance is off"_s;
    return u"Enabled · before the next assignment · "_s + QString::number(policy.compactContextPercent)
        + u"% threshold · "_s + QString::number(contextMaintenanceMinutes(policy)) + u" min fallback"_s;
}

QList<KnowledgeRecord> inspector::availableKnowledge(OfficeStore& store, const Desk& desk,
                                                    const std::optional<QUuid>& projectID)
{
    const KnowledgeBase* base = store.controller<KnowledgeBase>();
    if (!base)
        return {};
    const PortfolioActor actor = PortfolioActor::agent(desk.id);
    QList<KnowledgeRecord> shown;
    for (KnowledgeRecord& record : knowledge::records(store.state())) {
        if (record.officeID == desk.officeID && !record.archived && (!record.projectID || record.projectID == projectID)
            && base->canReadKnowledge(record, actor))
            shown.append(std::move(record));
    }
    std::ranges::stable_sort(shown, std::greater<>(), &KnowledgeRecord::updatedAt);
    return shown;
}

bool inspector::matchesQuery(const QString& searchText, const QString& query)
{
    if (query.trimmed().isEmpty())
        return true;
    const QLocale locale;
    return locale.toLower(searchText).contains(locale.toLower(query));
}

ContextInspector::ContextInspector(OfficeStore& store, const Desk& desk, const std::optional<Job>& job,
                                   std::function<void()> close, QWidget* parent)
    : QDialog(parent, Qt::Sheet), store_(&store), desk_(desk), job_(job), close_(std::move(close))
{
    setObjectName(u"contextInspector"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Agent context"_s);
    if (job_)
        projectID_ = job_->projectID;
    // The folders of the scope are canonical paths; so is this one, once.
    const QString canonical = QFileInfo(store.folder()).canonicalFilePath();
    dataFolder_ = QDir::cleanPath(canonical.isEmpty() ? store.folder() : canonical);
    paintPanel(this);
    build();
    setMinimumSize(620, 500);
    resize(760, SheetSizing::height(740));
    connect(&store, &OfficeStore::changed, this, [this] { refresh(); });
    refresh();
}

ContextInspector::~ContextInspector() = default;

void ContextInspector::build()
{
    QVBoxLayout* outer = column(this, 0);

    // The title row.
    auto* heading = new QWidget(this);
    heading->setObjectName(u"contextHeading"_s);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(24, 24, 24, 24);
    headingRow->setSpacing(12);
    headingRow->addWidget(new inspector::SymbolView(u"brain"_s, OfficeColors::mint(), 22, heading));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = inspector::plainLabel(u"contextTitle"_s, OfficeFonts::system(20, QFont::DemiBold), kForeground, heading);
    title->setText(u"Agent context"_s);
    subtitle_ = inspector::plainLabel(u"contextSubtitle"_s, OfficeFonts::system(12), OfficeColors::muted(), heading);
    titles->addWidget(title);
    titles->addWidget(subtitle_);
    headingRow->addLayout(titles, 1);
    auto* done = new OfficeQuietButton(u"Done"_s, true, heading);
    done->setObjectName(u"contextDone"_s);
    connect(done, &QAbstractButton::clicked, this, &ContextInspector::reject);
    headingRow->addWidget(done);
    outer->addWidget(heading);
    outer->addWidget(new Divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"contextContents"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* contents = new QWidget;
    contents->setAutoFillBackground(false);
    QVBoxLayout* blocks = column(contents, 22, QMargins(24, 24, 24, 24));
    scroll->setWidget(contents);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // 1. The scope.
    auto* scope = new QWidget(contents);
    scope->setObjectName(u"contextScope"_s);
    QVBoxLayout* scopeColumn = column(scope, 9);
    officeName_ = inspector::plainLabel(u"scopeOffice"_s, OfficeFonts::system(14, QFont::DemiBold), kForeground, scope);
    scopeColumn->addWidget(officeName_);
    pickerRow_ = new QWidget(scope);
    auto* pickerLine = new QHBoxLayout(pickerRow_);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    pickerLine->setSpacing(10);
    QLabel* pickerTitle = inspector::plainLabel(u"projectScopeTitle"_s, OfficeFonts::system(12), kForeground, pickerRow_);
    pickerTitle->setText(u"Project scope"_s);
    pickerLine->addWidget(pickerTitle);
    picker_ = new OfficeSelect(u"Project scope"_s, true, pickerRow_);
    picker_->setObjectName(u"projectScope"_s);
    picker_->setMinimumWidth(240);
    connect(picker_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const QUuid id(value.toString());
        projectID_ = id.isNull() ? std::nullopt : std::optional<QUuid>(id);
        refresh();
    });
    pickerLine->addWidget(picker_);
    pickerLine->addStretch(1);
    scopeColumn->addWidget(pickerRow_);
    projectLine_ = inspector::plainLabel(u"scopeProject"_s, OfficeFonts::system(12), OfficeColors::muted(), scope);
    scopeColumn->addWidget(projectLine_);
    folder_ = inspector::selectableLabel(u"scopeFolder"_s, inspector::monospaced(11), OfficeColors::muted(), scope);
    scopeColumn->addWidget(folder_);
    QLabel* remark = inspector::wrappingLabel(u"scopeRemark"_s, OfficeFonts::system(11), OfficeColors::muted(), scope);
    remark->setText(u"This view does not reveal hidden provider instructions or expand the agent’s permissions."_s);
    scopeColumn->addWidget(remark);
    blocks->addWidget(scope);

    // 2. The snapshot's issue.
    issueText_ = inspector::wrappingLabel(u"contextIssueText"_s, OfficeFonts::system(12), OfficeColors::orange(), nullptr);
    issue_ = textWithSymbol(u"info.circle"_s, OfficeColors::orange(), 12, issueText_, contents);
    issue_->setObjectName(u"contextIssue"_s);
    blocks->addWidget(issue_);

    // 3. Context maintenance.
    auto* maintenance = new inspector::Card(11, contents);
    maintenance->setObjectName(u"contextMaintenance"_s);
    QVBoxLayout* maintenanceColumn = column(maintenance, 10, QMargins(16, 16, 16, 16));
    QLabel* labelText = inspector::plainLabel(u"maintenanceTitle"_s, OfficeFonts::system(13, QFont::DemiBold), kForeground, nullptr);
    labelText->setText(u"Context maintenance"_s);
    maintenanceColumn->addWidget(
        textWithSymbol(u"arrow.triangle.2.circlepath"_s, QColor(), 13, labelText, maintenance));
    maintenanceLine_ = inspector::wrappingLabel(u"maintenanceLine"_s, OfficeFonts::system(12), OfficeColors::muted(), maintenance);
    maintenanceColumn->addWidget(maintenanceLine_);
    preparationUsage_ = inspector::plainLabel(u"preparationUsage"_s, OfficeFonts::system(12), kForeground, maintenance);
    maintenanceColumn->addWidget(preparationUsage_);
    taskUsage_ = inspector::plainLabel(u"taskUsage"_s, OfficeFonts::system(12), kForeground, maintenance);
    maintenanceColumn->addWidget(taskUsage_);
    auto* closing = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, maintenance);
    closing->setObjectName(u"maintenanceRemark"_s);
    closing->setText(u"Checkpoint dates are shown on each note. Native provider compaction may not leave a separate app "
                     "checkpoint. Missing usage is not zero."_s);
    maintenanceColumn->addWidget(closing);
    blocks->addWidget(maintenance);

    // 4-6. The notes of the scope.
    linked_ = new Section(u"linkedRecord"_s, u"Linked continuity record"_s,
                          u"The record linked to this task. Completion notes may have been created after its answer."_s,
                          contents);
    blocks->addWidget(linked_);
    checkpoints_ = new Section(u"checkpoints"_s, u"Durable continuity"_s,
                               u"Saved checkpoints for this account and workspace. Original conversations remain below."_s,
                               contents);
    blocks->addWidget(checkpoints_);
    completionNotes_ = new Section(u"completionNotes"_s, u"Task continuity notes"_s,
                                   u"Short completed-task notes supplement the durable checkpoint."_s, contents);
    blocks->addWidget(completionNotes_);

    // 7. The search over conversations and knowledge.
    search_ = new WorkroomSearchField(u"Search saved conversations and knowledge"_s, contents);
    search_->setObjectName(u"contextSearch"_s);
    search_->lineEdit()->setAccessibleDescription(u"contextSearch"_s);
    connect(search_, &WorkroomSearchField::textChanged, this, [this](const QString& text) {
        query_ = text;
        refresh();
    });
    blocks->addWidget(search_);

    // 8, 9. Conversations and knowledge.
    conversations_ = new Section(u"conversations"_s, u"Original conversations"_s,
                                 u"Saved app records for this agent and workspace. These may predate an account change; "
                                 "they are not all loaded into the current model context."_s,
                                 contents);
    blocks->addWidget(conversations_);
    knowledge_ = new Section(u"knowledge"_s, u"Available knowledge"_s,
                             u"Accessible saved records, not an exact list of what was sent to the provider. Source "
                             "offices and verification state remain explicit."_s,
                             contents);
    blocks->addWidget(knowledge_);
    blocks->addStretch(1);
}

Desk ContextInspector::currentDesk() const
{
    const Desk* stored = store_ ? store_->desk(desk_.id) : nullptr;
    return stored ? *stored : desk_;
}

std::optional<Job> ContextInspector::currentJob() const
{
    if (!job_)
        return std::nullopt;
    const Job* stored = store_ ? store_->job(job_->id) : nullptr;
    return stored ? *stored : *job_;
}

void ContextInspector::refresh()
{
    if (!store_)
        return;
    OfficeStore& store = *store_;
    const OfficeState& state = store.state();
    const Desk desk = currentDesk();
    const std::optional<Job> job = currentJob();
    const AgentContextSnapshot snapshot = AgentContextSnapshot::build(state, desk, job, projectID_);
    const QLocale locale;

    const std::optional<EngineInfo> provider = accounts::providerInfo(store, desk.provider);
    Shown now{snapshot,
              desk,
              job,
              projectID_,
              query_,
              desk.name + u" · "_s + (provider ? provider->label : desk.provider),
              inspector::maintenanceLine(runControls(state, desk)),
              state.projects,
              state.knowledge};
    if (shown_ == now)
        return;
    shown_ = std::move(now);
    subtitle_->setText(shown_->subtitle);

    // The scope.
    officeName_->setText(officeName(state, desk.officeID).value_or(u"Office"_s));
    pickerRow_->setVisible(!job);
    projectLine_->setVisible(job.has_value());
    if (!job) {
        QList<OfficeSelectOption> options{{QString(), u"Office conversation"_s}};
        for (const OfficeProject& project : state.projects.value_or(QList<OfficeProject>())) {
            if (project.officeID == desk.officeID)
                options.append({project.id.toString(QUuid::WithoutBraces), project.name});
        }
        picker_->setOptions(options);
        picker_->setSelection(projectID_ ? projectID_->toString(QUuid::WithoutBraces) : QString());
    } else {
        const OfficeProject* project = projectID_ ? state.project(*projectID_) : nullptr;
        projectLine_->setText(project ? project->name : u"Office conversation"_s);
    }
    folder_->setVisible(snapshot.folder.has_value());
    folder_->setText(folderWords(snapshot.folder.value_or(QString()), dataFolder_));

    issue_->setVisible(snapshot.issue.has_value());
    issueText_->setText(snapshot.issue.value_or(QString()));

    // Maintenance and the task's usage.
    maintenanceLine_->setText(shown_->maintenance);
    preparationUsage_->setVisible(job.has_value());
    taskUsage_->setVisible(job.has_value());
    if (job) {
        preparationUsage_->setText(u"Recorded preparation usage: "_s + inspector::usageLabel(job->contextPreparationUsage));
        taskUsage_->setText(u"Recorded task usage: "_s + inspector::usageLabel(job->tokenUsage));
    }

    // Rows of notes, conversations and knowledge.
    const auto noteRow = [this, &locale](const ConversationHandoff& note) -> QWidget* {
        const QString kind = note.isTaskCompletionNote.value_or(false) ? u"Task note"_s : u"Checkpoint"_s;
        auto* row = new EvidenceRow(u"doc.text"_s, inspector::shortDayAndTime(note.created),
                                    locale.toString(text::characterCount(note.body)) + u" characters · "_s + kind, nullptr);
        connect(row, &QAbstractButton::clicked, this, [this, note] { open(noteEvidence(note, dataFolder_)); });
        return row;
    };
    const auto noteRows = [&](const QList<ConversationHandoff>& notes) {
        QList<QWidget*> rows;
        for (const ConversationHandoff& note : notes)
            rows.append(noteRow(note));
        return rows;
    };

    linked_->setVisible(snapshot.linkedHandoff.has_value());
    linked_->setRows(snapshot.linkedHandoff ? noteRows({*snapshot.linkedHandoff}) : QList<QWidget*>());
    checkpoints_->setRows(noteRows(snapshot.checkpoints), u"No saved checkpoint in this scope."_s);
    completionNotes_->setVisible(!snapshot.completionNotes.isEmpty());
    completionNotes_->setRows(noteRows(snapshot.completionNotes));

    QList<QWidget*> conversationRows;
    for (const Job& conversation : snapshot.conversations) {
        if (!inspector::matchesQuery(conversation.title + u' ' + conversation.prompt + u' ' + conversation.text, query_))
            continue;
        auto* row = new EvidenceRow(u"bubble.left.and.bubble.right"_s, conversation.title,
                                    inspector::shortDayAndTime(conversation.created) + u" · "_s
                                        + statusLabel(conversation.status),
                                    nullptr);
        connect(row, &QAbstractButton::clicked, this, [this, conversation] { open(conversationEvidence(conversation)); });
        conversationRows.append(row);
    }
    conversations_->setRows(conversationRows, u"No matching conversations."_s);

    QList<QWidget*> knowledgeRows;
    for (const KnowledgeRecord& record : inspector::availableKnowledge(store, desk, projectID_)) {
        if (!inspector::matchesQuery(record.title + u' ' + record.body + u' ' + record.source, query_))
            continue;
        auto* row = new EvidenceRow(knowledgeSymbol(record.kind), record.title,
                                    origin(state, record) + u" · "_s
                                        + (record.reviewedAt ? u"User reviewed"_s : u"Not independently reviewed"_s),
                                    nullptr);
        connect(row, &QAbstractButton::clicked, this, [this, record] {
            if (store_)
                open(knowledgeEvidence(store_->state(), record));
        });
        knowledgeRows.append(row);
    }
    knowledge_->setRows(knowledgeRows, u"No matching knowledge records."_s);
}

void ContextInspector::open(const ContextEvidenceRecord& record)
{
    if (detail_ && detail_->isVisible())
        return;
    selected_ = record;
    auto* sheet = new EvidenceDetail(record, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this] { selected_.reset(); });
    detail_ = sheet;
    sheet->open();
}

void ContextInspector::reject()
{
    if (close_)
        close_();
    else
        QDialog::reject();
}

InspectorSectionView continuity::contextSection(const InspectorSectionMaking& making)
{
    auto* button = new OfficeQuietButton(u"Context & memory"_s, true, making.parent);
    button->setObjectName(u"contextButton"_s);
    button->setSymbol(u"brain.head.profile"_s);
    // The task as the inspector shows it now, which the sheet keeps showing should the store drop it.
    auto shown = std::make_shared<Job>(making.job);
    const std::optional<Desk> desk = making.desk;
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [store = QPointer<OfficeStore>(&making.store), desk, shown, open = making.openSheet,
                      sheet = making.sheet] {
                         if (!store || !desk)
                             return;
                         const Desk* stored = store->desk(desk->id);
                         // Without a close action of its own the sheet closes itself, which ends the
                         // presentation.
                         open(new ContextInspector(*store, stored ? *stored : *desk, *shown, {}, sheet));
                     });
    return {.view = button,
            .refresh =
                [button, shown, known = desk.has_value()](const Job& job) {
                    *shown = job;
                    button->setVisible(known);
                },
            .alignment = Qt::AlignLeft};
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_ContextInspector.cpp"
