#include "cloud/views/CloudOfficeView.h"

#include "cloud/CloudOfficeAPI.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudOfficeFloorView.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "model/RunFailure.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SymbolViews.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QSaveFile>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The room of a cloud office, kept on this computer; the sheet awaits it as it awaits a saved office.
QCoro::Task<Expected<void>> furnished(QPointer<CloudOfficeCenter> center, QString officeID, OfficeFurnishing chosen)
{
    if (!center)
        co_return std::unexpected(RunFailure::execution(CloudFurnishing::chooseOfficeFirst));
    const auto saved = center->furnishings().setFurnishing(chosen, officeID);
    if (!saved)
        co_return std::unexpected(RunFailure::execution(saved.error().localizedDescription()));
    co_return {};
}

const QString problemSymbol = u"exclamationmark.circle"_s;

bool isFinal(const QString& status)
{
    return status == "done"_L1 || status == "failed"_L1 || status == "stopped"_L1 || status == "interrupted"_L1;
}

// Every word starting with an upper-case letter.
QString capitalized(const QString& text)
{
    QString out = text;
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        else if (!start)
            c = c.toLower();
        start = c.isSpace();
    }
    return out;
}

// A row on the panel's colour with rounded corners.
QWidget* panelRow()
{
    return new RoundedFill(OfficeColors::panel, 10);
}

QLabel* mutedLabel(const QString& text, QWidget* parent, qreal size = 12)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(OfficeFonts::system(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, OfficeColors::muted());
    label->setPalette(palette);
    return label;
}

void colour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void clear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

const QList<OfficeSelectOption> providerChoices{
    {u"openai"_s, u"OpenAI API"_s},
    {u"anthropic"_s, u"Anthropic API"_s},
    {u"gemini"_s, u"Gemini API"_s},
    {u"grok"_s, u"xAI / Grok API"_s},
};

const QList<OfficeSelectOption> accessChoices{
    {u"review"_s, u"Read only"_s},
    {u"edit"_s, u"Read & edit cloud files"_s},
};

} // namespace

CloudOfficeView::CloudOfficeView(CloudOfficeCenter& center, QString officeID, bool animated, bool showWorkActivity,
                                 QWidget* parent)
    : QWidget(parent)
    , center_(center)
    , officeID_(std::move(officeID))
    , animated_(animated)
    , showWorkActivity_(showWorkActivity)
{
    setObjectName(u"cloudOfficePage"_s);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OfficeColors::desk());
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    page->setPalette(palette);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(28, 28, 28, 28);
    auto* columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(860);
    pageRow->addWidget(columnWidget, 1);
    pageRow->addStretch(0);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    column->addWidget(buildHeader());
    column->addWidget(mutedLabel(u"Runs on your team server, including while this computer sleeps. Separate files and API "
                                 u"keys; no automatic local-file sync or computer control."_s,
                                 columnWidget));

    problemRow_ = new QWidget(columnWidget);
    auto* problemLayout = new QHBoxLayout(problemRow_);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    problemLayout->setSpacing(6);
    problemLayout->addWidget(kit::symbolLabel(problemSymbol, OfficeColors::orange(), 13, problemRow_),
                             0, Qt::AlignTop);
    problem_ = new QLabel(problemRow_);
    problem_->setObjectName(u"cloudProblem"_s);
    problem_->setWordWrap(true);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    colour(problem_, OfficeColors::orange());
    problemLayout->addWidget(problem_, 1);
    column->addWidget(problemRow_);

    QPointer<CloudOfficeView> self = this;
    floor_ = new CloudOfficeFloorView(center_, officeID_, animated_, showWorkActivity_,
                                      [self](const CloudAgentSummary& person) {
                                          if (self)
                                              self->choose(person);
                                      },
                                      columnWidget);
    column->addWidget(floor_);

    teamCard_ = new SettingCard(u"Your cloud team"_s, u"Every person keeps a fixed provider, model and file permission."_s,
                                columnWidget);
    teamColumn_ = teamCard_->setColumnContent(12);
    column->addWidget(teamCard_);

    assignmentCard_ = new SettingCard(
        u"Assign cloud work"_s, u"The task is saved on the server. Closing LNH does not stop an accepted cloud task."_s,
        columnWidget);
    assignmentCard_->setObjectName(u"cloud-assignment"_s);
    buildAssignment(assignmentCard_->setColumnContent(10));
    column->addWidget(assignmentCard_);

    filesCard_ = new SettingCard(u"Cloud project files"_s,
                                 u"Share individual UTF-8 files explicitly. Files stay in this cloud office; nothing is "
                                 u"copied back to your computer automatically."_s,
                                 columnWidget);
    buildFiles(filesCard_->setColumnContent(8));
    column->addWidget(filesCard_);

    tasksCard_ = new SettingCard(u"Tasks & results"_s,
                                 u"Cloud history is shared with your team. A stopped or interrupted request is never "
                                 u"replayed automatically."_s,
                                 columnWidget);
    tasksColumn_ = tasksCard_->setColumnContent(10);
    column->addWidget(tasksCard_);

    staffingCard_ = new SettingCard(u"Cloud API & staffing"_s,
                                    u"Keys are sent only to this team server over HTTPS and encrypted there. They are "
                                    u"independent of subscriptions and keys on your computer."_s,
                                    columnWidget);
    buildStaffing(staffingCard_->setColumnContent(10));
    column->addWidget(staffingCard_);
    column->addStretch(1);

    scroll_->setWidget(page);

    for (auto signal : {&CloudOfficeCenter::snapshotChanged, &CloudOfficeCenter::preferencesChanged,
                        &CloudOfficeCenter::issueChanged})
        connect(&center_, signal, this, &CloudOfficeView::rebuild);
    rebuild();

    // The page reads the team afresh when it opens; a failure shows through the centre's issue.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        [](QPointer<CloudOfficeView> view) -> QCoro::Task<void> {
            if (!view)
                co_return;
            co_await view->center_.refresh();
            if (!view)
                co_return;
            try {
                co_await view->readFileList();
            } catch (...) {
                if (view) {
                    view->fileList_.clear();
                    view->fillFiles();
                }
            }
        }(self);
    });
}

