#include "knowledge/views/KnowledgeCenterView.h"

#include "knowledge/KnowledgeBase.h"
#include "knowledge/views/KnowledgeEditor.h"
#include "knowledge/views/KnowledgeParts.h"
#include "knowledge/views/KnowledgeRecordList.h"
#include "model/JsonStream.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/kit/WrappingRow.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/preview/FilePreview.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString changedBeforeAction = u"This record changed. Reload it before continuing."_s;

QFont tracked(qreal size, QFont::Weight weight, qreal tracking)
{
    QFont font = OfficeFonts::system(size, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QHBoxLayout* row(int spacing)
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return line;
}

QVBoxLayout* column(QWidget* owner, int inset, int spacing)
{
    auto* stack = new QVBoxLayout(owner);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(spacing);
    return stack;
}

OfficeQuietButton* compactButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new OfficeQuietButton(text, true, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// A symbol and a text after it, 5 apart, in one colour; the text's label is handed back.
QWidget* symbolLine(const QString& name, const QString& symbol, const QColor& colour, qreal size, QLabel*& text,
                    QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    QHBoxLayout* parts = row(5);
    line->setLayout(parts);
    parts->addWidget(kit::symbolLabel(symbol, colour, size, line));
    text = kit::textLabel(name + u"Text"_s, QString(), OfficeFonts::system(size), colour, line);
    parts->addWidget(text);
    parts->addStretch(1);
    return line;
}

QString dateAndTime(const Date& date)
{
    return kit::abbreviatedDate(date) + u" at "_s + kit::timeOfDay(QLocale(), date);
}

} // namespace

KnowledgeCenterView::KnowledgeCenterView(const Office& office, OfficeStore& store, QWidget* parent,
                                         Placement placement)
    : QWidget(parent), office_(office), store_(&store), placement_(placement)
{
    setObjectName(u"knowledgeCenter"_s);
    OfficeColors::setTextColour(this, Qt::white);
    auto* stack = column(this, 26, 20);
    stack->addWidget(buildHeader());
    stack->addWidget(buildFilters());
    stack->addWidget(buildIssue());
    // On a page of its own the list and the record take the height the page has.
    stack->addWidget(buildMain(), placement_ == Placement::ownPage ? 1 : 0);
    stack->addWidget(buildRules());

    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property != OfficeStore::Property::state || !store_)
            return;
        // Knowledge reads no task's streamed text or run.
        if (!store_->changesSince(shownRevision_).membership) {
            shownRevision_ = store_->revision();
            return;
        }
        refresh();
    });
    loadRules();
    refresh();
}

KnowledgeCenterView::~KnowledgeCenterView()
{
    // The sheets belong to the window; they go with the view that opened them.
    delete editor_.data();
    delete removal_.data();
    delete preview_.data();
}

QWidget* KnowledgeCenterView::section(const SectionMaking& making)
{
    return new KnowledgeCenterView(making.context.current(), making.context.store(), making.holder,
                                   Placement::scrollingPage);
}

QWidget* KnowledgeCenterView::remoteOffice(SettingsPageContext& context, QWidget* parent)
{
    const Office current = context.current();
    auto* card = new SettingCard(u"Memory belongs to this OpenClaw office"_s,
                                 u"Ask its office lead to inspect or update shared knowledge. Remote memory stays on its own "
                                 u"computer."_s,
                                 parent);
    card->setObjectName(u"remoteMemory"_s);
    auto* row = new QWidget(card);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(OfficeIcons::pixmap(u"network"_s, OfficeColors::muted(), 12, row->devicePixelRatioF()));
    line->addWidget(symbol);
    QString lead = current.name;
    if (current.openClaw && current.openClaw->leadName && !current.openClaw->leadName->isEmpty())
        lead = *current.openClaw->leadName;
    auto* name = new QLabel(lead, row);
    name->setObjectName(u"leadName"_s);
    name->setFont(OfficeFonts::system(12));
    name->setTextFormat(Qt::PlainText);
    line->addWidget(name);
    line->addStretch(1);
    card->setContent(row);
    return card;
}

