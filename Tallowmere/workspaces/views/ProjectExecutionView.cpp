#include "workspaces/views/ProjectExecutionView.h"

#include "model/Job.h"
#include "model/JsonStream.h"
#include "model/PortfolioFacts.h"
#include "model/Text.h"
#include "platform/InsideFolder.h"
#include "portfolio/Results.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/panels/InspectorParts.h"
#include "workspaces/Folders.h"
#include "workspaces/ResultAssets.h"
#include "workspaces/TaskWorkspaces.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QColor kText(255, 255, 255);
// The most characters of the owner's notes that the record keeps.
constexpr qsizetype kNoteCharacters = 8000;

QFont monospaced(qreal size)
{
    QFont font = OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

// A surface with rounded corners in the desk colour whose layout keeps its content inset.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(int inset, QWidget* parent) : QWidget(parent) { column(this, 0, QMargins(inset, inset, inset, inset)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::desk());
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
};

// Read-only monospaced text shown whole: as tall as its lines, so that the sheet's body scrolls
// it, with long lines scrolling sideways. It lays out only the lines in view, so a diff of
// thousands of lines costs what a screenful does.
class WholeText : public QPlainTextEdit {
public:
    WholeText(const QString& name, const QColor& colour, QWidget* parent) : QPlainTextEdit(parent)
    {
        setObjectName(name);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(monospaced(11.5));
        document()->setDocumentMargin(0);
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, colour);
        setPalette(colours);
        viewport()->setAutoFillBackground(false);
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitHeight(); });
    }

    // The text as given; the line feed that ends Git's output makes no empty last line.
    void showText(const QString& text)
    {
        if (text == shown_)
            return;
        shown_ = text;
        setPlainText(text.endsWith(u'\n') ? text.chopped(1) : text);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // Every line is one line high: nothing wraps.
        const qreal line = blockBoundingRect(document()->firstBlock()).height();
        int height = int(std::ceil(line * document()->blockCount())) + 2;
        if (horizontalScrollBar()->maximum() > 0)
            height += horizontalScrollBar()->sizeHint().height();
        setFixedHeight(std::min(height, QWIDGETSIZE_MAX));
    }

    QString shown_;
};

QLabel* wrapping(const QString& name, const QFont& font, const QColor& colour, QWidget* parent, bool selectable = false)
{
    QLabel* label = kit::textLabel(name, font, colour, parent);
    label->setWordWrap(true);
    label->setMinimumWidth(1);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

// A line of the body: a symbol at the first line of a wrapping text. The text label is named
// `name` followed by "Text".
QWidget* symbolRow(const QString& name, QLabel* symbol, const QFont& font, const QColor& colour, QWidget* parent,
                   bool selectable = false)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(7);
    symbol->setParent(row);
    box->addWidget(symbol, 0, Qt::AlignTop);
    box->addWidget(wrapping(name + u"Text"_s, font, colour, row, selectable), 1);
    return row;
}

QLabel* rowText(const QWidget* row)
{
    return row->findChild<QLabel*>(row->objectName() + u"Text"_s);
}

QString stateName(TaskWorkspaceState state)
{
    switch (state) {
    case TaskWorkspaceState::active: return u"Active"_s;
    case TaskWorkspaceState::integrated: return u"Integrated"_s;
    case TaskWorkspaceState::removed: return u"Removed"_s;
    }
    return {};
}

WholeText* wholeText(QPlainTextEdit* edit)
{
    return static_cast<WholeText*>(edit);
}

// The body's three sizes of text.
QFont smallText()
{
    return OfficeFonts::system(11.5);
}

QFont regularText()
{
    return OfficeFonts::system(12.5);
}

QFont headingText()
{
    return OfficeFonts::system(13, QFont::DemiBold);
}

} // namespace

WorkspaceReviewSteps WorkspaceReviewSteps::standard()
{
    return {workspaces::inspectTaskWorkspace, workspaces::integrateTaskWorkspace, workspaces::removeTaskWorkspace};
}