CloudOfficeView::~CloudOfficeView() = default;

// ---- Derived values ---------------------------------------------------------------------------------

std::optional<CloudOfficeSummary> CloudOfficeView::office() const
{
    if (const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot()) {
        for (const CloudOfficeSummary& office : snapshot->offices) {
            if (office.id == officeID_)
                return office;
        }
    }
    return std::nullopt;
}

QList<CloudAgentSummary> CloudOfficeView::people() const
{
    QList<CloudAgentSummary> people;
    if (const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot()) {
        for (const CloudAgentSummary& agent : snapshot->agents) {
            if (agent.officeID == officeID_)
                people.append(agent);
        }
    }
    return people;
}

QList<CloudTaskSummary> CloudOfficeView::officeTasks() const
{
    QList<CloudTaskSummary> tasks;
    if (const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot()) {
        for (const CloudTaskSummary& task : snapshot->tasks) {
            if (task.officeID == officeID_)
                tasks.append(task);
        }
    }
    return tasks;
}

QString CloudOfficeView::sendRefusal() const
{
    const QString draft = prompt();
    const std::optional<CloudOfficeSummary> shown = office();
    if (busy_)
        return u"Wait until the current step with the team server is finished."_s;
    if (!center_.canWork())
        return u"Your role in the team does not let you give work."_s;
    if (shown && shown->paused)
        return u"This cloud office is paused."_s;
    if (agentID_.isEmpty())
        return u"Choose a cloud agent first."_s;
    if (draft.trimmed().isEmpty())
        return u"Type the assignment first."_s;
    if (!canSend())
        return u"The assignment is too long."_s;
    return {};
}

bool CloudOfficeView::canSend() const
{
    const QString draft = prompt();
    const std::optional<CloudOfficeSummary> shown = office();
    return !busy_ && center_.canWork() && !agentID_.isEmpty() && !draft.trimmed().isEmpty()
        && draft.toUtf8().size() <= maximumPromptBytes && !(shown && shown->paused);
}

QString CloudOfficeView::providerLabel(const QString& provider)
{
    if (provider == "openai"_L1)
        return u"OpenAI"_s;
    if (provider == "anthropic"_L1)
        return u"Anthropic"_s;
    if (provider == "gemini"_L1)
        return u"Gemini"_s;
    if (provider == "xai"_L1)
        return u"Grok · xAI"_s;
    return provider;
}

QString CloudOfficeView::prompt() const
{
    return composer_->toPlainText();
}

void CloudOfficeView::setAgentID(const QString& agentID)
{
    agentID_ = agentID;
    agentSelect_->setSelection(agentID);
    floor_->setSelectedAgentID(agentID);
    refreshComposer();
}

void CloudOfficeView::setPrompt(const QString& prompt)
{
    composer_->showText(prompt);
    refreshComposer();
}

SettingCard* CloudOfficeView::card(const QString& title) const
{
    for (SettingCard* card : {teamCard_, assignmentCard_, filesCard_, tasksCard_, staffingCard_}) {
        if (card->title() == title && !card->isHidden())
            return card;
    }
    return nullptr;
}

QList<QWidget*> CloudOfficeView::taskRows() const
{
    return taskRows_;
}

QList<QWidget*> CloudOfficeView::teamRows() const
{
    return teamRows_;
}

// GCC 12 mishandles brace lists inside coroutines, so requests are put together out here.
namespace {

QJsonObject taskBody(const QString& officeID, const QString& agentID, const QString& prompt, const QString& requestID)
{
    return QJsonObject{{u"officeID"_s, officeID}, {u"agentID"_s, agentID}, {u"prompt"_s, prompt},
                       {u"requestID"_s, requestID}};
}

CloudPath tasksPath()
{
    return CloudPath{u"v1"_s, u"tasks"_s};
}

CloudPath agentsPath(const QString& officeID)
{
    return CloudPath{u"v1"_s, u"offices"_s, officeID, u"agents"_s};
}

} // namespace

