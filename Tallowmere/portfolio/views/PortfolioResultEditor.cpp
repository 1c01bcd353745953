#include "portfolio/views/PortfolioResultEditor.h"

#include "model/JsonStream.h"
#include "model/Text.h"
#include "portfolio/Results.h"
#include "portfolio/views/PortfolioDetailRules.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// Any number of files, of any type.
QStringList chooseReferencedFiles(QWidget* parent)
{
    return FolderPicker::choose(
        {.kind = FolderPicker::Kind::files, .choice = FolderPicker::Choice::files, .accept = u"Attach references"_s},
        parent);
}

// One reference of the new version: what it is, its name and location, and its remove button.
class AttachmentRow : public PortfolioReferenceCard {
public:
    AttachmentRow(QWidget* parent, std::function<void()> remove) : PortfolioReferenceCard(8, parent)
    {
        setObjectName(u"attachmentRow"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        symbol_ = kit::symbolLabel(u"attachmentSymbol"_s, this);
        symbol_->setFixedSize(16, 16);
        row->addWidget(symbol_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        label_ = new ElidedLabel(OfficeFonts::system(12, QFont::Medium), Qt::white, this);
        label_->setObjectName(u"attachmentLabel"_s);
        texts->addWidget(label_);
        location_ = new ElidedLabel(OfficeFonts::system(10), OfficeColors::muted(), this);
        location_->setObjectName(u"attachmentLocation"_s);
        location_->setElideMode(Qt::ElideMiddle);
        texts->addWidget(location_);
        row->addLayout(texts, 1);
        row->addSpacing(8);
        remove_ = new OfficeSymbolButton(u"xmark"_s, 11, QSize(24, 24), this);
        remove_->setObjectName(u"removeAttachment"_s);
        remove_->setColour(Qt::white);
        connect(remove_, &QAbstractButton::clicked, this, std::move(remove));
        row->addWidget(remove_, 0, Qt::AlignVCenter);
    }

    void display(const ResultAttachment& attachment)
    {
        const bool web = portfolioDetail::looksLikeWebLink(attachment.location);
        symbol_->setPixmap(OfficeIcons::pixmap(web ? u"link"_s : u"doc"_s, OfficeColors::mint(), 14,
                                               symbol_->devicePixelRatioF()));
        label_->setText(attachment.label());
        location_->setText(attachment.location);
        location_->setToolTip(attachment.location);
        remove_->setToolTip(u"Remove reference"_s);
        remove_->setAccessibleName(u"Remove "_s + attachment.label());
    }

private:
    QLabel* symbol_;
    ElidedLabel* label_;
    ElidedLabel* location_;
    OfficeSymbolButton* remove_;
};

} // namespace

PortfolioResultEditor::PortfolioResultEditor(OfficeStore& store, std::optional<ProjectResult> original,
                                             QList<OfficeProject> projects, QUuid projectID,
                                             std::function<void(const ProjectResult&)> saved,
                                             std::function<void()> close, QWidget* parent)
    : OpenerDismissedDialog(std::move(close), parent), original_(std::move(original)), projects_(std::move(projects)),
      store_(&store), saved_(std::move(saved)), projectID_(original_ ? original_->projectID : projectID)
{
    setObjectName(u"portfolioResultEditor"_s);
    if (original_) {
        title_ = original_->title;
        if (const ResultVersion* latest = original_->latestVersion()) {
            summary_ = latest->summary;
            bodyText_ = latest->body;
            attachments_ = latest->attachments;
        }
    }
    chooseFilesWith_ = [this] { return chooseReferencedFiles(this); };
    build();
    refresh();
}

PortfolioResultEditor::~PortfolioResultEditor() = default;

void PortfolioResultEditor::build()
{
    const bool version = isNewVersion();
    shell_ = PortfolioEditorShell::host(*this, version ? u"Add a version"_s : u"Add result"_s,
                                        version ? u"Earlier versions and their discussion remain available."_s
                                                : u"Save an outcome with its project and supporting files."_s,
                                        [this] { reject(); });
    QWidget* form = shell_->form();
    QVBoxLayout* content = shell_->content();
    content->setSpacing(21);

    // Project, and where its work comes from.
    projectColumn_ = new QVBoxLayout;
    projectColumn_->setSpacing(8);
    project_ = new OfficeSelect(u"Result project"_s, false, form);
    project_->setObjectName(u"resultProject"_s);
    QList<OfficeSelectOption> projects;
    for (const OfficeProject& project : std::as_const(projects_))
        projects.append({json::uuidText(project.id), project.name});
    project_->setOptions(projects);
    // A result never moves to another project.
    kit::setEnabledOr(project_, version ? u"A result stays with its project."_s : QString());
    projectColumn_->addWidget(project_);
    content->addWidget(new PortfolioField(u"Project"_s, projectColumn_, form));
    showSource();

    titleField_ = new QLineEdit(title_, form);
    titleField_->setObjectName(u"portfolioResultTitle"_s);
    titleField_->setPlaceholderText(u"Name this result"_s);
    titleField_->setAccessibleName(u"Result title"_s);
    content->addWidget(new PortfolioField(u"Title"_s, new OfficeFieldSurface(titleField_, form), form));

    summaryEditor_ = new PortfolioTextEditor(u"Result summary"_s, 68, form);
    summaryEditor_->setObjectName(u"resultSummary"_s);
    summaryEditor_->setText(summary_);
    content->addWidget(new PortfolioField(u"Summary"_s, summaryEditor_, form));

    auto* reportColumn = new QVBoxLayout;
    reportColumn->setSpacing(8);
    reportEditor_ = new PortfolioTextEditor(u"Result report"_s, 180, form);
    reportEditor_->setObjectName(u"resultReport"_s);
    reportEditor_->setText(bodyText_);
    reportColumn->addWidget(reportEditor_);
    reportColumn->addWidget(
        kit::textLabel(u"reportHint"_s,
                       u"Write the result, evidence and remaining questions. Markdown is supported."_s,
                       OfficeFonts::system(10.5), OfficeColors::muted(), form, true));
    content->addWidget(new PortfolioField(u"Report"_s, reportColumn, form));

    // Files and links.
    auto* references = new QVBoxLayout;
    references->setSpacing(10);
    attachmentColumn_ = new QVBoxLayout;
    attachmentColumn_->setSpacing(8);
    attachmentRows_ = std::make_unique<KeyedWidgets>(attachmentColumn_);
    references->addLayout(attachmentColumn_);
    attach_ = portfolioFormButton(u"Attach files\u2026"_s, u"paperclip"_s, u"attachFiles"_s, form);
    references->addWidget(attach_, 0, Qt::AlignLeft);
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(8);
    linkField_ = new QLineEdit(form);
    linkField_->setObjectName(u"resultLink"_s);
    linkField_->setPlaceholderText(u"https://\u2026"_s);
    linkField_->setAccessibleName(u"Result link"_s);
    linkRow->addWidget(new OfficeFieldSurface(linkField_, form), 1, Qt::AlignVCenter);
    addLink_ = portfolioFormButton(u"Add link"_s, QString(), u"addLink"_s, form);
    linkRow->addWidget(addLink_, 0, Qt::AlignVCenter);
    references->addLayout(linkRow);
    references->addWidget(portfolioNote(u"referencesHint"_s,
                                        u"Files remain in their current locations. A version saves this report and "
                                        "its references, not a copy of each file."_s,
                                        10.5, 3, form));
    content->addWidget(new PortfolioField(u"Files & links"_s, references, form));

    issueLine_ = hiddenPortfolioIssue(this);
    shell_->footer()->addWidget(issueLine_);
    save_ = new OfficePrimaryButton(version ? u"Save version"_s : u"Save result"_s, this);
    save_->setObjectName(u"saveResult"_s);
    cancel_ = addPortfolioFooterButtons(*this, *shell_->footer(), u"New versions are submitted for review."_s, *save_,
                                        false);

    connect(project_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const QUuid id = QUuid::fromString(value.toString());
        if (!id.isNull())
            chooseProject(id);
    });
    connect(titleField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        title_ = text;
        refresh();
    });
    connect(summaryEditor_, &PortfolioTextEditor::edited, this, [this](const QString& text) {
        summary_ = text;
        refresh();
    });
    connect(reportEditor_, &PortfolioTextEditor::edited, this, [this](const QString& text) {
        bodyText_ = text;
        refresh();
    });
    connect(attach_, &QAbstractButton::clicked, this, &PortfolioResultEditor::chooseFiles);
    connect(linkField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        link_ = text;
        refresh();
    });
    connect(addLink_, &QAbstractButton::clicked, this, &PortfolioResultEditor::addLink);
    connect(save_, &QAbstractButton::clicked, this, &PortfolioResultEditor::commit);
}

