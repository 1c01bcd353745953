#include "portfolio/views/PortfolioWorkspaceRows.h"

#include "portfolio/views/PortfolioLabels.h"
#include "portfolio/views/PortfolioWorkspaceModel.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <type_traits>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal rowRadius = 9;
// Rows let a little of the column's surface show through.
constexpr qreal rowOpacity = 0.7;

QHBoxLayout* line(int spacing)
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

QVBoxLayout* rowColumn(QWidget* row, int spacing)
{
    // A button keeps its natural size; a row narrows with its list and grows as its texts wrap.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(spacing);
    return column;
}

SpacedLabel* titleLabel(const QString& name, QWidget* parent)
{
    auto* title = new SpacedLabel(OfficeFonts::system(13, QFont::DemiBold), Qt::white, 0, parent);
    title->setObjectName(name);
    title->setMaximumLines(2);
    return title;
}

SpacedLabel* goalLabel(QWidget* parent)
{
    auto* goal = new SpacedLabel(OfficeFonts::system(11.5), OfficeColors::muted(), 3, parent);
    goal->setMaximumLines(2);
    return goal;
}

// The height `shown` would take with `text` at its present width, measured on `measure`, a label
// made like it, so that `shown` keeps its text and its row's layout stays valid.
int wrappedHeight(SpacedLabel& measure, const SpacedLabel& shown, const QString& text)
{
    if (measure.font() != shown.font())
        measure.setFont(shown.font());
    measure.setText(text);
    return measure.heightForWidth(shown.width());
}

QString goalText(const OfficeProject& project)
{
    return project.goal.isEmpty() ? u"Add a goal to give the team direction."_s : project.goal;
}

// Whether the text changed.
bool showText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return false;
    label->setText(text);
    return true;
}

bool showText(SpacedLabel* label, const QString& text)
{
    if (label->text() == text)
        return false;
    label->setText(text);
    return true;
}

} // namespace

// ---- Origin ---------------------------------------------------------------------------------------

PortfolioRowOrigin::PortfolioRowOrigin(OfficeStore& store, QVBoxLayout* column, int index)
    : store_(&store), column_(column), index_(index)
{
}

void PortfolioRowOrigin::show(const std::optional<QUuid>& remoteOfficeID, const std::optional<QUuid>& homeOfficeID,
                              QWidget* row)
{
    if (label_ && remoteOfficeID == remoteOfficeID_ && homeOfficeID == homeOfficeID_)
        return;
    if (!store_)
        return;
    delete label_;
    remoteOfficeID_ = remoteOfficeID;
    homeOfficeID_ = homeOfficeID;
    label_ = new PortfolioSourceLabel(remoteOfficeID, *store_, homeOfficeID, true, row);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : label_->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    column_->insertWidget(index_, label_);
}

QString PortfolioRowOrigin::shownText(const std::optional<QUuid>& remoteOfficeID,
                                      const std::optional<QUuid>& homeOfficeID) const
{
    return store_ ? shownText(*store_, remoteOfficeID, homeOfficeID) : QString();
}

QString PortfolioRowOrigin::shownText(const OfficeStore& store, const std::optional<QUuid>& remoteOfficeID,
                                      const std::optional<QUuid>& homeOfficeID)
{
    // The symbol differs between the two kinds; the same name may stand for either.
    return remoteOfficeID ? u"remote "_s + PortfolioSourceLabel::sourceTitle(*remoteOfficeID, store)
                          : u"local "_s + PortfolioSourceLabel::localTitle(homeOfficeID, store);
}

// ---- Project row ----------------------------------------------------------------------------------