QJsonObject CloudOfficeView::agentBody() const
{
    QJsonObject body{{u"name"_s, agentName_}, {u"role"_s, agentRole_}, {u"provider"_s, provider_},
                     {u"model"_s, model_},    {u"access"_s, access_},   {u"director"_s, director_}};
    if (editingAgentID_)
        body.insert(u"agentID"_s, *editingAgentID_);
    return body;
}

// ---- Actions ----------------------------------------------------------------------------------------

void CloudOfficeView::perform(Action action)
{
    if (busy_)
        return;
    setBusy(true);
    setIssue(std::nullopt);
    QTimer::singleShot(0, this, [self = QPointer<CloudOfficeView>(this), action = std::move(action)] {
        if (self)
            runCloudAction(self.get(), action, [view = self.get()](std::optional<QString> failure) {
                if (failure)
                    view->setIssue(failure);
                view->setBusy(false);
            });
    });
}

void CloudOfficeView::send()
{
    if (!canSend())
        return;
    const QString agentID = agentID_;
    const QString draft = prompt();
    QPointer<CloudOfficeView> self = this;
    perform([self, agentID, draft]() -> QCoro::Task<void> {
        if (self)
            co_await self->sendTask(agentID, draft);
    });
}

QCoro::Task<void> CloudOfficeView::sendTask(QString agentID, QString draft)
{
    QPointer<CloudOfficeView> self = this;
    CloudOfficeCenter& center = center_;
    const QString officeID = officeID_;
    const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const CloudOfficeAPI api = co_await center.api();
    const QJsonObject body = taskBody(officeID, agentID, draft, requestID);
    co_await api.request<CloudTaskSummary>(tasksPath(), body);
    co_await center.refresh();
    // Text edited while the request ran stays.
    if (self && self->prompt() == draft)
        self->setPrompt(QString());
}

QCoro::Task<void> CloudOfficeView::saveAgentTask()
{
    QPointer<CloudOfficeView> self = this;
    CloudOfficeCenter& center = center_;
    const QJsonObject body = agentBody();
    const CloudPath path = agentsPath(officeID_);
    const CloudOfficeAPI api = co_await center.api();
    co_await api.request<CloudAgentSummary>(path, body);
    co_await center.refresh();
    if (!self)
        co_return;
    self->agentName_.clear();
    self->agentRole_.clear();
    self->editingAgentID_.reset();
    self->nameField_->clear();
    self->roleField_->clear();
    self->refreshStaffing();
}

void CloudOfficeView::choose(const CloudAgentSummary& person)
{
    setAgentID(person.id);
    if (center_.canWork()) {
        scrollTo(assignmentCard_);
        return;
    }
    for (QWidget* row : teamRows_) {
        if (row->objectName() == u"cloud-agent-"_s + person.id) {
            scrollTo(row);
            return;
        }
    }
}

void CloudOfficeView::edit(const CloudAgentSummary& person)
{
    scrollTo(nameField_);
    if (provider_ != person.provider) {
        // A change of provider empties what belongs to the old one.
        models_.clear();
        model_.clear();
        key_.clear();
        keyField_->clear();
    }
    editingAgentID_ = person.id;
    provider_ = person.provider;
    agentName_ = person.name;
    agentRole_ = person.role;
    access_ = person.access;
    director_ = person.director == 1;
    model_ = person.model;
    nameField_->setText(agentName_);
    roleField_->setPlainText(agentRole_);
    refreshStaffing();
    // The provider's verified models, with the person's own model chosen again.
    QPointer<CloudOfficeView> self = this;
    const QString provider = person.provider;
    const QString model = person.model;
    perform([self, provider, model]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        const QStringList verified = co_await self->center_.administration().models(self->officeID_, provider);
        if (!self)
            co_return;
        self->models_ = verified;
        self->model_ = model;
        self->refreshStaffing();
    });
}

void CloudOfficeView::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    refreshComposer();
    refreshStaffing();
    fillTeam();
    Q_EMIT busyChanged();
}

void CloudOfficeView::setIssue(std::optional<QString> issue)
{
    issue_ = std::move(issue);
    refreshProblem();
}

void CloudOfficeView::scrollTo(QWidget* anchor)
{
    if (!anchor || !scroll_->widget())
        return;
    const QPoint top = anchor->mapTo(scroll_->widget(), QPoint(0, 0));
    scroll_->verticalScrollBar()->setValue(top.y());
}

QCoro::Task<void> CloudOfficeView::readFileList()
{
    QPointer<CloudOfficeView> self = this;
    const QStringList files = co_await center_.administration().files(officeID_);
    if (!self)
        co_return;
    self->fileList_ = files;
    self->fillFiles();
}

void CloudOfficeView::chooseFile()
{
    const QStringList chosen = FolderPicker::choose({.kind = FolderPicker::Kind::files,
                                                     .choice = FolderPicker::Choice::file,
                                                     .accept = u"Share with cloud office"_s,
                                                     .windowModal = true},
                                                    this);
    if (chosen.isEmpty())
        return;
    shareFile(chosen.first());
}