QWidget* KnowledgeCenterView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(kit::textLabel(u"title"_s, u"Knowledge"_s, tracked(28, QFont::DemiBold, -0.7), Qt::white, header));
    titles->addWidget(kit::textLabel(u"subtitle"_s, u"Decisions, facts and project handoffs, with their sources intact."_s,
                                     OfficeFonts::system(12), OfficeColors::muted(), header, true));
    line->addLayout(titles, 1);
    line->addStretch(0);
    addButton_ = new OfficePrimaryButton(u"Add knowledge"_s, header);
    addButton_->setObjectName(u"addKnowledge"_s);
    addButton_->setSymbol(u"plus"_s);
    addButton_->setAutoDefault(false);
    line->addWidget(addButton_, 0, Qt::AlignTop);
    connect(addButton_, &QAbstractButton::clicked, this, &KnowledgeCenterView::addKnowledge);
    return header;
}

QWidget* KnowledgeCenterView::buildFilters()
{
    // The search and the filters side by side; in a column too narrow for the search's whole
    // placeholder beside them, the filters go under the search.
    auto* filterRow = new WrappingRow(this);
    filterRow->setObjectName(u"knowledgeFilters"_s);
    filterRow->row()->setSpacing(10);
    auto* filters = new QWidget(filterRow);
    QHBoxLayout* line = row(10);
    filters->setLayout(line);

    search_ = new QLineEdit(filterRow);
    search_->setObjectName(u"knowledgeSearch"_s);
    search_->setPlaceholderText(u"Search titles, content and sources"_s);
    search_->setAccessibleName(u"Search knowledge"_s);
    search_->addAction(QIcon(OfficeIcons::pixmap(u"magnifyingglass"_s, OfficeColors::muted(), 13, devicePixelRatioF())),
                       QLineEdit::LeadingPosition);
    // Never narrower than its placeholder, beside its symbol.
    const int symbolRoom = search_->style()->pixelMetric(QStyle::PM_LineEditIconSize, nullptr, search_) + 6
        + search_->style()->pixelMetric(QStyle::PM_LineEditIconMargin, nullptr, search_);
    auto* searchSurface = new OfficeFieldSurface(search_, filterRow);
    search_->setMinimumWidth(search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + symbolRoom + 2 * 2 + 2);
    filterRow->row()->addWidget(searchSurface, 1);
    filterRow->row()->addWidget(filters);
    connect(search_, &QLineEdit::textChanged, this, &KnowledgeCenterView::setQuery);

    projectSelect_ = new OfficeSelect(u"Project"_s, false, filters);
    projectSelect_->setObjectName(u"projectFilter"_s);
    projectSelect_->setPlaceholder(u"Choose an option"_s);
    projectSelect_->setFixedWidth(190);
    line->addWidget(projectSelect_);
    connect(projectSelect_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { setProjectFilter(value.toString()); });

    originSelect_ = new OfficeSelect(u"Origin"_s, false, filters);
    originSelect_->setObjectName(u"originFilter"_s);
    originSelect_->setPlaceholder(u"Choose an option"_s);
    originSelect_->setFixedWidth(150);
    originSelect_->setOptions({{u"all"_s, u"All origins"_s}, {u"local"_s, u"Local computer"_s}, {u"remote"_s, u"OpenClaw"_s}});
    originSelect_->setSelection(filters_.origin);
    line->addWidget(originSelect_);
    connect(originSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) { setOriginFilter(value.toString()); });

    archivedBox_ = new QCheckBox(u"Archived"_s, filters);
    archivedBox_->setObjectName(u"showArchived"_s);
    archivedBox_->setFont(OfficeFonts::system(11));
    line->addWidget(archivedBox_);
    line->addStretch(1);
    connect(archivedBox_, &QCheckBox::toggled, this, &KnowledgeCenterView::setShowArchived);
    return filterRow;
}

QWidget* KnowledgeCenterView::buildIssue()
{
    issueRow_ = new QWidget(this);
    issueRow_->setObjectName(u"issueRow"_s);
    QHBoxLayout* line = row(6);
    issueRow_->setLayout(line);
    line->addWidget(kit::symbolLabel(u"exclamationmark.circle"_s, OfficeColors::orange(), 12, issueRow_), 0, Qt::AlignTop);
    issueText_ = kit::textLabel(u"issue"_s, QString(), OfficeFonts::system(12), OfficeColors::orange(), issueRow_, true);
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(issueText_, 1);
    issueRow_->hide();
    return issueRow_;
}

