#include "portfolio/views/PortfolioResultDetail.h"

#include "portfolio/Portfolio.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioDetailRules.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/kit/WrappingRow.h"
#include "viewblocks/panels/MarkdownText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using portfolioDetail::dropWidgets;

// A symbol and a text beside it, in one colour.
QWidget* symbolLine(const QString& name, const QString& symbol, const QColor& colour, qreal size, QLabel*& text,
                    bool wrap, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* parts = new QHBoxLayout(line);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(6);
    parts->addWidget(kit::symbolLabel(symbol, colour, size, line), 0, wrap ? Qt::AlignTop : Qt::AlignVCenter);
    text = kit::textLabel(name + u"Text"_s, QString(), OfficeFonts::system(size), colour, line, wrap);
    parts->addWidget(text, 1);
    return line;
}

// The icon of an attachment: its symbol in the accent on a faint tile.
class AttachmentIcon : public QWidget {
public:
    AttachmentIcon(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol)
    {
        setObjectName(u"attachmentIcon"_s);
        setFixedSize(34, 37);
    }

    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(tile, OfficeColors::withAlpha(Qt::white, 0.03));
        constexpr qreal points = 17;
        const QPointF corner = QRectF(rect()).center() - QPointF(points / 2, points / 2);
        painter.drawPixmap(corner, OfficeIcons::pixmap(symbol_, OfficeColors::mint(), points, devicePixelRatioF()));
    }

private:
    QString symbol_;
};

} // namespace

PortfolioResultDetail::PortfolioResultDetail(OfficeStore& store, PortfolioResultDetailActions actions, QWidget* parent)
    : QWidget(parent), store_(&store), actions_(std::move(actions))
{
    setObjectName(u"resultDetail"_s);
    OfficeColors::setTextColour(this, Qt::white);
    page_ = PortfolioDetailPage::fill(this, 25);
    QVBoxLayout* blocks = page_->blocks();
    blocks->addWidget(buildHeading());
    issueLine_ = new PortfolioIssue(QString(), page_->column());
    issueLine_->hide();
    blocks->addWidget(issueLine_);
    blocks->addWidget(buildVersion());
    blocks->addWidget(buildReview());
    blocks->addWidget(buildDiscussion());
    blocks->addStretch(1);

    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property != OfficeStore::Property::state || !shown_)
            return;
        // The host shows the stored result again after every change; so does the view meanwhile.
        if (const std::optional<ProjectResult> stored = portfolio::result(*store_, result_.id))
            adopt(*stored);
        refresh();
    });
}

QWidget* PortfolioResultDetail::buildHeading()
{
    auto* heading = new QWidget(page_->column());
    heading->setObjectName(u"heading"_s);
    heading_ = portfolioDetail::column(heading, 15);

    back_ = new OfficeQuietButton(u"Back to project"_s, true, heading);
    back_->setObjectName(u"backToProject"_s);
    back_->setSymbol(u"arrow.left"_s);
    back_->setAutoDefault(false);
    back_->setVisible(bool(actions_.back));
    heading_->addWidget(back_, 0, Qt::AlignLeft);
    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (actions_.back)
            actions_.back();
    });

    auto* top = new QHBoxLayout;
    tag_ = new PortfolioStatusTag(PortfolioStatusLook::of(ResultStatus::draft), heading);
    top->addWidget(tag_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    options_ = portfolioDetail::optionsMenu(heading);
    top->addWidget(options_, 0, Qt::AlignVCenter);
    heading_->addLayout(top);

    title_ = portfolioDetail::titleLabel(u"resultTitle"_s, heading);
    heading_->addWidget(title_);
    heading_->addWidget(
        symbolLine(u"projectLine"_s, u"square.stack.3d.up"_s, OfficeColors::muted(), 12, project_, false, heading));
    return heading;
}

