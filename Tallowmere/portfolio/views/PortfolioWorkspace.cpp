#include "portfolio/views/PortfolioWorkspace.h"

#include "portfolio/views/PortfolioBriefSheet.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioFolderLibraryEditor.h"
#include "portfolio/views/PortfolioLabels.h"
#include "portfolio/views/PortfolioProjectDetail.h"
#include "portfolio/views/PortfolioProjectEditor.h"
#include "portfolio/views/PortfolioResultDetail.h"
#include "portfolio/views/PortfolioResultEditor.h"
#include "portfolio/views/PortfolioWorkspaceRows.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/preview/FilePreview.h"

#include <QDialog>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QHBoxLayout* row(int spacing, const QMargins& margins = {})
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The master column's surface: the rail's colour, faint, over the page.
class MasterColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::withAlpha(OfficeColors::rail(), 0.3));
    }
};

} // namespace

// The area under the source bar: the list and the detail side by side with a hairline between
// them from 760 wide, else one of them at the full width.
class PortfolioWorkspaceArea : public QWidget {
public:
    PortfolioWorkspaceArea(QWidget* parent, std::function<void()> widthCrossed)
        : QWidget(parent), widthCrossed_(std::move(widthCrossed))
    {
        master_ = new MasterColumn(this);
        master_->setObjectName(u"masterColumn"_s);
        detail_ = new QWidget(this);
        detail_->setObjectName(u"detailPane"_s);
    }

    QWidget* master() const { return master_; }
    QWidget* detail() const { return detail_; }
    bool isWide() const { return width() >= PortfolioWorkspace::twoColumnWidth; }

    // In the narrow area: the detail in place of the list.
    void setDetailAlone(bool alone)
    {
        detailAlone_ = alone;
        place();
    }

    void place()
    {
        const QRect area = rect();
        if (isWide()) {
            const int listWidth = PortfolioWorkspace::masterWidth(area.width());
            master_->setGeometry(0, 0, listWidth, area.height());
            detail_->setGeometry(listWidth + 1, 0, area.width() - listWidth - 1, area.height());
            master_->show();
            detail_->show();
        } else {
            master_->setGeometry(area);
            detail_->setGeometry(area);
            master_->setVisible(!detailAlone_);
            detail_->setVisible(detailAlone_);
        }
        update();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        const bool wasWide = event->oldSize().width() >= PortfolioWorkspace::twoColumnWidth;
        place();
        if (wasWide != isWide() && widthCrossed_)
            widthCrossed_();
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!isWide())
            return;
        QPainter painter(this);
        painter.fillRect(QRect(master_->geometry().right() + 1, 0, 1, height()), OfficeColors::line());
    }

private:
    std::function<void()> widthCrossed_;
    QWidget* master_;
    QWidget* detail_;
    bool detailAlone_ = false;
};

int PortfolioWorkspace::masterWidth(int areaWidth)
{
    return std::min(int(std::lround(areaWidth * 0.34)), 320);
}

PortfolioWorkspace::PortfolioWorkspace(OfficeStore& store, const QUuid& officeID, PortfolioWorkspaceMode mode,
                                       std::optional<QUuid> viewedRemoteOfficeID,
                                       std::function<void(const Job&)> openJob,
                                       std::function<void(const QString&)> askDirector, QWidget* parent)
    : QWidget(parent),
      model_(store, officeID, mode, std::move(viewedRemoteOfficeID), std::move(openJob), std::move(askDirector))
{
    setObjectName(mode == PortfolioWorkspaceMode::projects ? u"projectsWorkspace"_s : u"resultsWorkspace"_s);
    OfficeColors::setTextColour(this, Qt::white);
    QVBoxLayout* page = portfolioDetail::column(this, 0);
    page->addWidget(buildHeader());
    page->addWidget(buildSourceBar());
    auto* issueRow = new QWidget(this);
    QVBoxLayout* issueBox = portfolioDetail::column(issueRow, 0, QMargins(26, 0, 26, 12));
    issue_ = new PortfolioIssue(QString(), issueRow);
    issueBox->addWidget(issue_);
    issueRow->setObjectName(u"issueRow"_s);
    page->addWidget(issueRow);
    area_ = new PortfolioWorkspaceArea(this, [this] { refreshLayout(); });
    page->addWidget(area_, 1);
    buildMaster();
    buildDetail();

    connect(&store, &OfficeStore::changed, this, [this, &store](OfficeStore::Property property) {
        if (property != OfficeStore::Property::state)
            return;
        // The records show a task's title, agent and status, never its streamed text or run.
        if (!store.changesSince(shownRevision_).membership) {
            shownRevision_ = store.revision();
            return;
        }
        refresh();
    });
    refresh();
}

