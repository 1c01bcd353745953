#include "portfolio/views/PortfolioWorkspaceRows.h"

#include "portfolio/views/PortfolioLabels.h"
#include "portfolio/views/PortfolioWorkspaceModel.h"
#include "store/OfficeStore.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/OfficeColors.h"
#include "ui/kit/OfficeFonts.h"
#include "ui/kit/SpacedLabel.h"
#include "ui/kit/SymbolViews.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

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

    goal_ = new SpacedLabel(OfficeFonts::system(11.5), OfficeColors::muted(), 3, this);
    goal_->setObjectName(u"projectGoal"_s);
    goal_->setMaximumLines(2);
    column->addWidget(goal_);

    QHBoxLayout* meta = line(6);
    const QFont metaFont = OfficeFonts::system(10);
    status_ = panels::textLabel(u"projectStatus"_s, QString(), metaFont, OfficeColors::muted(), this);
    meta->addWidget(status_);
    priority_ = panels::textLabel(u"projectPriority"_s, QString(), metaFont, OfficeColors::mint(), this);
    meta->addWidget(priority_);
    meta->addStretch(1);
    date_ = panels::textLabel(u"projectDate"_s, QString(), metaFont, OfficeColors::muted(), this);
    meta->addWidget(date_);
    column->addLayout(meta);
    finishLabel();
}

void PortfolioProjectRow::setProject(const OfficeProject& project)
{
    project_ = project;
    // The list keeps the height it once asked a row for until the row says it changed; a text
    // that wraps onto another line changes it.
    bool resized = showText(name_, project.name);
    resized |= showText(goal_, project.goal.isEmpty() ? u"Add a goal to give the team direction."_s : project.goal);
    origin_.show(project.remoteOfficeID, project.officeID, this);
    const QString status = PortfolioStatusLook::of(project.status).title;
    showText(status_, status);
    const bool high = project.priority == ProjectPriority::high || project.priority == ProjectPriority::urgent;
    const QString priority = PortfolioWorkspaceModel::priorityName(project.priority);
    showText(priority_, high ? u"\u00B7 "_s + priority : QString());
    priority_->setVisible(high);
    showText(date_, panels::abbreviatedDate(project.updatedAt));
    setAccessibleName(project.name + u", "_s + status + u", "_s + priority + u" priority"_s);
    if (dotStatus_ != project.status)
        paintDot();
    if (resized)
        updateGeometry();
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
    QLabel* symbol = panels::symbolLabel(u"doc.text"_s, OfficeColors::mint(), 13, this);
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
    version_ = panels::textLabel(u"resultVersion"_s, QString(),
                                 OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10),
                                 OfficeColors::muted(), this);
    status->addWidget(version_);
    column->addLayout(status);
    finishLabel();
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
    setAccessibleName(result.title + u", "_s + look.title);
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
    title_ = panels::textLabel(u"groupTitle"_s, QString(), OfficeFonts::system(10.5, QFont::DemiBold),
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

} // namespace lnh