QWidget* PortfolioResultDetail::buildVersion()
{
    versionBlock_ = new QWidget(page_->column());
    versionBlock_->setObjectName(u"version"_s);
    QVBoxLayout* blocks = portfolioDetail::column(versionBlock_, 25);

    auto* bar = new QWidget(versionBlock_);
    bar->setObjectName(u"versionBar"_s);
    QVBoxLayout* barColumn = portfolioDetail::column(bar, 10);
    auto* line = new QHBoxLayout;
    line->setSpacing(15);
    picker_ = new OfficeSelect(u"Result version"_s, true, bar);
    picker_->setObjectName(u"versionPicker"_s);
    picker_->setPlaceholder(u"Choose an option"_s);
    picker_->setFixedWidth(160);
    line->addWidget(picker_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    auto* when = new QVBoxLayout;
    when->setSpacing(4);
    author_ = kit::textLabel(u"versionAuthor"_s, QString(), OfficeFonts::system(11, QFont::Medium), Qt::white, bar);
    author_->setAlignment(Qt::AlignRight);
    when->addWidget(author_, 0, Qt::AlignRight);
    versionDate_ = kit::textLabel(u"versionDate"_s, QString(), OfficeFonts::system(10), OfficeColors::muted(), bar);
    when->addWidget(versionDate_, 0, Qt::AlignRight);
    line->addLayout(when);
    barColumn->addLayout(line);
    QLabel* note = nullptr;
    earlier_ = symbolLine(u"earlierVersion"_s, u"clock.arrow.circlepath"_s, OfficeColors::muted(), 11, note, true, bar);
    note->setText(u"You are viewing an earlier version. Review actions apply to the latest version."_s);
    barColumn->addWidget(earlier_);
    blocks->addWidget(bar);
    connect(picker_, &OfficeSelect::chosen, this, [this](const QVariant& value) { selectVersion(value.toLongLong()); });

    summary_ = portfolioDetail::selectableText(u"summary"_s, OfficeFonts::system(15, QFont::Medium),
                                               OfficeColors::withAlpha(Qt::white, 0.9), versionBlock_);
    blocks->addWidget(summary_);

    bodyCard_ = new PortfolioCard(&OfficeColors::rail, 0.55, 12, versionBlock_);
    bodyCard_->setObjectName(u"bodyCard"_s);
    QVBoxLayout* inset = portfolioDetail::column(bodyCard_, 0, QMargins(20, 20, 20, 20));
    body_ = new InlineMarkdownText(bodyCard_);
    body_->setObjectName(u"body"_s);
    body_->setFont(OfficeFonts::system(13));
    body_->setTextColour(Qt::white);
    inset->addWidget(body_);
    connect(body_, &QTextBrowser::anchorClicked, this, &PortfolioResultDetail::openBodyLink);
    blocks->addWidget(bodyCard_);

    auto* filesContent = new QWidget;
    QVBoxLayout* filesColumn = portfolioDetail::column(filesContent, 6);
    filesColumn->addWidget(kit::textLabel(
        u"filesNote"_s, u"These are references. A linked file can change independently of this saved report version."_s,
        OfficeFonts::system(10.5), OfficeColors::muted(), filesContent, true));
    files_ = new PortfolioSection(u"Files & links"_s, 0, filesContent, versionBlock_);
    files_->setObjectName(u"filesAndLinks"_s);
    blocks->addWidget(files_);

    auto* taskContent = new QWidget;
    portfolioDetail::column(taskContent, 0);
    sourceTask_ = new PortfolioSection(u"Source task"_s, std::nullopt, taskContent, versionBlock_);
    sourceTask_->setObjectName(u"sourceTask"_s);
    blocks->addWidget(sourceTask_);
    return versionBlock_;
}

QWidget* PortfolioResultDetail::buildReview()
{
    auto* content = new QWidget;
    QVBoxLayout* column = portfolioDetail::column(content, 12);
    explanation_ = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, content);
    explanation_->setObjectName(u"reviewExplanation"_s);
    column->addWidget(explanation_);

    approve_ = new OfficePrimaryButton(u"Approve"_s);
    approve_->setObjectName(u"approve"_s);
    approve_->setSymbol(u"checkmark"_s);
    requestChanges_ = new OfficeQuietButton(u"Request changes"_s, false);
    requestChanges_->setObjectName(u"requestChanges"_s);
    addVersion_ = new OfficeQuietButton(u"Add version"_s, false);
    addVersion_->setObjectName(u"addVersion"_s);
    WrappingRow* buttons = portfolioDetail::buttonRow(u"reviewButtons"_s, {approve_, requestChanges_, addVersion_}, content);
    reviewRow_ = buttons;
    column->addWidget(buttons);
    connect(approve_, &QAbstractButton::clicked, this, &PortfolioResultDetail::approve);
    connect(requestChanges_, &QAbstractButton::clicked, this, [this] {
        if (actions_.revise)
            actions_.revise();
    });
    connect(addVersion_, &QAbstractButton::clicked, this, [this] {
        if (actions_.edit)
            actions_.edit();
    });

    auto* section = new PortfolioSection(u"Review"_s, std::nullopt, content, page_->column());
    section->setObjectName(u"review"_s);
    return section;
}