PortfolioWorkspace::~PortfolioWorkspace()
{
    dismissSheet();
}

QWidget* PortfolioWorkspace::masterColumn() const
{
    return area_->master();
}

QWidget* PortfolioWorkspace::detailPane() const
{
    return area_->detail();
}

bool PortfolioWorkspace::isWide() const
{
    return area_->isWide();
}

void PortfolioWorkspace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OfficeColors::desk());
}

// ---- Building -------------------------------------------------------------------------------------

QWidget* PortfolioWorkspace::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"header"_s);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(26, 26, 26, 26);
    line->setSpacing(20);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    QFont titleFont = OfficeFonts::system(28, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    title_ = kit::textLabel(u"title"_s, QString(), titleFont, Qt::white, header);
    texts->addWidget(title_);
    subtitle_ = kit::textLabel(u"subtitle"_s, QString(), OfficeFonts::system(12), OfficeColors::muted(), header, true);
    texts->addWidget(subtitle_);
    QHBoxLayout* countRow = row(13, QMargins(0, 3, 0, 0));
    const QFont countFont = OfficeFonts::system(10.5, QFont::Medium);
    for (int index = 0; index < 2; ++index) {
        QHBoxLayout* count = row(5);
        auto* symbol = new QLabel(header);
        symbol->setObjectName(u"countSymbol"_s);
        count->addWidget(symbol);
        QLabel* text = kit::textLabel(index == 0 ? u"firstCount"_s : u"secondCount"_s, QString(), countFont,
                                      OfficeColors::muted(), header);
        count->addWidget(text);
        countRow->addLayout(count);
        countSymbols_.append(symbol);
        counts_.append(text);
    }
    countRow->addStretch(1);
    texts->addLayout(countRow);
    line->addLayout(texts, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    create_ = new OfficePrimaryButton(QString(), header);
    create_->setObjectName(u"createRecord"_s);
    create_->setSymbol(u"plus"_s);
    create_->setAutoDefault(false);
    buttons->addWidget(create_, 0, Qt::AlignRight);
    plan_ = new OfficeQuietButton(QString(), true, header);
    plan_->setObjectName(u"planWithDirector"_s);
    plan_->setAutoDefault(false);
    buttons->addWidget(plan_, 0, Qt::AlignRight);
    buttons->addStretch(1);
    line->addLayout(buttons);

    connect(create_, &QAbstractButton::clicked, this, [this] { act([](PortfolioWorkspaceModel& m) { m.create(); }); });
    connect(plan_, &QAbstractButton::clicked, this,
            [this] { act([](PortfolioWorkspaceModel& m) { m.planWithDirector(); }); });
    return header;
}

QWidget* PortfolioWorkspace::buildSourceBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(u"sourceBar"_s);
    QVBoxLayout* rows = portfolioDetail::column(bar, 12, QMargins(26, 0, 26, 20));

    QHBoxLayout* scopeRow = row(16);
    scope_ = new OfficeSegmentedControl(u"Project location"_s, bar);
    scope_->setObjectName(u"portfolioSourceScope"_s);
    scope_->setMaximumWidth(440);
    scopeRow->addWidget(scope_, 1);
    scopeRow->addStretch(0);
    folders_ = new OfficeQuietButton(u"Local folders"_s, true, bar);
    folders_->setObjectName(u"localFolders"_s);
    folders_->setSymbol(u"folder.badge.gearshape"_s);
    folders_->setAutoDefault(false);
    scopeRow->addWidget(folders_);
    rows->addLayout(scopeRow);

    officeRow_ = new QWidget(bar);
    officeRow_->setObjectName(u"officeRow"_s);
    auto* officeLine = new QHBoxLayout(officeRow_);
    officeLine->setContentsMargins(0, 0, 0, 0);
    officeLine->setSpacing(12);
    office_ = new OfficeSelect(QString(), true, officeRow_);
    office_->setObjectName(u"remoteOffice"_s);
    office_->setPlaceholder(u"Choose an option"_s);
    office_->setMaximumWidth(390);
    officeLine->addWidget(office_, 1);
    officeLine->addStretch(0);
    rows->addWidget(officeRow_);
    hint_ = kit::textLabel(u"sourceHint"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), bar, true);
    rows->addWidget(hint_);

    connect(scope_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        const auto scope = PortfolioSourceScope(value.toInt());
        // The segment already chosen keeps the list as it is.
        if (scope != model_.state().sourceScope)
            act([scope](PortfolioWorkspaceModel& m) { m.chooseSourceScope(scope); });
    });
    connect(office_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const std::optional<QUuid> officeID = value.isValid() ? std::optional(value.value<QUuid>()) : std::nullopt;
        act([officeID](PortfolioWorkspaceModel& m) { m.chooseRemoteOffice(officeID); });
    });
    connect(folders_, &QAbstractButton::clicked, this,
            [this] { act([](PortfolioWorkspaceModel& m) { m.setSheet(PortfolioSheet::folders()); }); });
    return bar;
}