void CloudOfficeView::shareFile(const QString& localPath)
{
    QPointer<CloudOfficeView> self = this;
    perform([self, localPath]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Only a regular file of at most 1 MB is read, away from the main thread, and sent under
        // its name alone.
        co_await self->center_.administration().shareFile(self->officeID_, localPath);
        if (self)
            co_await self->readFileList();
    });
}

void CloudOfficeView::openFile(const QString& path)
{
    QPointer<CloudOfficeView> self = this;
    perform([self, path]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        const QString content = co_await self->center_.administration().readText(self->officeID_, path);
        if (self)
            self->showSheet(self->fileSheet(path, content));
    });
}

void CloudOfficeView::saveCopy(const QString& path, const QString& content)
{
    const QStringList chosen = FolderPicker::choose({.kind = FolderPicker::Kind::saving,
                                                     .choice = FolderPicker::Choice::saveFile,
                                                     .proposedName = path.section(u'/', -1),
                                                     .windowModal = true},
                                                    sheet_ ? static_cast<QWidget*>(sheet_) : this);
    if (chosen.isEmpty())
        return;
    writeCopy(chosen.first(), content);
}

void CloudOfficeView::writeCopy(const QString& target, const QString& content)
{
    QSaveFile file(target);
    const QByteArray bytes = content.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        setIssue(u"The copy could not be saved there. Choose another place."_s);
}

void CloudOfficeView::openResult(const QString& taskID)
{
    QPointer<CloudOfficeView> self = this;
    perform([self, taskID]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        const CloudTaskSummary task = co_await self->center_.administration().task(taskID);
        if (self)
            self->showSheet(self->resultSheet(task));
    });
}

void CloudOfficeView::showSheet(QDialog* sheet)
{
    // One sheet at a time over the page.
    if (sheet_)
        sheet_->deleteLater();
    sheet_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

namespace {

QDialog* panelSheet(QWidget* parent, const QString& name, const QString& title, QHBoxLayout*& buttons,
                    QVBoxLayout*& body)
{
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(name);
    sheet->setFixedSize(720, 560);
    sheet->setAutoFillBackground(true);
    // A sheet is a window of its own and takes no palette from the page.
    QPalette palette = office::darkPalette(sheet->palette());
    palette.setColor(QPalette::Window, OfficeColors::panel());
    sheet->setPalette(palette);
    body = new QVBoxLayout(sheet);
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(14);
    buttons = new QHBoxLayout;
    auto* heading = new QLabel(title, sheet);
    heading->setObjectName(u"sheetTitle"_s);
    heading->setFont(OfficeFonts::system(15, QFont::DemiBold));
    heading->setWordWrap(true); // a long file path stays clear of the buttons
    buttons->addWidget(heading, 1);
    body->addLayout(buttons);
    return sheet;
}

} // namespace

QDialog* CloudOfficeView::resultSheet(const CloudTaskSummary& task)
{
    QHBoxLayout* buttons = nullptr;
    QVBoxLayout* body = nullptr;
    QDialog* sheet = panelSheet(this, u"cloudResultSheet"_s, u"Cloud result"_s, buttons, body);
    auto* close = new OfficeQuietButton(u"Close"_s, true, sheet);
    close->setObjectName(u"sheetClose"_s);
    connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    buttons->addWidget(close);

    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 10, 0); // clear of the scroll bar
    column->setSpacing(16);
    auto* prompt = new QLabel(task.prompt, content);
    prompt->setWordWrap(true);
    prompt->setFont(OfficeFonts::system(13, QFont::DemiBold));
    column->addWidget(prompt);
    auto* result = new QLabel(task.output.isEmpty() ? task.error : task.output, content);
    result->setObjectName(u"cloudResultText"_s);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(result);
    column->addStretch(1);
    scroll->setWidget(content);
    body->addWidget(scroll, 1);
    return sheet;
}

QDialog* CloudOfficeView::fileSheet(const QString& path, const QString& content)
{
    QHBoxLayout* buttons = nullptr;
    QVBoxLayout* body = nullptr;
    QDialog* sheet = panelSheet(this, u"cloudFileSheet"_s, path, buttons, body);
    auto* save = new OfficeQuietButton(u"Save a copy…"_s, true, sheet);
    save->setObjectName(u"cloudSaveCopy"_s);
    connect(save, &QAbstractButton::clicked, this, [this, path, content] { saveCopy(path, content); });
    buttons->addWidget(save);
    auto* close = new OfficeQuietButton(u"Close"_s, true, sheet);
    close->setObjectName(u"sheetClose"_s);
    connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    buttons->addWidget(close);

    auto* text = new QPlainTextEdit(content, sheet);
    text->setObjectName(u"cloudFileText"_s);
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body->addWidget(text, 1);
    return sheet;
}

// ---- Building ---------------------------------------------------------------------------------------