QWidget* KnowledgeCenterView::buildMain()
{
    // The list and the detail side by side on the panel colour, rounded.
    auto* main = new KnowledgeSurface(&OfficeColors::panel, 12, false, this);
    main->setObjectName(u"knowledgeMain"_s);
    main->setMinimumHeight(380);
    auto* line = new QHBoxLayout(main);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);

    listStack_ = new QStackedWidget(main);
    listStack_->setFixedWidth(285);
    model_ = new KnowledgeRecordModel(this);
    auto* listHolder = new QWidget(listStack_);
    column(listHolder, 8, 0);
    list_ = new KnowledgeRecordList(model_, listHolder);
    listHolder->layout()->addWidget(list_);
    connect(list_, &KnowledgeRecordList::picked, this, [this](const QUuid& id) { select(id); });

    empty_ = new QWidget(listStack_);
    empty_->setObjectName(u"knowledgeEmpty"_s);
    QVBoxLayout* emptyColumn = column(empty_, 8 + 24, 10);
    emptyColumn->addWidget(kit::symbolLabel(u"text.book.closed"_s, OfficeColors::mint(), 27, empty_), 0, Qt::AlignLeft);
    emptyTitle_ = kit::textLabel(u"emptyTitle"_s, QString(), OfficeFonts::system(16, QFont::DemiBold), Qt::white, empty_, true);
    emptyColumn->addWidget(emptyTitle_);
    emptyText_ = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, empty_);
    emptyText_->setObjectName(u"emptyText"_s);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);

    listStack_->addWidget(listHolder);
    listStack_->addWidget(empty_);
    line->addWidget(listStack_);

    auto* rule = new Divider(main);
    rule->setMinimumHeight(0);
    rule->setMaximumHeight(QWIDGETSIZE_MAX);
    rule->setFixedWidth(1);
    line->addWidget(rule);

    detailStack_ = new QStackedWidget;
    placeholder_ = new QWidget(detailStack_);
    placeholder_->setObjectName(u"detailPlaceholder"_s);
    placeholder_->setMinimumHeight(280);
    QVBoxLayout* hint = column(placeholder_, 0, 12);
    hint->addStretch(1);
    hint->addWidget(kit::symbolLabel(u"doc.text.magnifyingglass"_s, OfficeColors::muted(), 30, placeholder_), 0, Qt::AlignHCenter);
    QLabel* hintText = kit::textLabel(u"placeholderText"_s, u"Select a record to read its context and source."_s,
                                      OfficeFonts::system(13), OfficeColors::muted(), placeholder_, true);
    hintText->setAlignment(Qt::AlignCenter);
    hint->addWidget(hintText);
    hint->addStretch(1);
    detailStack_->addWidget(placeholder_);
    detailStack_->addWidget(buildDetail());
    if (placement_ == Placement::scrollingPage) {
        // The page scrolls: the record is as tall as its text, the list as its rows up to a limit.
        list_->setFitsRows(listLimit);
        line->addWidget(detailStack_, 1);
        return main;
    }
    // The detail scrolls; the placeholder fills the pane's height.
    const kit::RowsScroll detailScroll = kit::rowsScroll(u"detailScroll"_s, 0, main);
    detailScroll.rows->insertWidget(0, detailStack_, 1);
    detailScroll.rows->setStretch(1, 0);
    line->addWidget(detailScroll.area, 1);
    return main;
}