QWidget* PortfolioWorkspace::buildMaster()
{
    QWidget* master = area_->master();
    QVBoxLayout* stack = portfolioDetail::column(master, 15, QMargins(20, 4, 20, 0));

    search_ = new QLineEdit(master);
    search_->setObjectName(u"portfolioSearch"_s);
    search_->addAction(QIcon(OfficeIcons::pixmap(u"magnifyingglass"_s, OfficeColors::muted(), 13, devicePixelRatioF())),
                       QLineEdit::LeadingPosition);
    stack->addWidget(new OfficeFieldSurface(search_, master));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != model_.state().query)
            act([text](PortfolioWorkspaceModel& m) { m.setQuery(text); });
    });

    QHBoxLayout* filters = row(8);
    status_ = new OfficeSelect(u"Status filter"_s, true, master);
    status_->setObjectName(u"statusFilter"_s);
    status_->setPlaceholder(u"Choose an option"_s);
    filters->addWidget(status_, 1);
    archiveSwitch_ = new OfficeQuietButton(QString(), true, master);
    archiveSwitch_->setObjectName(u"archiveSwitch"_s);
    archiveSwitch_->setAutoDefault(false);
    archiveSwitch_->setLabelPadding(2, 0);
    filters->addWidget(archiveSwitch_);
    stack->addLayout(filters);
    connect(status_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const QString status = value.toString();
        act([status](PortfolioWorkspaceModel& m) { m.setStatusFilter(status); });
    });
    connect(archiveSwitch_, &QAbstractButton::clicked, this,
            [this] { act([](PortfolioWorkspaceModel& m) { m.toggleArchived(); }); });

    QHBoxLayout* scopeLine = row(8);
    const QFont scopeFont = OfficeFonts::system(10.5, QFont::Medium);
    scopeLabel_ = kit::textLabel(u"scopeLabel"_s, QString(), scopeFont, OfficeColors::muted(), master, true);
    scopeLine->addWidget(scopeLabel_, 1);
    listCount_ = kit::textLabel(u"listCount"_s, QString(), scopeFont, OfficeColors::muted(), master);
    scopeLine->addWidget(listCount_, 0, Qt::AlignTop);
    stack->addLayout(scopeLine);

    // The message in place of an empty list stands where the list's first row would.
    emptyMessage_ = kit::textLabel(u"emptyListMessage"_s, QString(), OfficeFonts::system(12), OfficeColors::muted(),
                                   master, true);
    emptyMessage_->setAlignment(Qt::AlignHCenter);
    emptyMessage_->setContentsMargins(0, 25, 0, 25);
    stack->addWidget(emptyMessage_);
    list_ = new PortfolioWorkspaceList(model_.store(), master);
    stack->addWidget(list_, 1);
    connect(list_, &PortfolioWorkspaceList::picked, this, [this](const PortfolioListRow& row) {
        if (row.project)
            act([id = row.project->id](PortfolioWorkspaceModel& m) { m.selectProject(id); });
        else if (row.result)
            act([result = *row.result](PortfolioWorkspaceModel& m) { m.selectResult(result); });
    });
    return master;
}