void PortfolioResultEditor::setChooseFiles(ChooseFiles chooseFiles)
{
    chooseFilesWith_ = std::move(chooseFiles);
}

bool PortfolioResultEditor::acceptsLink(const QString& link)
{
    // The rule by which a result's links open in the browser.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && portfolioDetail::opensInBrowser(url);
}

bool PortfolioResultEditor::canSave() const
{
    return !text::isBlank(title_) && (!summary_.isEmpty() || !bodyText_.isEmpty() || !attachments_.isEmpty());
}

QList<QWidget*> PortfolioResultEditor::attachmentRows() const
{
    return layoutWidgets(*attachmentColumn_);
}

void PortfolioResultEditor::chooseProject(const QUuid& projectID)
{
    if (isNewVersion() || projectID == projectID_)
        return;
    projectID_ = projectID;
    showSource();
    refresh();
}

void PortfolioResultEditor::chooseFiles()
{
    if (chooseFilesWith_)
        addFiles(chooseFilesWith_());
}

void PortfolioResultEditor::addFiles(const QStringList& paths)
{
    // A file already referenced, also one chosen twice now or kept from the last version, is
    // listed once. How many there may be is the portfolio's rule when saving.
    for (const QString& path : paths) {
        if (std::ranges::any_of(attachments_, [&](const ResultAttachment& kept) { return kept.location == path; }))
            continue;
        attachments_.append(ResultAttachment{newID(), QString(), path});
    }
    refresh();
}