PortfolioProjectRow::PortfolioProjectRow(OfficeStore& store, QWidget* parent)
    : CardRowButton(rowRadius, parent, rowOpacity), origin_(store, rowColumn(this, 10), 2)
{
    setObjectName(u"projectRow"_s);
    auto* column = static_cast<QVBoxLayout*>(layout());

    QHBoxLayout* top = line(10);
    name_ = titleLabel(u"projectName"_s, this);
    top->addWidget(name_, 1, Qt::AlignTop);
    // The dot stands 5 below the top, beside the name's first line.
    dot_ = new QLabel(this);
    dot_->setObjectName(u"statusDot"_s);
    dot_->setFixedSize(6, 11);
    top->addWidget(dot_, 0, Qt::AlignTop);
    column->addLayout(top);

    goal_ = goalLabel(this);
    goal_->setObjectName(u"projectGoal"_s);
    column->addWidget(goal_);

    QHBoxLayout* meta = line(6);
    const QFont metaFont = OfficeFonts::system(10);
    status_ = kit::textLabel(u"projectStatus"_s, QString(), metaFont, OfficeColors::muted(), this);
    meta->addWidget(status_);
    priority_ = kit::textLabel(u"projectPriority"_s, QString(), metaFont, OfficeColors::mint(), this);
    meta->addWidget(priority_);
    meta->addStretch(1);
    date_ = kit::textLabel(u"projectDate"_s, QString(), metaFont, OfficeColors::muted(), this);
    meta->addWidget(date_);
    column->addLayout(meta);
    finishLabel();
    nameMeasure_.reset(titleLabel(QString(), nullptr));
    goalMeasure_.reset(goalLabel(nullptr));
}

PortfolioProjectRow::~PortfolioProjectRow() = default;

QString PortfolioProjectRow::heightKey(const OfficeProject& project)
{
    // The name and the goal wrap; the dot, the origin's symbol and the line below keep one height.
    const bool high = project.priority == ProjectPriority::high || project.priority == ProjectPriority::urgent;
    return QString::number(wrappedHeight(*nameMeasure_, *name_, project.name)) + u' ' +
           QString::number(wrappedHeight(*goalMeasure_, *goal_, goalText(project))) + u' ' +
           QString::number(int(project.status)) + (high ? u" high "_s : u" "_s) +
           origin_.shownText(project.remoteOfficeID, project.officeID);
}

void PortfolioProjectRow::setProject(const OfficeProject& project)
{
    project_ = project;
    // The list keeps the height it once asked a row for until the row says it changed; a text
    // that wraps onto another line changes it.
    bool resized = showText(name_, project.name);
    resized |= showText(goal_, goalText(project));
    origin_.show(project.remoteOfficeID, project.officeID, this);
    const QString status = PortfolioStatusLook::of(project.status).title;
    showText(status_, status);
    const bool high = project.priority == ProjectPriority::high || project.priority == ProjectPriority::urgent;
    const QString priority = PortfolioWorkspaceModel::priorityName(project.priority);
    showText(priority_, high ? u"\u00B7 "_s + priority : QString());
    priority_->setVisible(high);
    showText(date_, kit::abbreviatedDate(project.updatedAt));
    setAccessibleName(accessibleText(project));
    if (dotStatus_ != project.status)
        paintDot();
    if (resized)
        updateGeometry();
}

QString PortfolioProjectRow::accessibleText(const OfficeProject& project)
{
    return project.name + u", "_s + PortfolioStatusLook::of(project.status).title + u", "_s +
           PortfolioWorkspaceModel::priorityName(project.priority) + u" priority"_s;
}

void PortfolioProjectRow::changeEvent(QEvent* event)
{
    CardRowButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paintDot();
}

void PortfolioProjectRow::paintDot()
{
    const qreal ratio = devicePixelRatioF();
    QPixmap dot(QSize(6, 11) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PortfolioStatusLook::of(project_.status).colour);
    painter.drawEllipse(QRectF(0, 5, 6, 6));
    painter.end();
    dot_->setPixmap(dot);
    dotStatus_ = project_.status;
}

QString PortfolioProjectRow::name() const
{
    return name_->text();
}