QWidget* KnowledgeCenterView::buildDetail()
{
    detailPane_ = new QWidget(detailStack_);
    detailPane_->setObjectName(u"detailPane"_s);
    QVBoxLayout* stack = column(detailPane_, 25, 18);

    QHBoxLayout* header = row(8);
    detailKind_ = new KnowledgeKindTag(11, detailPane_);
    header->addWidget(detailKind_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    editButton_ = compactButton(u"Edit"_s, u"editRecord"_s, detailPane_);
    archiveButton_ = compactButton(u"Archive"_s, u"archiveRecord"_s, detailPane_);
    removeButton_ = compactButton(u"Remove"_s, u"removeRecord"_s, detailPane_);
    for (QWidget* button : {editButton_, archiveButton_, removeButton_})
        header->addWidget(button, 0, Qt::AlignVCenter);
    connect(editButton_, &QAbstractButton::clicked, this, &KnowledgeCenterView::editRecord);
    connect(archiveButton_, &QAbstractButton::clicked, this, &KnowledgeCenterView::toggleArchived);
    connect(removeButton_, &QAbstractButton::clicked, this, &KnowledgeCenterView::askRemoval);
    stack->addLayout(header);

    detailTitle_ = kit::textLabel(u"detailTitle"_s, QString(), tracked(23, QFont::DemiBold, -0.4), Qt::white, detailPane_, true);
    detailTitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(detailTitle_);

    QHBoxLayout* meta = row(14);
    QHBoxLayout* origin = row(5);
    originSymbol_ = kit::symbolLabel(u"originSymbol"_s, detailPane_);
    originText_ = kit::textLabel(u"detailSource"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), detailPane_);
    origin->addWidget(originSymbol_);
    origin->addWidget(originText_);
    meta->addLayout(origin);
    privateLabel_ = symbolLine(u"private"_s, u"person"_s, OfficeColors::muted(), 11, privateText_, detailPane_);
    meta->addWidget(privateLabel_);
    meta->addStretch(1);
    stack->addLayout(meta);

    body_ = new JobMarkdownView(detailPane_);
    body_->setObjectName(u"detailBody"_s);
    body_->setPreview([this](const ResultAttachment& attachment) { openPreview(attachment); });
    stack->addWidget(body_);

    stack->addWidget(new Divider(detailPane_));

    auto* review = new QVBoxLayout;
    review->setSpacing(7);
    review->addWidget(kit::textLabel(u"sourceHeading"_s, u"SOURCE & REVIEW"_s, tracked(9, QFont::DemiBold, 1),
                                     OfficeColors::muted(), detailPane_));
    sourceText_ = kit::textLabel(u"sourceText"_s, QString(), OfficeFonts::system(12), QColor(), detailPane_, true);
    sourceText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    review->addWidget(sourceText_);
    updatedText_ = kit::textLabel(u"updatedText"_s, QString(), OfficeFonts::system(10), OfficeColors::muted(), detailPane_);
    review->addWidget(updatedText_);

    unreviewed_ = new QWidget(detailPane_);
    unreviewed_->setObjectName(u"unreviewed"_s);
    QVBoxLayout* unreviewedColumn = column(unreviewed_, 0, 7);
    unreviewedColumn->addWidget(kit::textLabel(u"unreviewedText"_s,
                                               u"Saved evidence is not a fresh verification of the project."_s,
                                               OfficeFonts::system(11), OfficeColors::muted(), unreviewed_, true));
    reviewButton_ = compactButton(u"Mark reviewed"_s, u"markReviewed"_s, unreviewed_);
    unreviewedColumn->addWidget(reviewButton_, 0, Qt::AlignLeft);
    connect(reviewButton_, &QAbstractButton::clicked, this, &KnowledgeCenterView::markReviewed);
    review->addWidget(unreviewed_);

    reviewed_ = symbolLine(u"reviewed"_s, u"checkmark.seal"_s, OfficeColors::mint(), 11, reviewedText_, detailPane_);
    review->addWidget(reviewed_);
    stack->addLayout(review);
    stack->addStretch(1);
    return detailPane_;
}