QWidget* PortfolioWorkspace::buildDetail()
{
    QWidget* pane = area_->detail();
    QVBoxLayout* stack = portfolioDetail::column(pane, 0);
    backLine_ = new QWidget(pane);
    backLine_->setObjectName(u"backLine"_s);
    auto* backRow = new QHBoxLayout(backLine_);
    backRow->setContentsMargins(24, 0, 24, 12);
    back_ = new OfficeQuietButton(QString(), true, backLine_);
    back_->setObjectName(u"backToList"_s);
    back_->setSymbol(u"arrow.left"_s);
    back_->setAutoDefault(false);
    backRow->addWidget(back_);
    backRow->addStretch(1);
    stack->addWidget(backLine_);
    detailColumn_ = new QVBoxLayout;
    detailColumn_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(detailColumn_, 1);
    connect(back_, &QAbstractButton::clicked, this,
            [this] { act([](PortfolioWorkspaceModel& m) { m.clearSelection(); }); });
    return pane;
}

// ---- Showing the state ----------------------------------------------------------------------------

void PortfolioWorkspace::act(FunctionRef<void(PortfolioWorkspaceModel&)> event)
{
    event(model_);
    refresh();
}

void PortfolioWorkspace::setOfficeID(const QUuid& officeID)
{
    if (officeID == model_.officeID())
        return;
    act([officeID](PortfolioWorkspaceModel& m) { m.setOfficeID(officeID); });
}

void PortfolioWorkspace::refresh()
{
    // A control that shows the new state may report the change as the owner's own; that report
    // changes nothing and must not start another pass.
    if (refreshing_)
        return;
    refreshing_ = true;
    shownRevision_ = model_.store().revision();
    refreshHeader();
    refreshSourceBar();
    const std::optional<QString>& issue = model_.state().issue;
    issue_->parentWidget()->setVisible(issue.has_value());
    if (issue && issue_->message() != *issue)
        issue_->setMessage(*issue);
    refreshMaster();
    refreshLayout();
    refreshDetail();
    refreshing_ = false;
    presentSheet();
}

void PortfolioWorkspace::refreshHeader()
{
    setText(title_, model_.title());
    setText(subtitle_, model_.subtitle());
    const QList<PortfolioHeaderCount> counts = model_.headerCounts();
    for (qsizetype index = 0; index < counts.size() && index < counts_.size(); ++index) {
        countSymbols_.at(index)->setPixmap(
            OfficeIcons::pixmap(counts.at(index).symbol, OfficeColors::muted(), 11, devicePixelRatioF()));
        setText(counts_.at(index), counts.at(index).text);
    }
    create_->setText(model_.createTitle());
    kit::setEnabledOr(create_, model_.createRefusal());
    plan_->setText(model_.planTitle());
    kit::setEnabledOr(plan_, model_.planRefusal());
}

void PortfolioWorkspace::refreshSourceBar()
{
    const bool viewed = model_.viewedRemoteOfficeID().has_value();
    const PortfolioSourceScope scope = model_.effectiveSourceScope();
    scope_->setOptions(model_.scopeOptions());
    scope_->setSelection(int(scope));
    // The window shows one remote office here: its records are the only source.
    const QString fixed = viewed ? u"This page shows the work of the remote office open in the window."_s : QString();
    kit::setEnabledOr(scope_, fixed);
    folders_->setVisible(scope == PortfolioSourceScope::local && model_.mode() == PortfolioWorkspaceMode::projects);
    const bool remote = scope != PortfolioSourceScope::local;
    officeRow_->setVisible(remote);
    hint_->setVisible(remote);
    if (!remote)
        return;
    office_->setTitle(model_.officeSelectTitle());
    office_->setOptions(model_.officeOptions());
    const std::optional<QUuid> shown = model_.shownRemoteOffice();
    office_->setSelection(shown ? QVariant::fromValue(*shown) : QVariant());
    kit::setEnabledOr(office_, fixed);
    setText(hint_, model_.sourceHint());
}