QWidget* CloudOfficeView::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(7);

    auto* kicker = new QWidget(header);
    auto* kickerRow = new QHBoxLayout(kicker);
    kickerRow->setContentsMargins(0, 0, 0, 0);
    kickerRow->setSpacing(5);
    kickerRow->addWidget(kit::symbolLabel(u"cloud.fill"_s, OfficeColors::mint(), 11, kicker));
    auto* kickerText = new QLabel(u"CLOUD OFFICE"_s, kicker);
    QFont kickerFont = OfficeFonts::system(10, QFont::Bold);
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    kickerText->setFont(kickerFont);
    colour(kickerText, OfficeColors::mint());
    kickerRow->addWidget(kickerText);
    kickerRow->addStretch(1);
    stack->addWidget(kicker);

    title_ = new QLabel(header);
    title_->setObjectName(u"cloudOfficeTitle"_s);
    title_->setFont(OfficeFonts::system(26, QFont::Bold));
    // A long name wraps beside the buttons instead of running under them.
    title_->setWordWrap(true);
    stack->addWidget(title_);
    purpose_ = mutedLabel(QString(), header, 13);
    purpose_->setObjectName(u"cloudOfficePurpose"_s);
    stack->addWidget(purpose_);
    row->addLayout(stack, 1);

    auto* furnish = new OfficeQuietButton(u"Furnish"_s, false, header);
    furnish->setObjectName(u"cloudFurnish"_s);
    furnish->setSymbol(u"chair.lounge"_s);
    furnish->setToolTip(u"Customize this office's appearance on this computer"_s);
    connect(furnish, &QAbstractButton::clicked, this, [this] {
        const std::optional<CloudOfficeSummary> shown = office();
        QList<Desk> desks;
        for (const CloudAgentSummary& person : people())
            desks.append(CloudOfficeScene::desk(person, center_.preferences().endpoint));
        QPointer<CloudOfficeCenter> center = &center_;
        const QString officeID = officeID_;
        auto* sheet = new OfficeFurnishingSheet(
            shown ? shown->name : u"Cloud office"_s, center_.furnishings().furnishing(officeID_), desks,
            u"Saved on this computer"_s,
            [center, officeID](const OfficeFurnishing& chosen) { return furnished(center, officeID, chosen); },
            this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    row->addWidget(furnish, 0, Qt::AlignTop);

    refresh_ = new OfficeQuietButton(u"Refresh"_s, false, header);
    refresh_->setObjectName(u"cloudRefresh"_s);
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        QPointer<CloudOfficeView> self = this;
        perform([self]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->center_.refresh();
            if (self)
                co_await self->readFileList();
        });
    });
    row->addWidget(refresh_, 0, Qt::AlignTop);

    pause_ = new OfficeQuietButton(u"Pause office"_s, false, header);
    pause_->setObjectName(u"cloudPause"_s);
    connect(pause_, &QAbstractButton::clicked, this, [this] {
        const std::optional<CloudOfficeSummary> shown = office();
        // An office missing from the team state is taken as running.
        const bool paused = !(shown && shown->paused);
        CloudOfficeCenter* center = &center_;
        const QString officeID = officeID_;
        perform([center, officeID, paused]() -> QCoro::Task<void> {
            co_await center->administration().pauseOffice(officeID, paused);
        });
    });
    row->addWidget(pause_, 0, Qt::AlignTop);
    return header;
}

void CloudOfficeView::buildAssignment(QVBoxLayout* column)
{
    agentSelect_ = new OfficeSelect(u"Cloud agent"_s, false);
    agentSelect_->setObjectName(u"cloudAgent"_s);
    agentSelect_->setPlaceholder(u"Choose an option"_s);
    connect(agentSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) { setAgentID(value.toString()); });
    column->addWidget(agentSelect_);

    composer_ = new MessageComposerField;
    composer_->setObjectName(u"cloudMessage"_s);
    composer_->setPlaceholder(u"What should this agent do?"_s);
    composer_->setFontSize(14);
    composer_->setLineRange(4, 10);
    composer_->setTextColor(Qt::white);
    // The window's own muted colour: the page's palette is not yet the window's while it is built.
    composer_->setPlaceholderColor(OfficeColors::muted());
    connect(composer_, &MessageComposerField::edited, this, [this] { refreshComposer(); });
    connect(composer_, &MessageComposerField::submitted, this, &CloudOfficeView::send);
    column->addWidget(new OfficeFieldSurface(composer_));

    auto* row = new QHBoxLayout;
    QLabel* hint = mutedLabel(u"Enter to send · Shift + Enter for a new line"_s, nullptr, 11);
    hint->setWordWrap(false);
    row->addWidget(hint);
    row->addStretch(1);
    sendButton_ = new OfficePrimaryButton(u"Send to cloud"_s);
    sendButton_->setObjectName(u"cloudSend"_s);
    connect(sendButton_, &QAbstractButton::clicked, this, &CloudOfficeView::send);
    row->addWidget(sendButton_);
    column->addLayout(row);
}