ProjectExecutionView::ProjectExecutionView(OfficeStore& store, const QUuid& jobID, QWidget* parent,
                                           WorkspaceReviewSteps steps)
    : QDialog(parent, Qt::Sheet), store_(&store), jobID_(jobID), steps_(std::move(steps))
{
    setObjectName(u"projectWorkspaceSheet"_s);
    setWindowTitle(u"Project workspace"_s);
    setFixedSize(850, 680);
    // A sheet is a window of its own: it takes the office's dark colours itself.
    QPalette colours = office::darkPalette(palette());
    colours.setColor(QPalette::Window, OfficeColors::panel());
    colours.setColor(QPalette::WindowText, kText);
    colours.setColor(QPalette::Text, kText);
    setPalette(colours);
    setAutoFillBackground(true);
    build();
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            redraw();
    });
    const std::optional<TaskWorkspace> shown = workspace();
    notes_->setPlainText(shown ? shown->testNote.value_or(QString()) : QString());
    redraw();
    refresh();
}

ProjectExecutionView::~ProjectExecutionView() = default;

void ProjectExecutionView::build()
{
    QVBoxLayout* sheet = column(this, 0);
    sheet->addWidget(buildHeader());
    sheet->addWidget(new Divider(this));
    buildBody(sheet);
    sheet->addWidget(new Divider(this));
    sheet->addWidget(buildFooter());
}

QWidget* ProjectExecutionView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(24, 20, 20, 16);
    top->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(kit::textLabel(u"projectWorkspaceTitle"_s, u"Project workspace"_s,
                                     OfficeFonts::system(20, QFont::DemiBold), kText, header));
    subtitle_ = new SpacedLabel(OfficeFonts::system(11.5), OfficeColors::muted(), 0, header);
    subtitle_->setObjectName(u"workspaceSubtitle"_s);
    subtitle_->setMaximumLines(2);
    titles->addWidget(subtitle_);
    top->addLayout(titles, 1);
    auto* close = new OfficeQuietButton(QString(), true, header);
    close->setObjectName(u"closeWorkspace"_s);
    close->setSymbol(u"xmark"_s);
    close->setAccessibleName(u"Close workspace"_s);
    close->setToolTip(u"Close workspace"_s);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    top->addWidget(close, 0, Qt::AlignTop);
    return header;
}

void ProjectExecutionView::buildBody(QVBoxLayout* sheet)
{
    const kit::RowsScroll scroll = kit::rowsScroll(u"workspaceBody"_s, 20, this);
    QVBoxLayout* items = scroll.rows;
    items->setContentsMargins(24, 22, 24, 22);
    // The items stand from the top: the column's stretch goes after them.
    delete items->takeAt(0);
    QWidget* body = items->parentWidget();
    sheet->addWidget(scroll.area, 1);

    addSharedNote(items, body);
    addBranchRow(items, body);
    addFolders(items, body);
    addRemovalNote(items, body);
    addInspectionNote(items, body);
    addChanges(items, body);
    addValidationNotes(items, body);
    addWaitNotice(items, body);
    addIssueLine(items, body);
    items->addStretch(1);
}

void ProjectExecutionView::addSharedNote(QVBoxLayout* items, QWidget* body)
{
    shared_ = symbolRow(u"sharedWorkspaceNote"_s, kit::symbolLabel(u"link"_s, OfficeColors::muted(), 12, nullptr),
                        smallText(), OfficeColors::muted(), body);
    sharedText_ = rowText(shared_);
    items->addWidget(shared_);
}

void ProjectExecutionView::addBranchRow(QVBoxLayout* items, QWidget* body)
{
    branchRow_ = new QWidget(body);
    branchRow_->setObjectName(u"workspaceBranchRow"_s);
    auto* branchLine = new QHBoxLayout(branchRow_);
    branchLine->setContentsMargins(0, 0, 0, 0);
    branchLine->setSpacing(8);
    branchLine->addWidget(kit::symbolLabel(u"arrow.triangle.branch"_s, kText, 14, branchRow_));
    branch_ = kit::textLabel(u"workspaceBranch"_s, regularText(), kText, branchRow_);
    branch_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    branchLine->addWidget(branch_, 1);
    state_ = kit::textLabel(u"workspaceState"_s, OfficeFonts::system(12.5, QFont::DemiBold), OfficeColors::mint(),
                            branchRow_);
    branchLine->addWidget(state_);
    items->addWidget(branchRow_);
}

void ProjectExecutionView::addFolders(QVBoxLayout* items, QWidget* body)
{
    folders_ = new QWidget(body);
    folders_->setObjectName(u"workspaceFolders"_s);
    QVBoxLayout* folderLines = column(folders_, 4);
    original_ = wrapping(u"workspaceOriginal"_s, monospaced(11), OfficeColors::muted(), folders_, true);
    path_ = wrapping(u"workspacePath"_s, monospaced(11), OfficeColors::muted(), folders_, true);
    folderLines->addWidget(original_);
    folderLines->addWidget(path_);
    items->addWidget(folders_);
}