QString PortfolioProjectRow::goal() const
{
    return goal_->text();
}

QString PortfolioProjectRow::statusText() const
{
    return status_->text();
}

QString PortfolioProjectRow::priorityText() const
{
    return priority_->isVisibleTo(this) ? priority_->text() : QString();
}

QString PortfolioProjectRow::dateText() const
{
    return date_->text();
}

// ---- Result row -----------------------------------------------------------------------------------

PortfolioResultRow::PortfolioResultRow(OfficeStore& store, QWidget* parent)
    : CardRowButton(rowRadius, parent, rowOpacity), origin_(store, rowColumn(this, 9), 2)
{
    setObjectName(u"resultRow"_s);
    auto* column = static_cast<QVBoxLayout*>(layout());

    QHBoxLayout* top = line(8);
    QLabel* symbol = kit::symbolLabel(u"doc.text"_s, OfficeColors::mint(), 13, this);
    symbol->setContentsMargins(0, 2, 0, 0);
    top->addWidget(symbol, 0, Qt::AlignTop);
    title_ = titleLabel(u"resultTitle"_s, this);
    top->addWidget(title_, 1, Qt::AlignTop);
    column->addLayout(top);

    project_ = new ElidedLabel(OfficeFonts::system(11), OfficeColors::muted(), this);
    project_->setObjectName(u"resultProject"_s);
    project_->setTextFormat(Qt::PlainText);
    column->addWidget(project_);

    QHBoxLayout* status = line(6);
    tag_ = new PortfolioStatusTag(PortfolioStatusLook::of(ResultStatus::draft), this);
    status->addWidget(tag_);
    status->addStretch(1);
    version_ = kit::textLabel(u"resultVersion"_s, QString(),
                              OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10),
                              OfficeColors::muted(), this);
    status->addWidget(version_);
    column->addLayout(status);
    finishLabel();
    titleMeasure_.reset(titleLabel(QString(), nullptr));
}

PortfolioResultRow::~PortfolioResultRow() = default;

QString PortfolioResultRow::heightKey(const ProjectResult& result, const QString& projectName,
                                      const std::optional<QUuid>& origin, const QUuid& homeOfficeID)
{
    // The title wraps beside its symbol; the project's line is one line, or empty.
    return QString::number(wrappedHeight(*titleMeasure_, *title_, result.title)) + u' ' +
           QString::number(int(result.status)) + (projectName.isEmpty() ? u" none "_s : u" named "_s) +
           origin_.shownText(origin, homeOfficeID);
}

void PortfolioResultRow::setResult(const ProjectResult& result, const QString& projectName,
                                   const std::optional<QUuid>& origin, const QUuid& homeOfficeID)
{
    result_ = result;
    if (showText(title_, result.title))
        updateGeometry(); // see setProject
    showText(project_, projectName);
    origin_.show(origin, homeOfficeID, this);
    const PortfolioStatusLook look = PortfolioStatusLook::of(result.status);
    if (tag_->title() != look.title || tag_->colour() != look.colour)
        tag_->setLook(look.title, look.colour);
    const ResultVersion* latest = result.latestVersion();
    showText(version_, u"v"_s + QString::number(latest ? latest->number : 1));
    setAccessibleName(accessibleText(result));
}

QString PortfolioResultRow::accessibleText(const ProjectResult& result)
{
    return result.title + u", "_s + PortfolioStatusLook::of(result.status).title;
}

QString PortfolioResultRow::title() const
{
    return title_->text();
}

QString PortfolioResultRow::projectName() const
{
    return project_->text();
}

QString PortfolioResultRow::versionText() const
{
    return version_->text();
}

// ---- Group heading --------------------------------------------------------------------------------

PortfolioGroupHeading::PortfolioGroupHeading(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"groupHeading"_s);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(9, 14, 9, 4);
    title_ = kit::textLabel(u"groupTitle"_s, QString(), OfficeFonts::system(10.5, QFont::DemiBold),
                            OfficeColors::muted(), this, true);
    box->addWidget(title_);
}