void CloudOfficeView::buildFiles(QVBoxLayout* column)
{
    shareFile_ = new OfficeQuietButton(u"Share a text file…"_s);
    shareFile_->setObjectName(u"cloudShareFile"_s);
    connect(shareFile_, &QAbstractButton::clicked, this, &CloudOfficeView::chooseFile);
    auto* row = new QHBoxLayout;
    row->addWidget(shareFile_);
    row->addStretch(1);
    column->addLayout(row);
    filesColumn_ = new QVBoxLayout;
    filesColumn_->setSpacing(4);
    column->addLayout(filesColumn_);
}

void CloudOfficeView::buildStaffing(QVBoxLayout* column)
{
    providerSelect_ = new OfficeSelect(u"Cloud provider"_s, false);
    providerSelect_->setObjectName(u"cloudProvider"_s);
    providerSelect_->setPlaceholder(u"Choose an option"_s);
    providerSelect_->setOptions(providerChoices);
    connect(providerSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (provider_ == value.toString())
            return;
        provider_ = value.toString();
        models_.clear();
        model_.clear();
        key_.clear();
        keyField_->clear();
        refreshStaffing();
    });
    column->addWidget(providerSelect_);

    keyField_ = new QLineEdit;
    keyField_->setObjectName(u"cloudKey"_s);
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(u"API key for this cloud office"_s);
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        key_ = text;
        refreshStaffing();
    });
    column->addWidget(new OfficeFieldSurface(keyField_));

    auto* keyRow = new QHBoxLayout;
    saveKey_ = new OfficeQuietButton(u"Save & check key"_s);
    saveKey_->setObjectName(u"cloudSaveKey"_s);
    connect(saveKey_, &QAbstractButton::clicked, this, [this] {
        QPointer<CloudOfficeView> self = this;
        perform([self]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            const QStringList verified
                = co_await self->center_.administration().saveKey(self->officeID_, self->provider_, self->key_);
            if (!self)
                co_return;
            self->models_ = verified;
            self->key_.clear();
            self->keyField_->clear();
            self->model_ = verified.value(0);
            self->refreshStaffing();
        });
    });
    loadModels_ = new OfficeQuietButton(u"Load available models"_s);
    loadModels_->setObjectName(u"cloudLoadModels"_s);
    connect(loadModels_, &QAbstractButton::clicked, this, [this] {
        QPointer<CloudOfficeView> self = this;
        perform([self]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            const QStringList verified
                = co_await self->center_.administration().models(self->officeID_, self->provider_);
            if (!self)
                co_return;
            self->models_ = verified;
            self->model_ = verified.value(0);
            self->refreshStaffing();
        });
    });
    keyRow->addWidget(saveKey_);
    keyRow->addWidget(loadModels_);
    keyRow->addStretch(1);
    column->addLayout(keyRow);

    nameField_ = new QLineEdit;
    nameField_->setObjectName(u"cloudStaffing"_s);
    nameField_->setPlaceholderText(u"Agent name"_s);
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        agentName_ = text;
        refreshStaffing();
    });
    column->addWidget(new OfficeFieldSurface(nameField_));

    roleField_ = new QPlainTextEdit;
    roleField_->setObjectName(u"cloudAgentRole"_s);
    roleField_->setPlaceholderText(u"Role and working instructions"_s);
    const int line = roleField_->fontMetrics().lineSpacing();
    roleField_->setMinimumHeight(line * 3 + 12);
    roleField_->setMaximumHeight(line * 6 + 12);
    connect(roleField_, &QPlainTextEdit::textChanged, this, [this] {
        if (agentRole_ == roleField_->toPlainText())
            return;
        agentRole_ = roleField_->toPlainText();
        refreshStaffing();
    });
    column->addWidget(new OfficeFieldSurface(roleField_));

    modelSelect_ = new OfficeSelect(u"Fixed model"_s, false);
    modelSelect_->setObjectName(u"cloudModel"_s);
    modelSelect_->setPlaceholder(u"Choose an option"_s);
    connect(modelSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        model_ = value.toString();
        refreshStaffing();
    });
    column->addWidget(modelSelect_);

    accessSelect_ = new OfficeSelect(u"File permissions"_s, false);
    accessSelect_->setObjectName(u"cloudAccess"_s);
    accessSelect_->setPlaceholder(u"Choose an option"_s);
    accessSelect_->setOptions(accessChoices);
    connect(accessSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        access_ = value.toString();
        refreshStaffing();
    });
    column->addWidget(accessSelect_);

    directorSwitch_ = new QCheckBox(u"Managing Director · can hire and delegate"_s);
    directorSwitch_->setObjectName(u"cloudDirector"_s);
    connect(directorSwitch_, &QCheckBox::toggled, this, [this](bool on) { director_ = on; });
    column->addWidget(directorSwitch_);

    editingLine_ = new QLabel;
    editingLine_->setWordWrap(true);
    colour(editingLine_, OfficeColors::mint());
    column->addWidget(editingLine_);

    auto* saveRow = new QHBoxLayout;
    saveAgent_ = new OfficePrimaryButton(u"Add cloud agent"_s);
    saveAgent_->setObjectName(u"cloudSaveAgent"_s);
    connect(saveAgent_, &QAbstractButton::clicked, this, [this] {
        QPointer<CloudOfficeView> self = this;
        perform([self]() -> QCoro::Task<void> {
            if (self)
                co_await self->saveAgentTask();
        });
    });
    saveRow->addWidget(saveAgent_);
    saveRow->addStretch(1);
    column->addLayout(saveRow);

    column->addWidget(mutedLabel(
        u"Cloud agents can read, list and edit their cloud office’s text files. Shell commands, web browsing, computer "
        u"control and local integrations are not available in this cloud runtime. Directors can hire named "
        u"specialists and consolidate their real results. Limits: 12 people, one delegation layer, 24 model calls "
        u"per assignment and 16 rounds per agent."_s,
        nullptr, 11));
    refreshStaffing();
}