void ProjectExecutionView::addRemovalNote(QVBoxLayout* items, QWidget* body)
{
    removed_ = symbolRow(u"workspaceRemoved"_s, kit::symbolLabel(u"checkmark.circle"_s, OfficeColors::mint(), 13, nullptr),
                         regularText(), OfficeColors::mint(), body);
    rowText(removed_)->setText(u"Workspace removed after integration. The task branch is retained in Git."_s);
    items->addWidget(removed_);
}

void ProjectExecutionView::addInspectionNote(QVBoxLayout* items, QWidget* body)
{
    noteSymbol_ = kit::symbolLabel(u"inspectionSymbol"_s, nullptr);
    noteSymbol_->setFixedSize(13, 13);
    note_ = symbolRow(u"inspectionNote"_s, noteSymbol_, regularText(), kText, body);
    noteText_ = rowText(note_);
    items->addWidget(note_);
}

void ProjectExecutionView::addChanges(QVBoxLayout* items, QWidget* body)
{
    changes_ = new QWidget(body);
    changes_->setObjectName(u"workspaceChanges"_s);
    QVBoxLayout* changeItems = column(changes_, 8);
    changeItems->addWidget(kit::textLabel(u"changesHeading"_s, u"Changes"_s, headingText(), kText, changes_));
    status_ = new WholeText(u"workspaceStatus"_s, kText, changes_);
    changeItems->addWidget(status_);
    statusClean_ = kit::textLabel(u"workspaceStatusClean"_s, u"Working tree clean"_s, monospaced(11.5), kText, changes_);
    changeItems->addWidget(statusClean_);
    diffPanel_ = new RoundedPanel(14, changes_);
    diffPanel_->setObjectName(u"workspaceDiffPanel"_s);
    diff_ = new WholeText(u"workspaceDiff"_s, kText, diffPanel_);
    diffPanel_->layout()->addWidget(diff_);
    changeItems->addWidget(diffPanel_);
    diffEmpty_ = kit::textLabel(u"workspaceDiffEmpty"_s, u"No tracked diff from the starting commit."_s, smallText(),
                                OfficeColors::muted(), changes_);
    changeItems->addWidget(diffEmpty_);
    items->addWidget(changes_);
}

void ProjectExecutionView::addValidationNotes(QVBoxLayout* items, QWidget* body)
{
    validation_ = new QWidget(body);
    validation_->setObjectName(u"validationNotes"_s);
    QVBoxLayout* validationItems = column(validation_, 8);
    validationItems->addWidget(
        kit::textLabel(u"validationHeading"_s, u"Validation notes"_s, headingText(), kText, validation_));
    QLabel* hint = wrapping(u"validationHint"_s, smallText(), OfficeColors::muted(), validation_);
    hint->setText(u"Record tests you actually ran. This field does not run tests or assert that they passed."_s);
    validationItems->addWidget(hint);
    auto* notesPanel = new RoundedPanel(10, validation_);
    notes_ = new QPlainTextEdit(notesPanel);
    notes_->setObjectName(u"testNoteEditor"_s);
    notes_->setAccessibleName(u"Validation notes"_s);
    notes_->setFrameShape(QFrame::NoFrame);
    notes_->setFont(regularText());
    notes_->document()->setDocumentMargin(0);
    QPalette editor = notes_->palette();
    editor.setColor(QPalette::Base, Qt::transparent);
    editor.setColor(QPalette::Text, kText);
    notes_->setPalette(editor);
    notes_->viewport()->setAutoFillBackground(false);
    notes_->setFixedHeight(70);
    notesPanel->layout()->addWidget(notes_);
    validationItems->addWidget(notesPanel);
    saveButton_ = new OfficeQuietButton(u"Save notes"_s, false, validation_);
    saveButton_->setObjectName(u"saveNotes"_s);
    connect(saveButton_, &QAbstractButton::clicked, this, &ProjectExecutionView::saveNotes);
    validationItems->addWidget(saveButton_, 0, Qt::AlignLeft);
    items->addWidget(validation_);
}

void ProjectExecutionView::addWaitNotice(QVBoxLayout* items, QWidget* body)
{
    wait_ = symbolRow(u"workspaceWait"_s, kit::symbolLabel(u"clock"_s, OfficeColors::orange(), 13, nullptr),
                      regularText(), OfficeColors::orange(), body);
    rowText(wait_)->setText(
        u"Wait for this task and its reviews to finish before integrating or removing the workspace."_s);
    items->addWidget(wait_);
}