QWidget* KnowledgeCenterView::buildRules()
{
    auto* group = new QWidget(this);
    group->setObjectName(u"sharedRules"_s);
    QVBoxLayout* stack = column(group, 0, 10);
    const QFont titleFont = OfficeFonts::system(12, QFont::Medium);
    const qreal room = std::ceil(QFontMetricsF(titleFont).height() * 0.8);
    rulesToggle_ = new DisclosureToggle(u"Shared office rules"_s, DisclosureToggle::Title::plain, {room, room * 0.8, 6, 4}, group);
    rulesToggle_->setObjectName(u"rulesToggle"_s);
    rulesToggle_->setFont(titleFont);
    rulesToggle_->setCursor(Qt::PointingHandCursor);
    rulesToggle_->setAccessibleName(u"Shared office rules"_s);
    stack->addWidget(rulesToggle_);

    rulesContent_ = new QWidget(group);
    rulesContent_->setObjectName(u"rulesContent"_s);
    QVBoxLayout* content = column(rulesContent_, 0, 10);
    content->addWidget(kit::textLabel(u"rulesHelp"_s,
                                      u"Standing instructions for every agent. Use knowledge records above for dated facts "
                                      u"and project decisions."_s,
                                      OfficeFonts::system(11), OfficeColors::muted(), rulesContent_, true));
    auto* area = new KnowledgeTextArea(12, 10, 8, rulesContent_);
    area->setObjectName(u"rulesArea"_s);
    area->setFixedHeight(90);
    rulesField_ = area->editor();
    rulesField_->setObjectName(u"rulesField"_s);
    rulesField_->setAccessibleName(u"Shared office rules"_s);
    content->addWidget(area);
    QHBoxLayout* counterRow = row(8);
    rulesCounter_ = kit::textLabel(u"rulesCounter"_s, QString(), OfficeFonts::system(10), OfficeColors::muted(), rulesContent_);
    counterRow->addWidget(rulesCounter_, 0, Qt::AlignVCenter);
    counterRow->addStretch(1);
    saveRules_ = compactButton(u"Save rules"_s, u"saveRules"_s, rulesContent_);
    counterRow->addWidget(saveRules_, 0, Qt::AlignVCenter);
    content->addLayout(counterRow);
    stack->addWidget(rulesContent_);
    rulesContent_->hide();

    connect(rulesToggle_, &QAbstractButton::toggled, rulesContent_, &QWidget::setVisible);
    connect(rulesField_, &QPlainTextEdit::textChanged, this, &KnowledgeCenterView::showRulesCount);
    connect(saveRules_, &QAbstractButton::clicked, this, &KnowledgeCenterView::saveRules);
    return group;
}

KnowledgeEditor* KnowledgeCenterView::editor() const
{
    return editor_;
}

QMessageBox* KnowledgeCenterView::removalQuestion() const
{
    return removal_;
}

QWidget* KnowledgeCenterView::previewSheet() const
{
    return preview_;
}

KnowledgeBase* KnowledgeCenterView::base() const
{
    return store_ ? store_->controller<KnowledgeBase>() : nullptr;
}

void KnowledgeCenterView::setOffice(const Office& office)
{
    const bool another = office.id != office_.id;
    office_ = office;
    if (!another)
        return;
    selected_.reset();
    filters_.query.clear();
    filters_.project = u"all"_s;
    {
        const QSignalBlocker quiet(search_);
        search_->clear();
    }
    loadRules();
    refresh();
}

void KnowledgeCenterView::setQuery(const QString& query)
{
    if (search_->text() != query) {
        const QSignalBlocker quiet(search_);
        search_->setText(query);
    }
    if (query == filters_.query)
        return;
    filters_.query = query;
    refresh();
}

void KnowledgeCenterView::setProjectFilter(const QString& value)
{
    filters_.project = value;
    refresh();
}

void KnowledgeCenterView::setOriginFilter(const QString& value)
{
    filters_.origin = value;
    originSelect_->setSelection(value);
    refresh();
}

void KnowledgeCenterView::setShowArchived(bool archived)
{
    if (archivedBox_->isChecked() != archived) {
        const QSignalBlocker quiet(archivedBox_);
        archivedBox_->setChecked(archived);
    }
    filters_.archived = archived;
    refresh();
}

void KnowledgeCenterView::select(const std::optional<QUuid>& id)
{
    selected_ = id;
    model_->setSelected(selected_);
    showDetail();
}

QString KnowledgeCenterView::sharedRules() const
{
    return rulesField_->toPlainText();
}

std::optional<KnowledgeRecord> KnowledgeCenterView::detail() const
{
    if (!selected_)
        return std::nullopt;
    for (const KnowledgeRecord& record : records_) {
        if (record.id == *selected_)
            return record;
    }
    return std::nullopt;
}