QWidget* CloudOfficeView::buildTeamRow(const CloudAgentSummary& person, const QList<CloudTaskSummary>& tasks,
                                       bool available)
{
    auto* row = panelRow();
    row->setObjectName(u"cloud-agent-"_s + person.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(kit::symbolLabel(u"person.crop.square.fill"_s, OfficeColors::mint(), 20, row), 0, Qt::AlignTop);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    auto* name = new QLabel(person.name + (person.director == 1 ? u" · Managing Director"_s : QString()), row);
    name->setFont(OfficeFonts::system(13, QFont::DemiBold));
    name->setWordWrap(true);
    stack->addWidget(name);
    stack->addWidget(mutedLabel(providerLabel(person.provider) + u" · "_s + person.model + u" · "_s
                                    + (person.access == "edit"_L1 ? u"Read & edit"_s : u"Read only"_s),
                                row));
    auto* role = new QLabel(person.role, row);
    role->setWordWrap(true);
    role->setMaximumHeight(role->fontMetrics().lineSpacing() * 2 + 2);
    stack->addWidget(role);
    layout->addLayout(stack, 1);

    OfficeQuietButton* editButton = nullptr;
    if (center_.canAdminister()) {
        editButton = new OfficeQuietButton(u"Edit"_s, true, row);
        editButton->setObjectName(u"cloudEditAgent"_s);
        kit::setEnabledOr(editButton, busy_ ? u"Wait until the current step with the team server is finished."_s : QString());
        QPointer<CloudOfficeView> self = this;
        connect(editButton, &QAbstractButton::clicked, this, [self, person] {
            if (self)
                self->edit(person);
        });
        layout->addWidget(editButton, 0, Qt::AlignTop);
    }
    auto* status = mutedLabel(CloudOfficeScene::status(person, tasks, available), row);
    status->setObjectName(u"cloudAgentStatus"_s);
    status->setWordWrap(false);
    // As wide as the longest status and as high as the button beside it, so that the rows' buttons
    // line up and each status reads level with its button.
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance(u"Unavailable"_s));
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (editButton)
        status->setMinimumHeight(editButton->sizeHint().height());
    layout->addWidget(status, 0, Qt::AlignTop);
    return row;
}

QWidget* CloudOfficeView::buildTaskRow(const CloudTaskSummary& task)
{
    auto* row = panelRow();
    row->setObjectName(u"cloudTask"_s);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* status = new QLabel(capitalized(task.status), row);
    status->setObjectName(u"cloudTaskStatus"_s);
    status->setFont(OfficeFonts::system(12, QFont::DemiBold));
    colour(status, OfficeColors::mint());
    top->addWidget(status);
    top->addStretch(1);
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(qint64(task.created * 1000));
    top->addWidget(mutedLabel(QLocale().toString(created, QLocale::ShortFormat), row, 11));
    stack->addLayout(top);

    auto* prompt = new QLabel(task.prompt, row);
    prompt->setWordWrap(true);
    prompt->setMaximumHeight(prompt->fontMetrics().lineSpacing() * 3 + 2);
    stack->addWidget(prompt);
    if (!task.output.isEmpty()) {
        auto* output = new QLabel(task.output, row);
        output->setWordWrap(true);
        output->setTextInteractionFlags(Qt::TextSelectableByMouse);
        output->setMaximumHeight(output->fontMetrics().lineSpacing() * 8 + 2);
        stack->addWidget(output);
    }
    if (!task.error.isEmpty()) {
        auto* error = new QLabel(task.error, row);
        error->setObjectName(u"cloudTaskError"_s);
        error->setWordWrap(true);
        colour(error, OfficeColors::orange());
        stack->addWidget(error);
    }
    auto* buttons = new QHBoxLayout;
    auto* open = new OfficeQuietButton(u"Open result"_s, true, row);
    open->setObjectName(u"cloudOpenResult"_s);
    const QString taskID = task.id;
    connect(open, &QAbstractButton::clicked, this, [this, taskID] { openResult(taskID); });
    buttons->addWidget(open);
    if (!isFinal(task.status) && center_.canWork()) {
        auto* stop = new OfficeQuietButton(u"Stop"_s, true, row);
        stop->setObjectName(u"cloudStopTask"_s);
        CloudOfficeCenter* center = &center_;
        connect(stop, &QAbstractButton::clicked, this, [this, center, taskID] {
            perform([center, taskID]() -> QCoro::Task<void> { co_await center->administration().stopTask(taskID); });
        });
        buttons->addWidget(stop);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);
    return row;
}