void ProjectExecutionView::addIssueLine(QVBoxLayout* items, QWidget* body)
{
    issueRow_ = symbolRow(u"workspaceIssue"_s,
                          kit::symbolLabel(u"exclamationmark.circle"_s, OfficeColors::orange(), 13, nullptr),
                          regularText(), OfficeColors::orange(), body, true);
    issueText_ = rowText(issueRow_);
    items->addWidget(issueRow_);
}

QWidget* ProjectExecutionView::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* actions = new QHBoxLayout(footer);
    actions->setContentsMargins(24, 14, 24, 16);
    actions->setSpacing(10);
    progress_ = new QProgressBar(footer);
    progress_->setObjectName(u"workspaceBusy"_s);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(28, 6);
    actions->addWidget(progress_);
    refreshButton_ = new OfficeQuietButton(u"Refresh"_s, false, footer);
    refreshButton_->setObjectName(u"refreshWorkspace"_s);
    connect(refreshButton_, &QAbstractButton::clicked, this, &ProjectExecutionView::refresh);
    actions->addWidget(refreshButton_);
    openButton_ = new OfficeQuietButton(u"Open folder"_s, false, footer);
    openButton_->setObjectName(u"openWorkspaceFolder"_s);
    connect(openButton_, &QAbstractButton::clicked, this, &ProjectExecutionView::openFolder);
    actions->addWidget(openButton_);
    actions->addStretch(1);
    removeButton_ = new OfficeQuietButton(u"Remove clean workspace"_s, false, footer);
    removeButton_->setObjectName(u"removeWorkspace"_s);
    connect(removeButton_, &QAbstractButton::clicked, this, &ProjectExecutionView::cleanup);
    actions->addWidget(removeButton_);
    integrateButton_ = new OfficePrimaryButton(u"Commit & integrate"_s, footer);
    integrateButton_->setObjectName(u"integrateWorkspace"_s);
    connect(integrateButton_, &QAbstractButton::clicked, this, &ProjectExecutionView::confirmIntegration);
    actions->addWidget(integrateButton_);
    return footer;
}

const Job* ProjectExecutionView::job() const
{
    return store_ ? store_->job(jobID_) : nullptr;
}

std::optional<TaskWorkspace> ProjectExecutionView::workspace() const
{
    const Job* shown = job();
    if (!shown)
        return std::nullopt;
    if (shown->workspace)
        return shown->workspace;
    if (shown->workspaceSourceJobID)
        if (const Job* source = store_->job(*shown->workspaceSourceJobID))
            return source->workspace;
    return std::nullopt;
}

bool ProjectExecutionView::isSharedWorkspace() const
{
    const Job* shown = job();
    return shown && !shown->workspace && shown->workspaceSourceJobID;
}

bool ProjectExecutionView::inactive() const
{
    const std::optional<TaskWorkspace> shown = workspace();
    if (!shown)
        return false;
    const QUuid owner = shown->jobID;
    const Job* owning = store_->job(owner);
    if (!owning || isOpen(owning->status))
        return false;
    // Reviews and reports that work in the workspace, in any office.
    for (const Job& open : store_->openJobs()) {
        if (open.id == owner || open.workspaceSourceJobID == owner || (open.workspace && open.workspace->jobID == owner))
            return false;
    }
    return true;
}

bool ProjectExecutionView::canIntegrate() const
{
    const std::optional<TaskWorkspace> shown = changeable();
    return shown && shown->state == TaskWorkspaceState::active && inspection_ && inspection_->canIntegrate;
}

QString ProjectExecutionView::testNote() const
{
    return notes_->toPlainText();
}

void ProjectExecutionView::refresh()
{
    inspecting(this);
}

void ProjectExecutionView::saveNotes()
{
    std::optional<TaskWorkspace> record = workspace();
    if (!record || !store_)
        return;
    record->testNote = text::prefixCharacters(notes_->toPlainText(), kNoteCharacters);
    whenFinished(this, workspaces::updateTaskWorkspace(*store_, record->jobID, *record),
                 [](ProjectExecutionView& view, const WorkspaceResult<void>& saved) {
                     if (saved)
                         return;
                     view.issue_ = saved.error().localizedDescription();
                     view.redraw();
                 });
    redraw();
}