QWidget* PortfolioResultDetail::buildDiscussion()
{
    auto* content = new QWidget;
    QVBoxLayout* column = portfolioDetail::column(content, 12);
    auto* cards = new QWidget(content);
    cards_ = portfolioDetail::column(cards, 10);
    column->addWidget(cards);

    commentField_ = new MessageComposerField;
    commentField_->setObjectName(u"resultComment"_s);
    commentField_->setLineRange(3, 6);
    commentField_->setPlaceholder(u"Leave a comment\u2026"_s);
    commentField_->setAccessibleName(u"Result comment"_s);
    column->addWidget(new OfficeFieldSurface(commentField_, content));
    connect(commentField_, &QPlainTextEdit::textChanged, this, &PortfolioResultDetail::refreshCommentButton);

    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    hint_ = new SpacedLabel(OfficeFonts::system(10.5), OfficeColors::muted(), 0, content);
    hint_->setObjectName(u"commentHint"_s);
    line->addWidget(hint_, 1, Qt::AlignVCenter);
    line->addSpacing(12);
    addComment_ = new OfficeQuietButton(u"Add comment"_s, true, content);
    addComment_->setObjectName(u"addComment"_s);
    addComment_->setAutoDefault(false);
    line->addWidget(addComment_, 0, Qt::AlignVCenter);
    column->addLayout(line);
    connect(addComment_, &QAbstractButton::clicked, this, &PortfolioResultDetail::addComment);

    discussion_ = new PortfolioSection(u"Discussion"_s, 0, content, page_->column());
    discussion_->setObjectName(u"discussion"_s);
    return discussion_;
}

void PortfolioResultDetail::setResult(const ProjectResult& result, const QString& directorName)
{
    directorName_ = directorName;
    adopt(result);
    refresh();
}

void PortfolioResultDetail::adopt(const ProjectResult& result)
{
    if (!shown_ || result.id != result_.id) {
        selectedVersion_.reset();
        issue_.reset();
        commentField_->clear();
    } else if (result.versions.size() != result_.versions.size()) {
        // A version added or removed shows the latest again.
        selectedVersion_.reset();
    }
    shown_ = true;
    result_ = result;
}

void PortfolioResultDetail::selectVersion(qint64 number)
{
    selectedVersion_ = number;
    refresh();
}