void PortfolioWorkspace::refreshMaster()
{
    const PortfolioWorkspaceState& state = model_.state();
    search_->setPlaceholderText(model_.searchPlaceholder());
    search_->setAccessibleName(model_.searchPlaceholder());
    if (search_->text() != state.query)
        search_->setText(state.query);
    status_->setOptions(model_.filterOptions());
    status_->setSelection(state.statusFilter);

    const QString help = state.archived ? u"Show current items"_s : u"Show archived items"_s;
    archiveSwitch_->setSymbol(state.archived ? u"archivebox.fill"_s : u"archivebox"_s);
    archiveSwitch_->setForeground(state.archived ? OfficeColors::mint() : OfficeColors::muted());
    archiveSwitch_->setToolTip(help);
    archiveSwitch_->setAccessibleName(help);

    setText(scopeLabel_, model_.scopeLabel());
    setText(listCount_, QString::number(model_.listedCount()));
    refreshList();
}

void PortfolioWorkspace::refreshList()
{
    const bool projectsMode = model_.mode() == PortfolioWorkspaceMode::projects;
    const PortfolioWorkspaceState& state = model_.state();

    // The list as entries: headings of groups, then rows.
    QList<PortfolioListRow> entries;
    // Rows name few offices: each origin's text is looked up once (a null remote id: none).
    QHash<std::pair<QUuid, QUuid>, QString> originTexts;
    const auto originText = [&](const std::optional<QUuid>& remote, const QUuid& home) {
        const std::pair<QUuid, QUuid> origin{remote.value_or(QUuid()), home};
        auto known = originTexts.constFind(origin);
        if (known == originTexts.constEnd())
            known = originTexts.insert(origin, PortfolioRowOrigin::shownText(model_.store(), remote, home));
        return *known;
    };
    const auto addProject = [&](const OfficeProject& project) {
        PortfolioListRow entry;
        entry.key = u"project-"_s + idText(project.id);
        entry.project = project;
        entry.originText = originText(project.remoteOfficeID, project.officeID);
        entries.append(entry);
    };
    const auto addResult = [&](const ProjectResult& result) {
        PortfolioListRow entry;
        entry.key = u"result-"_s + idText(result.id);
        entry.result = result;
        entry.projectName = model_.projectName(result);
        entry.origin = model_.resultOrigin(result);
        entry.homeOfficeID = model_.officeID();
        entry.originText = originText(entry.origin, entry.homeOfficeID);
        entries.append(entry);
    };
    qsizetype listed = 0;
    if (model_.showsRemoteGroups()) {
        for (const PortfolioRemoteGroup& group : model_.remoteGroups()) {
            PortfolioListRow heading;
            heading.key = u"group-"_s + idText(group.officeID);
            heading.heading = group.title;
            entries.append(heading);
            for (const OfficeProject& project : group.projects)
                addProject(project);
            for (const ProjectResult& result : group.results)
                addResult(result);
            listed += group.projects.size() + group.results.size();
        }
    } else if (projectsMode) {
        for (const OfficeProject& project : model_.visibleProjects())
            addProject(project);
        listed = entries.size();
    } else {
        for (const ProjectResult& result : model_.visibleResults())
            addResult(result);
        listed = entries.size();
    }

    QSet<QString> selected;
    if (state.selectedProjectID)
        selected.insert(u"project-"_s + idText(*state.selectedProjectID));
    if (state.selectedResultID)
        selected.insert(u"result-"_s + idText(*state.selectedResultID));
    PortfolioListModel* rows = list_->rows();
    rows->setRows(std::move(entries));
    rows->setSelected(selected);
    emptyMessage_->setVisible(listed == 0);
    if (listed == 0)
        setText(emptyMessage_, model_.emptyListMessage());
}

void PortfolioWorkspace::refreshLayout()
{
    const bool compact = !area_->isWide();
    const bool selection = model_.hasSelection();
    area_->setDetailAlone(compact && selection);
    backLine_->setVisible(compact && selection);
    back_->setText(model_.backTitle());
}

template <class Content>
Content* PortfolioWorkspace::detailContent(const QString& key, const std::function<Content*()>& make)
{
    if (detail_ && detailKey_ == key)
        return static_cast<Content*>(detail_.data());
    if (detail_) {
        // Later, not now: the pane may be answering one of its own buttons.
        detailColumn_->removeWidget(detail_);
        detail_->hide();
        detail_->deleteLater();
    }
    Content* content = make();
    detailColumn_->addWidget(content);
    detail_ = content;
    detailKey_ = key;
    return content;
}