// ---- Refreshing -------------------------------------------------------------------------------------

void CloudOfficeView::rebuild()
{
    refreshHeader();
    refreshProblem();
    assignmentCard_->setVisible(center_.canWork());
    filesCard_->setVisible(center_.canWork());
    staffingCard_->setVisible(center_.canAdminister());

    QList<OfficeSelectOption> options{{QString(), u"Choose an agent"_s}};
    for (const CloudAgentSummary& person : people())
        options.append({person.id, person.name + u" · "_s + person.model});
    agentSelect_->setOptions(options);
    agentSelect_->setSelection(agentID_);
    fillTeam();
    fillTasks();
    fillFiles();
    refreshComposer();
}

void CloudOfficeView::refreshHeader()
{
    const std::optional<CloudOfficeSummary> shown = office();
    title_->setText(shown ? shown->name : u"Cloud office"_s);
    purpose_->setText(shown ? shown->purpose : QString());
    pause_->setVisible(center_.canAdminister());
    pause_->setText(shown && shown->paused ? u"Resume office"_s : u"Pause office"_s);
}

void CloudOfficeView::refreshProblem()
{
    const std::optional<QString> shown = issue_ ? issue_ : center_.issue();
    problemRow_->setVisible(shown.has_value());
    problem_->setText(shown.value_or(QString()));
}

void CloudOfficeView::refreshComposer()
{
    const bool sendable = canSend();
    composer_->setCanSend(sendable);
    kit::setEnabledOr(sendButton_, sendable ? QString() : sendRefusal());
}

void CloudOfficeView::refreshStaffing()
{
    providerSelect_->setSelection(provider_);
    QList<OfficeSelectOption> options{{QString(), u"Choose a verified model"_s}};
    for (const QString& model : models_)
        options.append({model, model});
    modelSelect_->setOptions(options);
    modelSelect_->setSelection(model_);
    accessSelect_->setSelection(access_);
    directorSwitch_->setChecked(director_);
    editingLine_->setVisible(editingAgentID_.has_value());
    editingLine_->setText(u"Editing "_s + agentName_ + u". Finish queued/running work before saving."_s);
    saveAgent_->setText(editingAgentID_ ? u"Save cloud agent"_s : u"Add cloud agent"_s);
    const QString working = busy_ ? u"Wait until the current step with the team server is finished."_s : QString();
    kit::setEnabledOr(saveAgent_, !working.isEmpty()    ? working
                                  : agentName_.isEmpty() ? u"Enter the agent's name first."_s
                                  : agentRole_.isEmpty() ? u"Enter the agent's role first."_s
                                  : model_.isEmpty()     ? u"Choose a verified model first."_s
                                                         : QString());
    kit::setEnabledOr(saveKey_, !working.isEmpty() ? working : key_.isEmpty() ? u"Enter the key first."_s : QString());
    kit::setEnabledOr(loadModels_, working);
    kit::setEnabledOr(shareFile_, working);
}

void CloudOfficeView::fillTeam()
{
    clear(teamColumn_);
    teamRows_.clear();
    const QList<CloudAgentSummary> members = people();
    if (members.isEmpty())
        teamColumn_->addWidget(mutedLabel(u"Connect a cloud API key and add your director below."_s, nullptr));
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    const QList<CloudTaskSummary> tasks = snapshot ? snapshot->tasks : QList<CloudTaskSummary>{};
    const bool available = center_.preferences().connected && !center_.issue();
    for (const CloudAgentSummary& person : members) {
        QWidget* row = buildTeamRow(person, tasks, available);
        teamRows_.append(row);
        teamColumn_->addWidget(row);
    }
}

void CloudOfficeView::fillTasks()
{
    clear(tasksColumn_);
    taskRows_.clear();
    const QList<CloudTaskSummary> tasks = officeTasks();
    for (const CloudTaskSummary& task : tasks.first(std::min(tasks.size(), listedTasks))) {
        QWidget* row = buildTaskRow(task);
        taskRows_.append(row);
        tasksColumn_->addWidget(row);
    }
    if (tasks.isEmpty())
        tasksColumn_->addWidget(mutedLabel(u"Your first cloud assignment will appear here."_s, nullptr));
}

void CloudOfficeView::fillFiles()
{
    clear(filesColumn_);
    for (const QString& path : fileList_) {
        auto* button = new OfficeQuietButton(path, true);
        button->setObjectName(u"cloudFile"_s);
        button->setSymbol(u"doc.text"_s);
        connect(button, &QAbstractButton::clicked, this, [this, path] { openFile(path); });
        filesColumn_->addWidget(button, 0, Qt::AlignLeft);
    }
    if (fileList_.isEmpty())
        filesColumn_->addWidget(mutedLabel(u"No files shared yet."_s, nullptr));
}

} // namespace lnh