void PortfolioGroupHeading::setTitle(const QString& title)
{
    showText(title_, title);
}

QString PortfolioGroupHeading::title() const
{
    return title_->text();
}

// ---- Model ----------------------------------------------------------------------------------------

void PortfolioListModel::setRows(QList<PortfolioListRow> rows)
{
    bool sameKeys = rows.size() == rows_.size();
    for (qsizetype index = 0; sameKeys && index < rows.size(); ++index)
        sameKeys = rows.at(index).key == rows_.at(index).key;
    if (!sameKeys) {
        // A row that shows the same keeps its measured height.
        QHash<QString, qsizetype> before;
        for (qsizetype index = 0; index < rows_.size(); ++index)
            before.insert(rows_.at(index).key, index);
        QList<Measure> measures(rows.size());
        for (qsizetype index = 0; index < rows.size(); ++index) {
            const qsizetype old = before.value(rows.at(index).key, -1);
            if (old >= 0 && rows_.at(old) == rows.at(index))
                measures[index] = measures_.at(old);
        }
        beginResetModel();
        rows_ = std::move(rows);
        measures_ = std::move(measures);
        endResetModel();
        return;
    }
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (rows.at(index) == rows_.at(index))
            continue;
        rows_[index] = std::move(rows[index]);
        measures_[index] = {};
        Q_EMIT dataChanged(this->index(int(index)), this->index(int(index)));
    }
}

void PortfolioListModel::setSelected(const QSet<QString>& keys)
{
    if (keys == selected_)
        return;
    const QSet<QString> before = std::exchange(selected_, keys);
    for (qsizetype index = 0; index < rows_.size(); ++index) {
        const QString& key = rows_.at(index).key;
        if (before.contains(key) != selected_.contains(key))
            Q_EMIT dataChanged(this->index(int(index)), this->index(int(index)), {selectedRole});
    }
}

int PortfolioListModel::measured(int row, int width) const
{
    const Measure& measure = measures_.at(row);
    return measure.width == width ? measure.height : -1;
}

void PortfolioListModel::setMeasured(int row, int width, int height) const
{
    measures_[row] = {width, height};
}

int PortfolioListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PortfolioListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const PortfolioListRow& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.heading ? *row.heading : row.project ? row.project->name : row.result->title;
    case Qt::AccessibleTextRole:
        return row.heading ? *row.heading
               : row.project ? PortfolioProjectRow::accessibleText(*row.project)
                             : PortfolioResultRow::accessibleText(*row.result);
    case keyRole:
        return row.key;
    case selectedRole:
        return selected_.contains(row.key);
    default:
        return {};
    }
}

Qt::ItemFlags PortfolioListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rows_.size() || rows_.at(index.row()).heading)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- Delegate -------------------------------------------------------------------------------------

namespace {

// Lays the row out anew at its size: its widgets are never shown, so no change of theirs does.
void layOut(QWidget* row)
{
    QLayout* layout = row->layout();
    layout->invalidate();
    layout->activate();
}

// Gives the row `width`, laid out, keeping its height until it is measured.
void widen(QWidget* row, int width)
{
    if (row->width() == width && row->layout()->geometry().width() == width)
        return;
    row->resize(width, std::max(row->height(), 1));
    layOut(row);
}

} // namespace

PortfolioRowDelegate::PortfolioRowDelegate(OfficeStore& store, QObject* parent)
    : QStyledItemDelegate(parent), store_(&store)
{
}

PortfolioRowDelegate::~PortfolioRowDelegate() = default;