void KnowledgeCenterView::refresh()
{
    if (!store_)
        return;
    shownRevision_ = store_->revision();
    const OfficeState& state = store_->state();
    Inputs inputs{state.knowledge, state.projects, state.offices, office_.id, filters_};
    if (derivedFrom_ != inputs) {
        const KnowledgeBase* knowledgeBase = base();
        records_ = knowledgeBase ? knowledge::listedRecords(state, *knowledgeBase, office_.id, filters_)
                                 : QList<KnowledgeRecord>{};
        QList<KnowledgeRow> rows;
        rows.reserve(records_.size());
        for (const KnowledgeRecord& record : std::as_const(records_))
            rows.append({record.id, record.kind, record.title, knowledge::sourceTitle(state, record),
                         kit::abbreviatedDate(record.updatedAt)});
        model_->setRows(rows);
        derivedFrom_ = std::move(inputs);
    }

    QList<OfficeSelectOption> projects{{u"all"_s, u"All projects"_s}, {u"shared"_s, u"Office knowledge"_s}};
    for (const OfficeProject& project : knowledge::filterProjects(state, office_.id))
        projects.append({json::uuidText(project.id), project.name});
    projectSelect_->setOptions(projects);
    projectSelect_->setSelection(filters_.project);

    model_->setSelected(selected_);
    listStack_->setCurrentWidget(records_.isEmpty() ? empty_ : list_->parentWidget());
    emptyTitle_->setText(knowledge::emptyTitle(filters_.query));
    emptyText_->setText(knowledge::emptyText(filters_.query));
    showDetail();
}

void KnowledgeCenterView::showDetail()
{
    const std::optional<KnowledgeRecord> shown = detail();
    if (!shown || !store_) {
        detailStack_->setCurrentWidget(placeholder_);
        return;
    }
    const OfficeState& state = store_->state();
    const KnowledgeRecord& record = *shown;
    detailKind_->setKind(record.kind);
    archiveButton_->setText(record.archived ? u"Restore"_s : u"Archive"_s);
    removeButton_->setVisible(record.archived);
    detailTitle_->setText(record.title);
    originSymbol_->setPixmap(OfficeIcons::pixmap(record.remoteOfficeID ? u"network"_s : u"desktopcomputer"_s,
                                                 OfficeColors::muted(), 11, devicePixelRatioF()));
    originText_->setText(knowledge::sourceTitle(state, record));
    const Desk* owner = record.agentID ? store_->desk(*record.agentID) : nullptr;
    privateLabel_->setVisible(owner != nullptr);
    if (owner)
        privateText_->setText(owner->name + u" \u00B7 private"_s);
    body_->setText(record.body);
    sourceText_->setText(record.source.isEmpty() ? u"No source recorded"_s : record.source);
    updatedText_->setText(u"Updated "_s + dateAndTime(record.updatedAt) + u" \u00B7 Revision "_s
                          + QString::number(record.revision));
    unreviewed_->setVisible(!record.reviewedAt);
    reviewed_->setVisible(record.reviewedAt.has_value());
    if (record.reviewedAt)
        reviewedText_->setText(u"Reviewed by you "_s + kit::abbreviatedDate(*record.reviewedAt));
    detailStack_->setCurrentWidget(detailPane_);
}

void KnowledgeCenterView::showIssue()
{
    issueText_->setText(issue_.value_or(QString()));
    issueRow_->setVisible(issue_.has_value());
}

void KnowledgeCenterView::settle(const std::optional<QString>& failure)
{
    ++actions_;
    issue_ = failure;
    showIssue();
}

template <class Saving>
void KnowledgeCenterView::settleWhenSaved(Saving saving)
{
    // Only the owner's latest action speaks: one whose write ends after a later action neither
    // clears nor replaces what that one said.
    const quint64 action = ++actions_;
    whenFinished(this, std::move(saving), [action](KnowledgeCenterView& view, const auto& saved) {
        if (view.actions_ == action)
            view.settle(saved ? std::nullopt : std::optional(saved.error().message));
    });
}

void KnowledgeCenterView::addKnowledge()
{
    openEditor(knowledge::newRecord(office_.id));
}

void KnowledgeCenterView::editRecord()
{
    if (const std::optional<KnowledgeRecord> shown = detail())
        openEditor(*shown);
}

void KnowledgeCenterView::toggleArchived()
{
    const std::optional<KnowledgeRecord> shown = detail();
    KnowledgeBase* knowledgeBase = base();
    if (!shown || !knowledgeBase)
        return;
    // The stored record, not the listed one: an agent may have revised it since the list was drawn.
    std::optional<KnowledgeRecord> stored = knowledge::record(store_->state(), shown->id);
    if (!stored || stored->revision != shown->revision) {
        settle(changedBeforeAction);
        return;
    }
    stored->archived = !shown->archived;
    settleWhenSaved(knowledgeBase->saveKnowledge(*stored, PortfolioActor::user()));
}

