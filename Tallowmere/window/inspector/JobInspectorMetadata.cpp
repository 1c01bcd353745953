#include "window/inspector/JobInspectorMetadata.h"

#include "accounts/AccountStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "window/inspector/InspectorLookups.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QString modelSymbol()
{
    return QStringLiteral("cpu");
}

QString limitSymbol()
{
    return QStringLiteral("gauge.with.dots.needle.50percent");
}

QString officeSymbol()
{
    return QStringLiteral("building.2");
}

} // namespace

// A symbol before a wrapping text, both in one colour; the symbol is as tall as the text's font.
class JobInspectorMetadata::Line : public QWidget {
public:
    Line(const QString& name, const QString& symbol, qreal size, QFont::Weight weight, QWidget* parent)
        : QWidget(parent), symbol_(symbol), size_(size)
    {
        setObjectName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        icon_ = new QLabel(this);
        icon_->setFixedSize(qCeil(size), QFontMetrics(OfficeFonts::system(size, weight)).height());
        icon_->setAlignment(Qt::AlignCenter);
        row->addWidget(icon_, 0, Qt::AlignTop);
        text_ = new SpacedLabel(OfficeFonts::system(size, weight), QColor(), 0, this);
        text_->setObjectName(name + u"Text"_s);
        row->addWidget(text_, 1);
    }

    SpacedLabel* text() const { return text_; }

    void setColour(const QColor& colour)
    {
        text_->setColour(colour);
        const std::pair shown{colour, devicePixelRatioF()};
        if (shown == shownSymbol_)
            return;
        icon_->setPixmap(OfficeIcons::pixmap(symbol_, colour, size_, shown.second));
        shownSymbol_ = shown;
    }

private:
    QString symbol_;
    qreal size_;
    // The colour and pixel ratio the symbol was last drawn in.
    std::optional<std::pair<QColor, qreal>> shownSymbol_;
    QLabel* icon_ = nullptr;
    SpacedLabel* text_ = nullptr;
};

JobInspectorMetadata::JobInspectorMetadata(OfficeStore& store, const Job& job, QWidget* parent)
    : QWidget(parent), store_(&store)
{
    setObjectName(u"jobMetadata"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    auto* model = new Line(u"modelSelection"_s, modelSymbol(), 11.5, QFont::Medium, this);
    auto* limit = new Line(u"providerLimit"_s, limitSymbol(), 10.5, QFont::Normal, this);
    auto* office = new Line(u"targetOffice"_s, officeSymbol(), 11, QFont::Normal, this);
    limit->text()->setMaximumLines(2);
    for (Line* line : {model, limit, office})
        column->addWidget(line);
    modelRow_ = model;
    limitRow_ = limit;
    officeRow_ = office;
    model_ = model->text();
    limit_ = limit->text();
    office_ = office->text();

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { applyColours(); });
    refresh(job);
}

void JobInspectorMetadata::refresh(const Job& job)
{
    job_ = job;
    if (!store_)
        return;
    const OfficeStore& store = *store_;

    modelRow_->setVisible(job.modelSelection.has_value());
    if (job.modelSelection)
        model_->setText(job.modelSelection->label());

    const Desk* desk = store.desk(job.deskID);
    const auto limit = desk ? accounts::status(store).limits().constFind(desk->provider)
                            : accounts::status(store).limits().constEnd();
    limitRow_->setVisible(limit != accounts::status(store).limits().constEnd());
    if (limit != accounts::status(store).limits().constEnd())
        limit_->setText(*limit);

    officeRow_->setVisible(job.targetOfficeID.has_value());
    if (job.targetOfficeID)
        office_->setText(job.targetOfficeName ? *job.targetOfficeName : inspector::agentName(store, job));

    // Cheap when nothing changed: each row sets its symbol only for a new colour or pixel ratio.
    applyColours();
}

void JobInspectorMetadata::applyColours()
{
    modelRow_->setColour(OfficeColors::mint());
    limitRow_->setColour(OfficeColors::muted());
    officeRow_->setColour(OfficeColors::muted());
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobInspectorMetadata.cpp"
