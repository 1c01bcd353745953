#include "window/inspector/JobResponseSection.h"

#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "window/inspector/InspectorLookups.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int cardPadding = 18;
constexpr qreal cardRadius = 10;
constexpr qreal cardSymbolPoints = 13;

// A plain text in the sheet's own text colour.
QLabel* plainLabel(const QString& name, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QString copySymbol(bool copied)
{
    return copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
}

} // namespace

// What the task waits for while it has no answer: the status's symbol (a spinner while the agent
// works), a line that says it, and the latest activity when there is one.
class JobResponseSection::StatusCard : public QWidget {
public:
    explicit StatusCard(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"responseStatus"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
        row->setSpacing(12);
        row->setAlignment(Qt::AlignTop);

        symbol_ = new QLabel(this);
        symbol_->setObjectName(u"responseStatusSymbol"_s);
        symbol_->setFixedSize(qCeil(cardSymbolPoints), qCeil(cardSymbolPoints) + 1);
        symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        row->addWidget(symbol_, 0, Qt::AlignTop);
        spinner_ = new QProgressBar(this);
        spinner_->setObjectName(u"responseWorking"_s);
        spinner_->setRange(0, 0); // busy, no amount
        spinner_->setTextVisible(false);
        spinner_->setFixedSize(24, 6);
        row->addWidget(spinner_, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(7);
        title_ = plainLabel(u"emptyResponseTitle"_s, OfficeFonts::system(13, QFont::Medium), this);
        title_->setWordWrap(true);
        title_->setMinimumWidth(1);
        column->addWidget(title_);
        activity_ = kit::textLabel(u"responseActivity"_s, OfficeFonts::system(12), OfficeColors::muted(), this);
        activity_->setWordWrap(true);
        activity_->setMinimumWidth(1);
        activity_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        activity_->setCursor(Qt::IBeamCursor);
        column->addWidget(activity_);
        row->addLayout(column, 1);
    }

    void present(JobStatus status, const QString& title, const QString& activity)
    {
        const bool working = status == JobStatus::running;
        spinner_->setVisible(working);
        symbol_->setVisible(!working);
        if (!working) {
            symbol_->setPixmap(OfficeIcons::pixmap(kit::statusSymbol(status), kit::statusColour(status),
                                                   cardSymbolPoints, devicePixelRatioF()));
        }
        title_->setText(title);
        activity_->setVisible(!activity.isEmpty());
        activity_->setText(activity);
        OfficeColors::setTextColour(activity_, OfficeColors::muted());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath surface;
        surface.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
        painter.fillPath(surface, OfficeColors::withAlpha(Qt::white, 0.025));
    }

private:
    QLabel* symbol_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* activity_ = nullptr;
};

QString JobResponseSection::emptyResponseTitle(JobStatus status, const QString& agentName, bool waitingForAnswer)
{
    switch (status) {
    case JobStatus::queued:
        return tr("Waiting to start");
    case JobStatus::running:
        return tr("%1 is working on this task").arg(agentName);
    case JobStatus::approval:
        return waitingForAnswer ? tr("Waiting for your answer") : tr("Waiting for your approval");
    case JobStatus::done:
        return tr("Task completed");
    case JobStatus::blocked:
        return tr("This task needs attention");
    case JobStatus::failed:
        return tr("The task could not be completed");
    case JobStatus::stopped:
        break;
    }
    return tr("This run was interrupted");
}

JobResponseSection::JobResponseSection(OfficeStore& store, const Job& job, QWidget* parent)
    : QWidget(parent), store_(&store)
{
    setObjectName(u"jobResponse"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(17);

    auto* header = new QHBoxLayout;
    title_ = plainLabel(u"responseTitle"_s, OfficeFonts::system(15, QFont::DemiBold), this);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    copy_ = new OfficeQuietButton(tr("Copy"), true, this);
    copy_->setObjectName(u"copyResponse"_s);
    copy_->setSymbol(copySymbol(false));
    copy_->setAccessibleName(tr("Copy response"));
    connect(copy_, &QAbstractButton::clicked, this, &JobResponseSection::copy);
    header->addWidget(copy_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    answer_ = new JobMarkdownView(this);
    answer_->setObjectName(u"jobOutput"_s);
    answer_->setPreview([this](const ResultAttachment& attachment) { Q_EMIT previewRequested(attachment); });
    column->addWidget(answer_);
    card_ = new StatusCard(this);
    column->addWidget(card_);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { refresh(job_); });
    refresh(job);
}

JobResponseSection::~JobResponseSection() = default;

void JobResponseSection::refresh(const Job& job)
{
    job_ = job;
    if (!store_)
        return;
    // Any text counts as an answer, white space too.
    const bool answered = !job.text.isEmpty();
    title_->setText(job.status == JobStatus::done ? tr("Response") : tr("Progress"));
    copy_->setVisible(answered);
    answer_->setVisible(answered);
    card_->setVisible(!answered);
    if (answered) {
        answer_->setText(job.text);
        return;
    }
    const QString title = emptyResponseTitle(job.status, inspector::agentName(*store_, job),
                                             inspector::waitingForAnswer(*store_, job.id));
    card_->present(job.status, title, job.activity);
}

void JobResponseSection::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(job_.text);
    setCopied(true);

    // A later click does not put off the end of an earlier click's feedback.
    resets_.remove_if([](const CopiedReset& reset) { return reset.done; });
    CopiedReset& reset = resets_.emplace_back();
    reset.timer = std::make_unique<BootTimer>([this, &reset] {
        reset.done = true;
        setCopied(false);
    });
    reset.timer->start(copiedFor);
}

void JobResponseSection::setCopied(bool copied)
{
    copied_ = copied;
    copy_->setText(copied ? tr("Copied") : tr("Copy"));
    copy_->setSymbol(copySymbol(copied));
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobResponseSection.cpp"