template <class Row>
Row* PortfolioRowDelegate::stamp(std::unique_ptr<Row>& made, const QWidget* view) const
{
    if (!made) {
        if constexpr (std::is_same_v<Row, PortfolioGroupHeading>)
            made = std::make_unique<Row>();
        else
            made = std::make_unique<Row>(*store_);
        made->setAttribute(Qt::WA_DontShowOnScreen);
        // Its size is the entry's, whatever its layout would ask of a window.
        made->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    }
    // It paints with the colours and font that the list's rows would inherit.
    if (const QWidget* source = view && view->parentWidget() ? view->parentWidget() : view) {
        if (made->palette() != source->palette())
            made->setPalette(source->palette());
        if (made->font() != source->font()) {
            made->setFont(source->font());
            heights_.clear();
        }
    }
    return made.get();
}

QWidget* PortfolioRowDelegate::rowWidget(const PortfolioListModel& model, int row, int width, const QWidget* view) const
{
    const PortfolioListRow& entry = model.row(row);
    QWidget* shown = nullptr;
    if (entry.heading) {
        PortfolioGroupHeading* heading = stamp(heading_, view);
        heading->setTitle(*entry.heading);
        shown = heading;
    } else if (entry.project) {
        PortfolioProjectRow* projectRow = stamp(projectRow_, view);
        projectRow->setProject(*entry.project);
        projectRow->setSelected(model.isSelected(row));
        shown = projectRow;
    } else {
        PortfolioResultRow* resultRow = stamp(resultRow_, view);
        resultRow->setResult(*entry.result, entry.projectName, entry.origin, entry.homeOfficeID);
        resultRow->setSelected(model.isSelected(row));
        shown = resultRow;
    }
    if (shown->width() != width)
        shown->resize(width, std::max(shown->height(), 1));
    layOut(shown);
    int height = model.measured(row, width);
    if (height < 0) {
        height = shown->hasHeightForWidth() ? shown->heightForWidth(width) : shown->sizeHint().height();
        model.setMeasured(row, width, height);
    }
    if (shown->height() != height) {
        shown->resize(width, height);
        layOut(shown);
    }
    return shown;
}

QString PortfolioRowDelegate::heightKey(const PortfolioListRow& entry, int width, const QWidget* view) const
{
    if (entry.project) {
        PortfolioProjectRow* projectRow = stamp(projectRow_, view);
        widen(projectRow, width);
        return u"project "_s + QString::number(width) + u' ' + projectRow->heightKey(*entry.project);
    }
    if (entry.result) {
        PortfolioResultRow* resultRow = stamp(resultRow_, view);
        widen(resultRow, width);
        return u"result "_s + QString::number(width) + u' ' +
               resultRow->heightKey(*entry.result, entry.projectName, entry.origin, entry.homeOfficeID);
    }
    return {};
}

int PortfolioRowDelegate::rowHeight(const PortfolioListModel& model, int row, int width, const QWidget* view) const
{
    const int known = model.measured(row, width);
    if (known >= 0)
        return known;
    const QString key = heightKey(model.row(row), width, view);
    if (const auto alike = heights_.constFind(key); !key.isEmpty() && alike != heights_.constEnd()) {
        model.setMeasured(row, width, *alike);
        return *alike;
    }
    const int height = rowWidget(model, row, width, view)->height();
    if (!key.isEmpty())
        heights_.insert(key, height);
    return height;
}

void PortfolioRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const PortfolioListModel*>(index.model());
    if (!model || !store_)
        return;
    QWidget* shown = rowWidget(*model, index.row(), option.rect.width(), option.widget);
    if (auto* button = qobject_cast<CardRowButton*>(shown)) {
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        if (button->hovered() != hovered) {
            if (hovered) {
                QEnterEvent enter{QPointF(), QPointF(), QPointF()};
                QApplication::sendEvent(button, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(button, &leave);
            }
        }
        const auto* list = qobject_cast<const PortfolioWorkspaceList*>(option.widget);
        button->setDown(list && list->pressedRow() == index.row());
    }
    painter->save();
    // Placed by the painter's transform, not render()'s offset: an offset alone loses where the
    // list stands when the list itself is being rendered into a picture.
    painter->translate(option.rect.topLeft());
    shown->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

QSize PortfolioRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const PortfolioListModel*>(index.model());
    // As wide as the list: the texts wrap at the list's width.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    if (!model || !store_)
        return QSize(width, 0);
    const int gap = index.row() == model->rowCount() - 1 ? endGap : rowGap;
    int height = model->measured(index.row(), width);
    if (height < 0)
        height = index.row() >= estimateFrom_ ? estimate_ : rowHeight(*model, index.row(), width, option.widget);
    return QSize(width, height + gap);
}