void KnowledgeCenterView::askRemoval()
{
    const std::optional<KnowledgeRecord> shown = detail();
    if (!shown || !shown->archived || removal_)
        return;
    deleting_ = shown;
    auto* question = new QMessageBox(QMessageBox::Warning, u"Permanently remove this archived record?"_s,
                                     u"Permanently remove this archived record?"_s, QMessageBox::NoButton, this);
    question->setObjectName(u"removeQuestion"_s);
    question->addButton(u"Cancel"_s, QMessageBox::RejectRole)->setObjectName(u"cancelRemoval"_s);
    QPushButton* remove = question->addButton(u"Remove record"_s, QMessageBox::DestructiveRole);
    remove->setObjectName(u"confirmRemoval"_s);
    question->setWindowModality(Qt::WindowModal);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, remove] {
        const bool confirmed = question->clickedButton() == remove;
        removal_ = nullptr;
        if (confirmed)
            confirmRemoval();
        else
            cancelRemoval();
    });
    removal_ = question;
    question->open();
}

void KnowledgeCenterView::dismissRemoval()
{
    if (QMessageBox* question = removal_) {
        removal_ = nullptr;
        // Closed by the view, not answered by the owner.
        question->disconnect(this);
        question->close();
    }
}

void KnowledgeCenterView::confirmRemoval()
{
    dismissRemoval();
    if (!deleting_)
        return;
    const KnowledgeRecord removing = *std::exchange(deleting_, std::nullopt);
    KnowledgeBase* knowledgeBase = base();
    if (!knowledgeBase)
        return;
    settleWhenSaved(knowledgeBase->deleteKnowledge(removing.id, removing.revision));
}

void KnowledgeCenterView::cancelRemoval()
{
    dismissRemoval();
    deleting_.reset();
}

void KnowledgeCenterView::markReviewed()
{
    std::optional<KnowledgeRecord> shown = detail();
    KnowledgeBase* knowledgeBase = base();
    if (!shown || !knowledgeBase)
        return;
    // No check of its own: the knowledge base refuses a copy of a record that moved on.
    shown->reviewedAt = Date::now();
    settleWhenSaved(knowledgeBase->saveKnowledge(*shown, PortfolioActor::user()));
}

void KnowledgeCenterView::saveRules()
{
    const QString rules = sharedRules();
    if (!store_ || !knowledge::rulesFit(rules))
        return;
    store::setMemory(*store_, rules, office_.id);
}

void KnowledgeCenterView::loadRules()
{
    const Office* stored = store_ ? store_->state().office(office_.id) : nullptr;
    rulesField_->setPlainText(stored ? stored->memory.value_or(QString()) : QString());
    showRulesCount();
}

void KnowledgeCenterView::showRulesCount()
{
    const QString rules = sharedRules();
    rulesCounter_->setText(knowledge::rulesCounter(rules));
    kit::setEnabledOr(saveRules_, knowledge::rulesFit(rules) ? QString() : u"Shorten the rules to fit the limit first."_s);
}

void KnowledgeCenterView::openEditor(const KnowledgeRecord& record)
{
    if (editor_ || !store_)
        return;
    auto* sheet = new KnowledgeEditor(
        record, office_, *store_,
        [this](const KnowledgeRecord& saved) {
            select(saved.id);
            closeEditor();
        },
        [this] { closeEditor(); }, window());
    editor_ = sheet;
    sheet->open();
}

void KnowledgeCenterView::closeEditor()
{
    if (KnowledgeEditor* sheet = editor_) {
        editor_ = nullptr;
        sheet->hide();
        // The sheet may be the one whose button asked to close.
        sheet->deleteLater();
    }
}

void KnowledgeCenterView::openPreview(const ResultAttachment& attachment)
{
    if (preview_ || !store_)
        return;
    preview_ = FilePreview::present(*store_, attachment, this);
}

void KnowledgeCenterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every appearance starts from the stored rules; edits not saved are dropped.
    if (!event->spontaneous())
        loadRules();
}

void KnowledgeCenterView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::desk());
}

} // namespace lnh