void PortfolioResultDetail::refresh()
{
    if (!store_ || !shown_)
        return;
    const ProjectResult& result = result_;
    const std::optional<OfficeProject> project = portfolio::project(*store_, result.projectID);
    const OfficeProject* owner = project ? &*project : nullptr;
    const ResultVersion* version = portfolioDetail::shownVersion(result, selectedVersion_);
    const bool latest = portfolioDetail::showsLatest(result, selectedVersion_);
    const portfolioDetail::ResultActions open = portfolioDetail::resultActions(result, owner, latest);

    const PortfolioStatusLook look = portfolioDetail::resultTag(result, owner);
    tag_->setLook(look.title, look.colour);
    options_->setActions({
        OfficeMenuAction{u"Add a version"_s, u"square.stack"_s, open.addVersion,
                         [this] {
                             if (actions_.edit)
                                 actions_.edit();
                         }},
        OfficeMenuAction{result.archived ? u"Restore result"_s : u"Archive result"_s, u"archivebox"_s, true,
                         [this] { archiveOrRestore(); }},
    });
    title_->setText(result.title);
    project_->setText(owner ? owner->name : u"Project unavailable"_s);
    refreshSource(version, owner);

    issueLine_->setMessage(issue_.value_or(QString()));
    issueLine_->setVisible(issue_.has_value());

    versionBlock_->setVisible(version != nullptr);
    if (version)
        refreshVersion(version);
    earlier_->setVisible(!latest);

    explanation_->setText(portfolioDetail::reviewExplanation(result, owner));
    // Why the review's actions are off, where the line above them does not say so already.
    const QString closed = owner && owner->archived ? u"Restore the project in Projects first."_s
        : !owner                                    ? u"The result's project is unavailable."_s
        : result.archived                           ? u"Restore the result first."_s
                                                    : QString();
    const QString earlier = latest ? QString() : u"Show the latest version to review it."_s;
    kit::setEnabledOr(approve_, open.approve                         ? QString()
                                : !closed.isEmpty()                  ? closed
                                : !earlier.isEmpty()                 ? earlier
                                                                     : u"This result is approved already."_s);
    kit::setEnabledOr(requestChanges_, open.requestChanges ? QString() : !closed.isEmpty() ? closed : earlier);
    kit::setEnabledOr(addVersion_, open.addVersion ? QString() : closed);

    discussion_->setCount(int(result.comments.size()));
    refreshComments();
    kit::setEnabledOr(commentField_, open.comment ? QString() : closed);
    hint_->setText(portfolioDetail::commentHint(directorName_));
    refreshCommentButton();
}

void PortfolioResultDetail::refreshSource(const ResultVersion* version, const OfficeProject* project)
{
    const std::optional<QUuid> remote = portfolioDetail::sourceOffice(version, project);
    const std::optional<QUuid> home = project ? std::optional(project->officeID) : std::nullopt;
    if (source_ && remote == sourceRemote_ && home == sourceHome_)
        return;
    auto* label = new PortfolioSourceLabel(remote, *store_, home, false, heading_->parentWidget());
    sourceRemote_ = remote;
    sourceHome_ = home;
    if (source_) {
        heading_->replaceWidget(source_, label);
        source_->hide();
        source_->deleteLater();
    } else {
        heading_->addWidget(label, 0, Qt::AlignLeft);
    }
    source_ = label;
}

void PortfolioResultDetail::refreshVersion(const ResultVersion* version)
{
    picker_->setOptions(portfolioDetail::versionOptions(result_));
    picker_->setSelection(QVariant::fromValue(version->number));
    author_->setText(portfolioDetail::versionAuthor(*store_, result_, *version));
    versionDate_->setText(portfolioDetail::dateAndTime(version->createdAt));

    summary_->setVisible(!version->summary.isEmpty());
    portfolioDetail::showText(summary_, version->summary, 5);

    bodyCard_->setVisible(!version->body.isEmpty());
    if (version->body != bodyShown_) {
        bodyShown_ = version->body;
        body_->setSpans(portfolioDetail::bodySpans(version->body), 5);
    }

    refreshAttachments(version);
    refreshSourceTask(version);
}