// ---- List -----------------------------------------------------------------------------------------

PortfolioWorkspaceList::PortfolioWorkspaceList(OfficeStore& store, QWidget* parent)
    : QListView(parent), model_(new PortfolioListModel(this)), delegate_(new PortfolioRowDelegate(store, this))
{
    setObjectName(u"portfolioList"_s);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The wheel moves the list as far as it moved the column of row widgets.
    verticalScrollBar()->setSingleStep(20);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(this, &QAbstractItemView::clicked, this, &PortfolioWorkspaceList::pick);
    // The rows' colours follow the theme, as each row widget repainted itself for it.
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, viewport(), qOverload<>(&QWidget::update));
    // A list that starts afresh stays where the owner scrolled it, on the entry it was on.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        keptScroll_ = verticalScrollBar()->value();
        keptCurrent_ = currentIndex().data(PortfolioListModel::keyRole).toString();
    });
    // While the list is measured after a fresh start, the owner may scroll it: the layout that
    // places the last entries keeps the owner's place, not the one before the start.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this](int value) {
        if (keepScroll_ && measuring_.isActive() && !layingOut_)
            keptScroll_ = value;
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        keepScroll_ = true;
        // Rows the list had keep their measured heights, so laying them out again costs little. A
        // list not on screen is laid out as it shows, once, at the width it shows at.
        if (isVisible())
            doItemsLayout();
        for (int row = 0; !keptCurrent_.isEmpty() && row < model_->rowCount(); ++row)
            if (model_->row(row).key == keptCurrent_)
                selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
        pressed_ = -1;
    });
}

void PortfolioWorkspaceList::doItemsLayout()
{
    // The entries from the top down to two screens below where the list shows are measured; if
    // many more are left, they are estimated for now and measured after the first paint. Entries
    // measured before, even before a fresh start of the model, keep their heights.
    const int width = viewport()->width();
    const int rows = model_->rowCount();
    const int bottom = (keepScroll_ ? keptScroll_ : verticalScrollBar()->value()) + 2 * viewport()->height();
    int top = 0;
    int row = 0;
    for (; row < rows && top < bottom; ++row)
        top += delegate_->rowHeight(*model_, row, width, this) + PortfolioRowDelegate::rowGap;
    int left = 0;
    for (int rest = row; rest < rows; ++rest)
        left += model_->measured(rest, width) < 0;
    const bool estimated = left > measuredAtOnce;
    if (estimated) {
        delegate_->estimateFrom(row, row > 0 ? top / row - PortfolioRowDelegate::rowGap : 0);
    } else {
        for (int rest = row; left > 0 && rest < rows; ++rest)
            delegate_->rowHeight(*model_, rest, width, this);
    }
    const bool layingOut = std::exchange(layingOut_, true);
    QListView::doItemsLayout();
    delegate_->estimateFrom(std::numeric_limits<int>::max(), 0);
    if (estimated)
        measuring_.start(0, this);
    else
        measuring_.stop();
    if (keepScroll_)
        verticalScrollBar()->setValue(keptScroll_);
    layingOut_ = layingOut;
    if (!estimated)
        keepScroll_ = false;
}