void ProjectExecutionView::confirmIntegration()
{
    if (confirmation_ || !canIntegrate())
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(u"integrationConfirmation"_s);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(u"Commit this task's changes and integrate into the original project?"_s);
    box->setText(u"Commit this task's changes and integrate into the original project?"_s);
    box->setInformativeText(u"This creates a local task commit and fast-forwards the original project only if it is "
                            "clean and unchanged. Nothing is pushed."_s);
    QPushButton* confirm = box->addButton(u"Commit & integrate"_s, QMessageBox::AcceptRole);
    confirm->setObjectName(u"confirmIntegration"_s);
    QPushButton* cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        box->deleteLater();
        confirmation_ = nullptr;
        if (confirmed)
            integrate();
    });
    confirmation_ = box;
    box->open();
}

QMessageBox* ProjectExecutionView::confirmation() const
{
    return confirmation_;
}

void ProjectExecutionView::integrate()
{
    integrating(this);
}

void ProjectExecutionView::cleanup()
{
    removing(this);
}

void ProjectExecutionView::openFolder()
{
    const std::optional<TaskWorkspace> shown = workspace();
    if (!shown || shown->state == TaskWorkspaceState::removed || !store_)
        return;
    // The path comes from the document: open it only when it is a real folder of ours.
    const QString root = workspaces::canonicalPath(workspaces::projectWorkspacesRoot(*store_));
    const QString resolved = workspaces::canonicalPath(shown->path);
    struct stat info {};
    const bool folder = shown->path.startsWith(u'/') && ::lstat(QFile::encodeName(shown->path).constData(), &info) == 0
        && S_ISDIR(info.st_mode);
    if (!folder || !platform::liesInside(resolved, root, platform::FolderItself::excluded)) {
        issue_ = u"The workspace ownership or path is invalid. No files were changed."_s;
        redraw();
        return;
    }
    if (store_->hooks.revealFolder)
        store_->hooks.revealFolder(resolved);
}

QCoro::Task<> ProjectExecutionView::inspecting(QPointer<ProjectExecutionView> sheet)
{
    if (!sheet)
        co_return;
    const std::optional<TaskWorkspace> shown = sheet->workspace();
    if (!shown || shown->state == TaskWorkspaceState::removed || sheet->busy_)
        co_return;
    sheet->busy_ = true;
    sheet->redraw();
    const WorkspaceReviewSteps::Inspect inspect = sheet->steps_.inspect;
    const WorkspaceResult<WorkspaceInspection> inspected = co_await inspect(sheet->store_, *shown);
    if (!sheet)
        co_return;
    if (inspected) {
        sheet->inspection_ = *inspected;
        sheet->issue_.reset();
    } else {
        // The earlier inspection stays on screen.
        sheet->issue_ = inspected.error().localizedDescription();
    }
    sheet->busy_ = false;
    sheet->redraw();
}

std::optional<TaskWorkspace> ProjectExecutionView::changeable() const
{
    if (busy_ || !store_ || !inactive())
        return std::nullopt;
    return workspace();
}

QCoro::Task<> ProjectExecutionView::integrating(QPointer<ProjectExecutionView> sheet)
{
    const std::optional<TaskWorkspace> shown = sheet ? sheet->changeable() : std::nullopt;
    if (!shown)
        co_return;
    sheet->busy_ = true;
    sheet->redraw();
    const WorkspaceReviewSteps::Change integrate = sheet->steps_.integrate;
    const WorkspaceResult<TaskWorkspace> integrated = co_await integrate(sheet->store_, *shown);
    if (!sheet)
        co_return;
    if (integrated)
        sheet->issue_.reset();
    sheet->busy_ = false;
    co_await inspecting(sheet);
    // The failure stays on screen whatever the inspection after it found.
    if (sheet && !integrated) {
        sheet->issue_ = integrated.error().localizedDescription();
        sheet->redraw();
    }
}

QCoro::Task<> ProjectExecutionView::removing(QPointer<ProjectExecutionView> sheet)
{
    const std::optional<TaskWorkspace> shown = sheet ? sheet->changeable() : std::nullopt;
    if (!shown)
        co_return;
    // Files that saved result versions still name would go with the worktree.
    if (portfolio::workspaceHasReferencedResults(sheet->store_->state(), WorkspaceFacts::from(*shown))) {
        sheet->issue_ = referencedResultsText;
        sheet->redraw();
        co_return;
    }
    sheet->busy_ = true;
    sheet->redraw();
    const WorkspaceReviewSteps::Change remove = sheet->steps_.remove;
    const WorkspaceResult<TaskWorkspace> removed = co_await remove(sheet->store_, *shown);
    if (!sheet)
        co_return;
    if (removed) {
        sheet->inspection_.reset();
        sheet->issue_.reset();
    } else {
        sheet->issue_ = removed.error().localizedDescription();
    }
    sheet->busy_ = false;
    sheet->redraw();
}

