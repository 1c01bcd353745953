#include "viewblocks/panels/JobUsage.h"

#include "model/RunLimits.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/panels/InspectorText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int cardPadding = 16;
constexpr int cardSpacing = 12;
constexpr qreal cardRadius = 10;
constexpr qreal smallPoints = 10.5;

QString usageSymbol()
{
    return QStringLiteral("gauge.with.dots.needle.50percent");
}

} // namespace

qint64 inspector::uncachedTokens(const RunTokenUsage& usage)
{
    // The same count every token limit takes.
    return countedTokens(usage);
}

std::optional<inspector::ContextShare> inspector::contextShare(const RunTokenUsage& usage)
{
    const std::optional<double> fraction = usage.contextFraction();
    if (!fraction)
        return std::nullopt;
    // The percent comes from the counts themselves: a product of the fraction would show an exact
    // 29 % as 28 (0.29 × 100 is a hair below 29 in binary floating point).
    const qint64 tokens = std::clamp<qint64>(*usage.contextTokens, 0, *usage.contextWindow);
    const auto percent = int(static_cast<__int128>(tokens) * 100 / *usage.contextWindow);
    return ContextShare{*fraction, percent};
}

ContextShareBar::ContextShareBar(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

void ContextShareBar::setFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction_ == fraction)
        return;
    fraction_ = fraction;
    update();
}

QColor ContextShareBar::tint() const
{
    return fraction_ >= inspector::contextWarningShare ? OfficeColors::orange() : OfficeColors::mint();
}

QSize ContextShareBar::sizeHint() const
{
    return {120, 6};
}

void ContextShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(0, 1, 0, -1);
    const qreal radius = track.height() / 2;
    painter.setBrush(OfficeColors::withAlpha(Qt::white, 0.08));
    painter.drawRoundedRect(track, radius, radius);
    if (fraction_ > 0) {
        painter.setBrush(tint());
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction_, track.height())), radius, radius);
    }
}

JobUsageView::JobUsageView(OfficeStore&, const Job& job, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"jobUsage"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(cardSpacing);

    const auto muted = [this](const QString& name, QWidget* parent) {
        QLabel* label = inspector::plainLabel(name, OfficeFonts::sized(font(), smallPoints), OfficeColors::muted(), parent);
        mutedLabels_.append(label);
        return label;
    };
    const auto note = [this](const QString& name) {
        auto* label = new SpacedLabel(OfficeFonts::sized(font(), smallPoints), OfficeColors::muted(), 3, this);
        label->setObjectName(name);
        mutedNotes_.append(label);
        return label;
    };

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    symbol_ = new QLabel(this);
    heading->addWidget(symbol_, 0, Qt::AlignVCenter);
    QLabel* title = inspector::plainLabel(u"usageTitle"_s, OfficeFonts::sized(font(), 12, QFont::DemiBold), QColor(), this);
    title->setText(tr("Recorded usage"));
    heading->addWidget(title, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    uncached_ = inspector::plainLabel(u"usageUncached"_s, OfficeFonts::sized(font(), 12, QFont::Medium), QColor(), this);
    heading->addWidget(uncached_, 0, Qt::AlignVCenter);
    column->addLayout(heading);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    input_ = muted(u"usageInput"_s, this);
    cached_ = muted(u"usageCached"_s, this);
    output_ = muted(u"usageOutput"_s, this);
    for (QLabel* count : {input_, cached_, output_})
        counts->addWidget(count, 0, Qt::AlignVCenter);
    counts->addStretch(1);
    column->addLayout(counts);

    preservation_ = note(u"usagePreservation"_s);
    column->addWidget(preservation_);

    context_ = new QWidget(this);
    context_->setObjectName(u"usageContext"_s);
    auto* contextColumn = new QVBoxLayout(context_);
    contextColumn->setContentsMargins(0, 0, 0, 0);
    contextColumn->setSpacing(7);
    auto* contextRow = new QHBoxLayout;
    contextRow->addWidget(muted(u"usageContextTitle"_s, context_));
    mutedLabels_.last()->setText(tr("Context"));
    contextRow->addStretch(1);
    contextText_ = muted(u"usageContextText"_s, context_);
    contextRow->addWidget(contextText_);
    contextColumn->addLayout(contextRow);
    bar_ = new ContextShareBar(context_);
    bar_->setObjectName(u"usageContextBar"_s);
    contextColumn->addWidget(bar_);
    column->addWidget(context_);

    SpacedLabel* footnote = note(u"usageNote"_s);
    footnote->setText(tr("Reported by the provider for this run. Subscription limits are shown separately; tokens "
                         "are not an extra subscription charge."));
    column->addWidget(footnote);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &JobUsageView::applyColours);
    applyColours();
    refresh(job);
}

void JobUsageView::refresh(const Job& job)
{
    setVisible(job.tokenUsage.has_value());
    if (!job.tokenUsage)
        return;
    const RunTokenUsage& usage = *job.tokenUsage;
    const QLocale locale = this->locale();
    uncached_->setText(tr("%1 uncached tokens").arg(locale.toString(inspector::uncachedTokens(usage))));
    input_->setText(tr("Input %1").arg(locale.toString(usage.input)));
    cached_->setText(tr("Cached %1").arg(locale.toString(usage.cachedInput)));
    output_->setText(tr("Output %1").arg(locale.toString(usage.output)));

    // The preservation's own cost, not the run's.
    preservation_->setVisible(job.contextPreparationUsage.has_value());
    if (job.contextPreparationUsage)
        preservation_->setText(
            tr("Includes %1 uncached tokens for one-time conversation preservation. The context below is the current "
               "conversation after optimization. The continuity note is saved under Activity.")
                .arg(locale.toString(inspector::uncachedTokens(*job.contextPreparationUsage))));

    const std::optional<inspector::ContextShare> share = inspector::contextShare(usage);
    context_->setVisible(share.has_value());
    if (share) {
        // The percent is a plain number; the counts are grouped.
        contextText_->setText(tr("%1% · %2 / %3")
                                  .arg(QString::number(share->percent), locale.toString(*usage.contextTokens),
                                       locale.toString(*usage.contextWindow)));
        bar_->setFraction(share->fraction);
    }
}

void JobUsageView::applyColours()
{
    // A palette change of the sheet comes here too; the same symbol set again would only lay the
    // card out again.
    const std::pair shown{palette().color(QPalette::WindowText), devicePixelRatioF()};
    if (shown != shownSymbol_) {
        symbol_->setPixmap(OfficeIcons::pixmap(usageSymbol(), shown.first, 12, shown.second));
        shownSymbol_ = shown;
    }
    for (QLabel* label : std::as_const(mutedLabels_))
        OfficeColors::setTextColour(label, OfficeColors::muted());
    for (SpacedLabel* label : std::as_const(mutedNotes_))
        label->setColour(OfficeColors::muted());
    update();
}

void JobUsageView::changeEvent(QEvent* event)
{
    // The symbol is drawn in the text colour of the sheet the card is placed in.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void JobUsageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::desk());
    painter.drawRoundedRect(QRectF(rect()), cardRadius, cardRadius);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobUsage.cpp"