void PortfolioWorkspaceList::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != measuring_.timerId()) {
        QListView::timerEvent(event);
        return;
    }
    // A few entries a pass, so that the list answers the owner meanwhile; the last pass lays the
    // list out by the measured heights.
    const int width = viewport()->width();
    int measured = 0;
    for (int row = 0; row < model_->rowCount() && measured < measuredAtOnce; ++row) {
        if (model_->measured(row, width) < 0) {
            delegate_->rowHeight(*model_, row, width, this);
            ++measured;
        }
    }
    if (measured < measuredAtOnce) {
        measuring_.stop();
        doItemsLayout();
    }
}

QWidget* PortfolioWorkspaceList::rowWidget(int row) const
{
    if (row < 0 || row >= model_->rowCount())
        return nullptr;
    return delegate_->rowWidget(*model_, row, viewport()->width(), this);
}

PortfolioProjectRow* PortfolioWorkspaceList::projectRow(int row) const
{
    return row >= 0 && row < model_->rowCount() && model_->row(row).project
               ? static_cast<PortfolioProjectRow*>(rowWidget(row))
               : nullptr;
}

PortfolioResultRow* PortfolioWorkspaceList::resultRow(int row) const
{
    return row >= 0 && row < model_->rowCount() && model_->row(row).result
               ? static_cast<PortfolioResultRow*>(rowWidget(row))
               : nullptr;
}

PortfolioGroupHeading* PortfolioWorkspaceList::headingRow(int row) const
{
    return row >= 0 && row < model_->rowCount() && model_->row(row).heading
               ? static_cast<PortfolioGroupHeading*>(rowWidget(row))
               : nullptr;
}

QRect PortfolioWorkspaceList::rowRect(int row) const
{
    if (row < 0 || row >= model_->rowCount())
        return {};
    const QRect rect = visualRect(model_->index(row));
    return QRect(rect.topLeft(), QSize(rect.width(), delegate_->rowHeight(*model_, row, viewport()->width(), this)));
}

void PortfolioWorkspaceList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A changed record may take another number of lines; a mark keeps every height.
    if (roles != QList<int>{PortfolioListModel::selectedRole})
        scheduleDelayedItemsLayout();
}

void PortfolioWorkspaceList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Heights follow the width: the texts wrap anew.
    scheduleDelayedItemsLayout();
}

void PortfolioWorkspaceList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.flags().testFlag(Qt::ItemIsEnabled))
        setPressed(index.row());
    QListView::mousePressEvent(event);
}

void PortfolioWorkspaceList::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    setPressed(-1);
}

void PortfolioWorkspaceList::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    // The hand over a row, not over a heading or the room between rows.
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool onRow = index.flags().testFlag(Qt::ItemIsEnabled) && rowRect(index.row()).contains(point);
    viewport()->setCursor(onRow ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PortfolioWorkspaceList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Space:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            pick(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool PortfolioWorkspaceList::focusNextPrevChild(bool next)
{
    // Tab goes from row to row, as it went from row button to row button, and leaves after the last.
    if (hasFocus()) {
        const int step = next ? 1 : -1;
        for (int row = currentIndex().row() + step; row >= 0 && row < model_->rowCount(); row += step) {
            if (model_->row(row).heading)
                continue;
            setCurrentIndex(model_->index(row));
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

void PortfolioWorkspaceList::pick(const QModelIndex& index)
{
    // A copy: picking refreshes the page, which may hand the model new rows.
    if (index.isValid() && index.flags().testFlag(Qt::ItemIsEnabled))
        Q_EMIT picked(PortfolioListRow(model_->row(index.row())));
}

void PortfolioWorkspaceList::setPressed(int row)
{
    if (row == pressed_)
        return;
    for (const int changed : {pressed_, row})
        if (changed >= 0 && changed < model_->rowCount())
            viewport()->update(visualRect(model_->index(changed)));
    pressed_ = row;
}

} // namespace lnh