void PortfolioResultEditor::addLink()
{
    const QString link = text::trimmed(link_);
    if (!acceptsLink(link)) {
        // The link stays in the field to be corrected.
        showIssue(u"Enter an HTTP or HTTPS link without embedded credentials."_s);
        return;
    }
    if (std::ranges::none_of(attachments_, [&](const ResultAttachment& kept) { return kept.location == link; }))
        attachments_.append(ResultAttachment{newID(), QString(), link});
    link_.clear();
    linkField_->clear();
    showIssue(std::nullopt);
    refresh();
}

void PortfolioResultEditor::removeAttachment(const QUuid& id)
{
    attachments_.removeIf([&](const ResultAttachment& attachment) { return attachment.id == id; });
    refresh();
}

void PortfolioResultEditor::showSource()
{
    const auto chosen =
        std::ranges::find_if(projects_, [this](const OfficeProject& project) { return project.id == projectID_; });
    std::optional<QUuid> remote;
    std::optional<QUuid> home;
    if (chosen != projects_.end()) {
        remote = chosen->remoteOfficeID;
        home = chosen->officeID;
    }
    delete source_;
    source_ = new PortfolioSourceLabel(remote, *store_, home, false, shell_->form());
    source_->setObjectName(u"resultSource"_s);
    projectColumn_->addWidget(source_, 0, Qt::AlignLeft);
}

void PortfolioResultEditor::refresh()
{
    project_->setSelection(json::uuidText(projectID_));
    refreshAttachments();
    kit::setEnabledOr(addLink_, text::isBlank(link_) ? u"Enter the link first."_s : QString());
    kit::setEnabledOr(save_, canSave()               ? QString()
                             : text::isBlank(title_) ? u"Give the result a title first."_s
                                                     : u"Add a summary, some text or a file first."_s);
}

void PortfolioResultEditor::refreshAttachments()
{
    QList<QUuid> ids;
    for (const ResultAttachment& attachment : std::as_const(attachments_))
        ids.append(attachment.id);
    const QList<QWidget*> rows = attachmentRows_->update(ids, [this](const QUuid& id) -> QWidget* {
        return new AttachmentRow(shell_->form(), [this, id] { removeAttachment(id); });
    });
    for (qsizetype index = 0; index < rows.size(); ++index)
        static_cast<AttachmentRow*>(rows.at(index))->display(attachments_.at(index));
}

void PortfolioResultEditor::showIssue(const std::optional<QString>& issue)
{
    issue_ = issue;
    if (issue_)
        showPortfolioIssue(*issueLine_, *issue_);
    else
        issueLine_->hide();
}

void PortfolioResultEditor::commit()
{
    if (!store_ || !canSave() || saving_)
        return;
    portfolio::ResultSubmission submission;
    submission.projectID = projectID_;
    if (original_) {
        submission.id = original_->id;
        submission.expectedRevision = original_->revision;
        submission.sourceJobID = original_->sourceJobID;
    }
    // As typed: the portfolio trims and checks. No remote office: the project's own applies.
    submission.title = title_;
    submission.summary = summary_;
    submission.body = bodyText_;
    submission.attachments = attachments_;
    saving_ = true;
    whenFinished(this, portfolio::saveResult(*store_, submission, PortfolioActor::user()),
                 [](PortfolioResultEditor& editor, const PortfolioExpected<ProjectResult>& stored) {
                     editor.saving_ = false;
                     if (!stored) {
                         editor.showIssue(stored.error().message());
                         return;
                     }
                     if (editor.saved_)
                         editor.saved_(*stored);
                 });
}


} // namespace lnh