void ProjectExecutionView::redraw()
{
    const Job* shown = job();
    subtitle_->setText(shown ? shown->title : u"Task unavailable"_s);

    const std::optional<TaskWorkspace> record = workspace();
    const bool present = record.has_value();
    const TaskWorkspaceState state = present ? record->state : TaskWorkspaceState::active;
    const bool removed = present && state == TaskWorkspaceState::removed;

    shared_->setVisible(present && isSharedWorkspace());
    if (present && isSharedWorkspace()) {
        const Job* owner = store_->job(record->jobID);
        sharedText_->setText(u"Uses the original task's workspace: "_s
                             + (owner ? owner->title : json::uuidText(record->jobID)));
    }
    branchRow_->setVisible(present);
    folders_->setVisible(present);
    if (present) {
        branch_->setText(record->branch);
        state_->setText(stateName(state));
        original_->setText(u"Original: "_s + record->originalPath);
        path_->setText(u"Workspace: "_s + record->path);
    }
    removed_->setVisible(removed);

    const bool inspected = present && !removed && inspection_.has_value();
    note_->setVisible(inspected);
    changes_->setVisible(inspected);
    validation_->setVisible(inspected);
    if (inspected) {
        const bool ready = inspection_->canIntegrate;
        noteSymbol_->setPixmap(OfficeIcons::pixmap(ready ? u"checkmark.circle"_s : u"info.circle"_s,
                                                   ready ? OfficeColors::mint() : OfficeColors::muted(), 13,
                                                   devicePixelRatioF()));
        noteText_->setText(inspection_->note);
        wholeText(status_)->showText(inspection_->status);
        status_->setVisible(!inspection_->status.isEmpty());
        statusClean_->setVisible(inspection_->status.isEmpty());
        wholeText(diff_)->showText(inspection_->diff);
        diffPanel_->setVisible(!inspection_->diff.isEmpty());
        diffEmpty_->setVisible(inspection_->diff.isEmpty());
    }
    const QString working = busy_ ? u"Wait until the current step is finished."_s : QString();
    kit::setEnabledOr(saveButton_, working);

    const bool idle = inactive();
    wait_->setVisible(present && !idle);
    issueRow_->setVisible(issue_.has_value());
    issueText_->setText(issue_.value_or(QString()));

    progress_->setVisible(busy_);
    kit::setEnabledOr(refreshButton_, !working.isEmpty() ? working : removed ? u"The workspace has been removed."_s : QString());
    openButton_->setVisible(present && !removed);
    removeButton_->setVisible(present && state == TaskWorkspaceState::integrated);
    kit::setEnabledOr(removeButton_, !working.isEmpty() ? working : idle ? QString() : u"Wait until the task is finished."_s);
    integrateButton_->setVisible(present && state == TaskWorkspaceState::active);
    kit::setEnabledOr(integrateButton_, canIntegrate()          ? QString()
                                        : !working.isEmpty()     ? working
                                        : !inspection_           ? u"The workspace has not been inspected yet."_s
                                        : !inspection_->note.isEmpty() ? inspection_->note
                                                                       : u"There is nothing to bring into the project yet."_s);
}

InspectorSectionView workspaces::workspaceSection(const InspectorSectionMaking& making)
{
    auto* row = new inspector::LinkRow(u"projectWorkspace"_s, u"workspace"_s, u"arrow.triangle.branch"_s,
                                       {.radius = 11,
                                        .margins = {17, 17, 17, 17},
                                        .symbolPoints = 20,
                                        .titleFont = OfficeFonts::system(13, QFont::DemiBold),
                                        .lineSpacing = 5},
                                       u"Project workspace"_s,
                                       u"Review changes, checks and integration into the project."_s, making.parent);
    QObject::connect(row, &QAbstractButton::clicked, row,
                     [store = QPointer<OfficeStore>(&making.store), jobID = making.job.id, open = making.openSheet,
                      sheet = making.sheet] {
                         if (store)
                             open(new ProjectExecutionView(*store, jobID, sheet));
                     });
    return {.view = row, .refresh = [row](const Job& job) {
                row->setVisible(job.workspace.has_value() || job.workspaceSourceJobID.has_value());
            }};
}

} // namespace lnh