void PortfolioWorkspace::refreshDetail()
{
    const std::optional<ProjectResult> result = model_.selectedResult();
    // A result wins over its project in the projects mode too; the results mode shows no project.
    const std::optional<OfficeProject> project =
        model_.mode() == PortfolioWorkspaceMode::projects ? model_.selectedProject() : std::nullopt;
    QPointer<PortfolioWorkspace> self = this;
    // The details' actions act on the record selected when they run, which is the one shown.
    const auto openJob = [self](const Job& job) {
        if (self)
            self->model_.openJob(job);
    };
    if (result) {
        auto* shown = detailContent<PortfolioResultDetail>(u"result-"_s + idText(result->id), [&] {
            PortfolioResultDetailActions actions;
            actions.openJob = openJob;
            actions.edit = [self] {
                if (self)
                    self->act([](PortfolioWorkspaceModel& m) {
                        if (const std::optional<ProjectResult> selected = m.selectedResult())
                            m.setSheet(PortfolioSheet::result(selected->projectID, *selected));
                    });
            };
            actions.revise = [self] {
                if (self)
                    self->act([](PortfolioWorkspaceModel& m) {
                        if (const std::optional<ProjectResult> selected = m.selectedResult())
                            m.setSheet(PortfolioSheet::revision(*selected));
                    });
            };
            actions.preview = [self](const ResultAttachment& attachment) {
                if (self)
                    self->act([&](PortfolioWorkspaceModel& m) { m.setSheet(PortfolioSheet::preview(attachment)); });
            };
            // Only a result opened from its project's detail leads back to it.
            if (model_.mode() == PortfolioWorkspaceMode::projects)
                actions.back = [self] {
                    if (self)
                        self->act([](PortfolioWorkspaceModel& m) { m.backToProject(); });
                };
            return new PortfolioResultDetail(model_.store(), std::move(actions), this);
        });
        shown->setResult(*result, model_.directorName(u"director"_s));
        return;
    }
    if (project) {
        auto* shown = detailContent<PortfolioProjectDetail>(u"project-"_s + idText(project->id), [&] {
            PortfolioProjectDetailActions actions;
            actions.openJob = openJob;
            actions.openSheet = [self](PortfolioSheet sheet) {
                if (self)
                    self->act([&](PortfolioWorkspaceModel& m) { m.setSheet(sheet); });
            };
            actions.selectResult = [self](const QUuid& resultID) {
                if (self)
                    self->act([&](PortfolioWorkspaceModel& m) { m.showResult(resultID); });
            };
            actions.setIssue = [self](std::optional<QString> issue) {
                if (self)
                    self->act([&](PortfolioWorkspaceModel& m) { m.setIssue(issue); });
            };
            return new PortfolioProjectDetail(model_.store(), std::move(actions), this);
        });
        shown->setProject(*project, model_.director());
        return;
    }
    const PortfolioEmptyStateText text = model_.emptyState();
    const QString key = u"empty-"_s + text.symbol + text.title + text.detail + text.actionTitle;
    detailContent<PortfolioEmptyState>(key, [&] {
        auto* empty = new PortfolioEmptyState(text.symbol, text.title, text.detail, text.actionTitle, [self] {
            if (self)
                self->act([](PortfolioWorkspaceModel& m) { m.planWithDirector(); });
        });
        return empty;
    });
}

PortfolioEmptyState* PortfolioWorkspace::emptyState() const
{
    return qobject_cast<PortfolioEmptyState*>(detail_.data());
}

PortfolioProjectDetail* PortfolioWorkspace::projectDetail() const
{
    return qobject_cast<PortfolioProjectDetail*>(detail_.data());
}

PortfolioResultDetail* PortfolioWorkspace::resultDetail() const
{
    return qobject_cast<PortfolioResultDetail*>(detail_.data());
}

QList<OfficeProject> PortfolioWorkspace::projectRows() const
{
    QList<OfficeProject> projects;
    for (const PortfolioListRow& row : list_->rows()->rows())
        if (row.project)
            projects.append(*row.project);
    return projects;
}