void PortfolioResultDetail::refreshAttachments(const ResultVersion* version)
{
    files_->setVisible(!version->attachments.isEmpty());
    files_->setCount(int(version->attachments.size()));
    if (version->attachments == attachmentsShown_ && attachmentRows_.size() == version->attachments.size())
        return;
    attachmentsShown_ = version->attachments;
    dropWidgets(attachmentRows_);
    QWidget* content = files_->content();
    auto* column = static_cast<QVBoxLayout*>(content->layout());
    for (const ResultAttachment& attachment : version->attachments) {
        const bool web = portfolioDetail::looksLikeWebLink(attachment.location);
        auto* row = new PortfolioRowButton(content);
        row->setObjectName(u"attachmentRow"_s);
        row->setAccessibleName(attachment.label());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(12);
        line->addWidget(new AttachmentIcon(web ? u"link"_s : u"doc"_s, row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(portfolioDetail::rowText(u"attachmentLabel"_s, attachment.label(),
                                                  OfficeFonts::system(12, QFont::Medium), Qt::white, row));
        auto* location = new ElidedLabel(OfficeFonts::system(10.5), OfficeColors::muted(), row);
        location->setObjectName(u"attachmentLocation"_s);
        location->setElideMode(Qt::ElideMiddle);
        location->setText(attachment.location);
        texts->addWidget(location);
        line->addLayout(texts, 1);
        line->addSpacing(10);
        line->addWidget(kit::textLabel(u"attachmentAction"_s, web ? u"Open link"_s : u"Preview"_s,
                                       OfficeFonts::system(10.5, QFont::Medium), OfficeColors::muted(), row),
                        0, Qt::AlignVCenter);
        line->addWidget(kit::symbolLabel(web ? u"arrow.up.right"_s : u"eye"_s, OfficeColors::muted(), 11, row), 0,
                        Qt::AlignVCenter);
        row->finishLabel();
        connect(row, &QAbstractButton::clicked, this, [this, attachment] { pressAttachment(attachment); });
        // Above the note, which stays last.
        column->insertWidget(column->count() - 1, row);
        attachmentRows_.append(row);
    }
}

void PortfolioResultDetail::refreshSourceTask(const ResultVersion* version)
{
    const Job* task = portfolioDetail::sourceTask(*store_, result_, *version);
    sourceTask_->setVisible(task != nullptr);
    QStringList shown;
    if (task)
        shown = {task->id.toString(), task->title, portfolioDetail::taskLine(*store_, *task),
                 QString::fromLatin1(rawValue(task->status))};
    if (shown == sourceTaskShown_)
        return;
    sourceTaskShown_ = shown;
    if (sourceTaskRow_) {
        QList<PortfolioRowButton*> old{sourceTaskRow_};
        dropWidgets(old);
        sourceTaskRow_ = nullptr;
    }
    if (!task)
        return;
    sourceTaskRow_ = portfolioDetail::taskRow(*store_, *task, OfficeColors::mint(), QMargins(12, 12, 12, 12),
                                              u"arrow.up.right"_s, sourceTask_->content());
    sourceTaskRow_->setObjectName(u"sourceTaskRow"_s);
    connect(sourceTaskRow_, &QAbstractButton::clicked, this, [this, id = task->id] {
        const Job* current = store_ ? store_->job(id) : nullptr;
        if (current && actions_.openJob)
            actions_.openJob(*current);
    });
    sourceTask_->content()->layout()->addWidget(sourceTaskRow_);
}

void PortfolioResultDetail::refreshComments()
{
    QList<QStringList> shown;
    for (const ResultComment& comment : result_.comments)
        shown.append({portfolioDetail::authorName(*store_, comment.authorAgentID),
                      portfolioDetail::dateAndTime(comment.createdAt), comment.text});
    if (shown == cardsShown_)
        return;
    cardsShown_ = shown;
    dropWidgets(cardWidgets_);
    QWidget* owner = cards_->parentWidget();
    for (const QStringList& comment : shown) {
        auto* card = new PortfolioCard(&OfficeColors::rail, 0.6, 9, owner);
        card->setObjectName(u"commentCard"_s);
        QVBoxLayout* column = portfolioDetail::column(card, 8, QMargins(14, 14, 14, 14));
        auto* top = new QHBoxLayout;
        top->addWidget(kit::textLabel(u"commentAuthor"_s, comment[0], OfficeFonts::system(11, QFont::DemiBold),
                                      Qt::white, card));
        top->addStretch(1);
        top->addWidget(kit::textLabel(u"commentDate"_s, comment[1], OfficeFonts::system(10), OfficeColors::muted(), card));
        column->addLayout(top);
        InlineMarkdownText* text = portfolioDetail::selectableText(u"commentText"_s, OfficeFonts::system(12), Qt::white, card);
        portfolioDetail::showText(text, comment[2], 4);
        column->addWidget(text);
        cards_->addWidget(card);
        cardWidgets_.append(card);
    }
}

void PortfolioResultDetail::refreshCommentButton()
{
    if (!store_ || !shown_)
        return;
    const std::optional<OfficeProject> project = portfolio::project(*store_, result_.projectID);
    const bool closed = portfolioDetail::closedForChanges(result_, project ? &*project : nullptr);
    kit::setEnabledOr(addComment_,
                      portfolioDetail::canComment(result_, project ? &*project : nullptr, commentField_->toPlainText())
                          ? QString()
                          : closed ? commentField_->toolTip()
                                   : u"Write the comment first."_s);
}

void PortfolioResultDetail::settle(std::optional<QString> issue)
{
    issue_ = std::move(issue);
    refresh();
}

void PortfolioResultDetail::settleWhenWritten(QCoro::Task<std::optional<QString>> change)
{
    whenFinished(this, std::move(change), [](PortfolioResultDetail& detail, std::optional<QString> issue) {
        detail.settle(std::move(issue));
    });
}

void PortfolioResultDetail::approve()
{
    if (store_ && shown_)
        settleWhenWritten(portfolioDetail::approve(*store_, result_));
}

void PortfolioResultDetail::addComment()
{
    if (!store_ || !shown_)
        return;
    const QString comment = commentField_->toPlainText();
    whenFinished(this, portfolioDetail::addComment(*store_, result_, comment),
                 [comment](PortfolioResultDetail& detail, std::optional<QString> issue) {
                     // A comment typed meanwhile stays.
                     if (!issue && detail.commentField_->toPlainText() == comment)
                         detail.commentField_->clear();
                     detail.settle(std::move(issue));
                 });
}

void PortfolioResultDetail::archiveOrRestore()
{
    if (store_ && shown_)
        settleWhenWritten(portfolioDetail::toggleResultArchive(*store_, result_));
}

void PortfolioResultDetail::pressAttachment(const ResultAttachment& attachment)
{
    if (const std::optional<QUrl> link = portfolioDetail::attachmentLink(attachment))
        openInBrowser(*link, this);
    else if (actions_.preview)
        actions_.preview(attachment);
}

void PortfolioResultDetail::openBodyLink(const QUrl& url)
{
    // The body is an agent's text: only a plain web address opens; any other is dropped.
    if (portfolioDetail::opensInBrowser(url))
        openInBrowser(url, this);
}

QString PortfolioResultDetail::title() const
{
    return title_->text();
}

QString PortfolioResultDetail::projectText() const
{
    return project_->text();
}

QString PortfolioResultDetail::authorText() const
{
    return author_->text();
}

QString PortfolioResultDetail::versionDateText() const
{
    return versionDate_->text();
}

QString PortfolioResultDetail::summaryText() const
{
    return summary_->toPlainText();
}

QString PortfolioResultDetail::reviewText() const
{
    return explanation_->text();
}

bool PortfolioResultDetail::reviewButtonsStacked() const
{
    return static_cast<WrappingRow*>(reviewRow_)->stacked();
}

QList<QStringList> PortfolioResultDetail::commentCards() const
{
    return cardsShown_;
}

QString PortfolioResultDetail::commentHint() const
{
    return hint_->text();
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_PortfolioResultDetail.cpp"
