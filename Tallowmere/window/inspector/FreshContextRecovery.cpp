#include "window/inspector/FreshContextRecovery.h"

#include "runtime/OwnerControls.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal headingPoints = 13;

QString retrySymbol()
{
    return QStringLiteral("arrow.clockwise");
}

} // namespace

FreshContextRecovery::FreshContextRecovery(OfficeStore& store, const Job& job, QWidget* parent)
    : QWidget(parent), store_(&store), job_(job)
{
    setObjectName(u"freshContextRecovery"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(11);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(5);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(qCeil(headingPoints), qCeil(headingPoints));
    heading->addWidget(symbol_, 0, Qt::AlignVCenter);
    heading_ = kit::textLabel(u"freshContextHeading"_s, OfficeFonts::system(headingPoints, QFont::DemiBold),
                              OfficeColors::mint(), this);
    heading_->setText(tr("Continue with a smaller conversation"));
    heading->addWidget(heading_, 1, Qt::AlignVCenter);
    column->addLayout(heading);

    explanation_ = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 3, this);
    explanation_->setObjectName(u"freshContextExplanation"_s);
    explanation_->setText(
        tr("This is LNH's local protection limit, separate from your subscription quota. After a pause, a long "
           "conversation may need to be loaded again even for a short message. Review any work already completed, "
           "then retry once with a short recap and your existing project knowledge. Earlier messages and files stay "
           "available; the agent keeps its model, account, access and limits."));
    column->addWidget(explanation_);

    retry_ = new OfficePrimaryButton(tr("Retry with fresh context"), this);
    retry_->setObjectName(u"retryWithFreshContext"_s);
    retry_->setSymbol(retrySymbol());
    retry_->setToolTip(
        tr("Retries this task once. The agent is told to check previous actions and avoid repeating completed work."));
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        // A refused retry leaves the card; the store says why in the task, if anything.
        if (store_)
            runtime::queueRetry(*store_, job_.id, true);
    });
    column->addWidget(retry_, 0, Qt::AlignLeft);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { applyColours(); });
    applyColours();
}

void FreshContextRecovery::refresh(const Job& job)
{
    job_ = job;
}

void FreshContextRecovery::applyColours()
{
    symbol_->setPixmap(OfficeIcons::pixmap(retrySymbol(), OfficeColors::mint(), headingPoints, devicePixelRatioF()));
    OfficeColors::setTextColour(heading_, OfficeColors::mint());
    explanation_->setColour(OfficeColors::muted());
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_FreshContextRecovery.cpp"