QList<ProjectResult> PortfolioWorkspace::resultRows() const
{
    QList<ProjectResult> results;
    for (const PortfolioListRow& row : list_->rows()->rows())
        if (row.result)
            results.append(*row.result);
    return results;
}

// ---- Sheets ---------------------------------------------------------------------------------------

void PortfolioWorkspace::presentSheet()
{
    const std::optional<PortfolioSheet>& wanted = model_.state().sheet;
    const QString id = wanted ? wanted->id() : QString();
    if (id == sheetID_ && (sheet_ || !wanted))
        return;
    dismissSheet();
    if (!wanted)
        return;
    sheetID_ = id;
    QDialog* shown = makeSheet(*wanted);
    sheet_ = shown;
    // A sheet dismissed some other way (the window closes it) closes in the state too.
    connect(shown, &QDialog::finished, this, [this, shown] {
        if (sheet_ == shown)
            act([](PortfolioWorkspaceModel& m) { m.closeSheet(); });
    });
    shown->open();
}

QDialog* PortfolioWorkspace::makeSheet(const PortfolioSheet& sheet)
{
    QPointer<PortfolioWorkspace> self = this;
    const auto close = [self] {
        if (self)
            self->act([](PortfolioWorkspaceModel& m) { m.closeSheet(); });
    };
    OfficeStore& store = model_.store();
    if (const auto* project = std::get_if<PortfolioSheet::Project>(&sheet.value)) {
        const OfficeProject& draft = project->project;
        const bool isNew = store.state().project(draft.id) == nullptr;
        return new PortfolioProjectEditor(
            store, draft, isNew, draft.dueDate.has_value(), draft.dueDate.value_or(Date::now()),
            [self](const OfficeProject& saved) {
                if (self)
                    self->act([&](PortfolioWorkspaceModel& m) { m.projectSaved(saved); });
            },
            close, this);
    }
    if (const auto* result = std::get_if<PortfolioSheet::Result>(&sheet.value)) {
        const QUuid projectID = result->result ? result->result->projectID : result->projectID;
        return new PortfolioResultEditor(
            store, result->result, model_.resultEditorProjects(), projectID,
            [self](const ProjectResult& saved) {
                if (self)
                    self->act([&](PortfolioWorkspaceModel& m) { m.resultSaved(saved); });
            },
            close, this);
    }
    if (const auto* assignment = std::get_if<PortfolioSheet::Assignment>(&sheet.value)) {
        const PortfolioBriefText text = model_.assignmentBrief(assignment->project);
        return new PortfolioBriefSheet(
            text.title, text.subtitle, text.promptLabel, text.actionTitle,
            [self, project = assignment->project](const QString& prompt) {
                return sent(self, self ? self->model_.submitAssignment(project, prompt) : nothingSent());
            },
            close, this);
    }
    if (const auto* revision = std::get_if<PortfolioSheet::Revision>(&sheet.value)) {
        const PortfolioBriefText text = model_.revisionBrief(revision->result);
        return new PortfolioBriefSheet(
            text.title, text.subtitle, text.promptLabel, text.actionTitle,
            [self, result = revision->result](const QString& instruction) {
                return sent(self, self ? self->model_.submitRevision(result, instruction) : nothingSent());
            },
            close, this);
    }
    if (const auto* preview = std::get_if<PortfolioSheet::Preview>(&sheet.value))
        return new FilePreview(store, preview->attachment, close, this);
    return new PortfolioFolderLibraryEditor(model_.officeID(), store, close, this);
}

QCoro::Task<std::optional<QString>> PortfolioWorkspace::nothingSent()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PortfolioWorkspace::sent(QPointer<PortfolioWorkspace> self,
                                                            QCoro::Task<std::optional<QString>> sending)
{
    const std::optional<QString> failure = co_await std::move(sending);
    if (!self)
        co_return failure;
    if (!failure)
        self->act([](PortfolioWorkspaceModel& m) { m.briefSent(); });
    else
        self->refresh();
    co_return failure;
}

void PortfolioWorkspace::dismissSheet()
{
    sheetID_.clear();
    if (QDialog* shown = sheet_) {
        sheet_ = nullptr;
        shown->disconnect(this);
        shown->hide();
        // Later: the sheet may be the one whose button asked to close.
        shown->deleteLater();
    }
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_PortfolioWorkspace.cpp"
