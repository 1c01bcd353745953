#include "cloud/views/JobCloudAssignments.h"

#include "model/JsonMembers.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/panels/InspectorText.h"
#include "viewblocks/panels/JobMarkdownView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The texts of the free functions below are the view's.
QString tr(const char* text)
{
    return JobCloudAssignmentsView::tr(text);
}

constexpr int cardPadding = 15;
constexpr qreal cardRadius = 10;

QString headingSymbol()
{
    return QStringLiteral("cloud");
}

QString errorSymbol()
{
    return QStringLiteral("exclamationmark.circle");
}

QString reviewSymbol()
{
    return QStringLiteral("arrow.turn.up.right");
}

QString chevronSymbol(bool open)
{
    return open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

// A delivery still pending and work under way show a clock; finished work a check mark, and work
// that ended otherwise an exclamation mark.
QString statusSymbol(const QString& status)
{
    if (status == "done"_L1)
        return QStringLiteral("checkmark.circle.fill");
    if (inspector::isFinalCloudStatus(status))
        return QStringLiteral("exclamationmark.circle");
    return QStringLiteral("clock");
}

// The "Received result" control: a chevron and the label in small muted type, the whole of it a
// button that opens and closes the result below.
class ResultToggle : public QAbstractButton {
public:
    explicit ResultToggle(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(u"receivedResultToggle"_s);
        setText(tr("Received result"));
        setFont(OfficeFonts::sized(font(), 11, QFont::Medium));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::toggled, this, [this] { describe(); });
        describe();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {qCeil(chevron + gap + metrics.horizontalAdvance(text())), qCeil(metrics.height() + 2)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        const QColor colour = OfficeColors::muted();
        painter.drawPixmap(QPointF(0, (height() - chevron) / 2.0),
                           OfficeIcons::pixmap(chevronSymbol(isChecked()), colour, chevron,
                                               devicePixelRatioF()));
        painter.setPen(colour);
        painter.drawText(QRectF(chevron + gap, 0, width() - chevron - gap, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    void describe() { setAccessibleName(text() + (isChecked() ? tr(", expanded") : tr(", collapsed"))); }

    static constexpr qreal chevron = 9;
    static constexpr qreal gap = 5;
};

} // namespace

inspector::CloudAssignment inspector::CloudAssignment::from(const CloudDelegation& delegation)
{
    return CloudAssignment{.id = delegation.id,
                           .cloudOfficeID = delegation.cloudOfficeID,
                           .cloudAgentID = delegation.cloudAgentID,
                           .prompt = delegation.prompt,
                           .taskID = delegation.taskID,
                           .status = delegation.status,
                           .output = delegation.output,
                           .error = delegation.error,
                           .reportJobID = delegation.reportJobID};
}

QList<inspector::CloudAssignment> inspector::currentCloudDelegations(const OfficeStore& store, const Job& job)
{
    // The store's record follows the cloud office's updates while the sheet is open.
    const Job* stored = store.job(job.id);
    QList<CloudAssignment> assignments;
    for (const CloudDelegation& delegation : (stored ? *stored : job).cloudDelegations.value_or(QList<CloudDelegation>{}))
        assignments.append(CloudAssignment::from(delegation));
    return assignments;
}

bool inspector::isFinalCloudStatus(const QString& status)
{
    return status == "done"_L1 || status == "failed"_L1 || status == "stopped"_L1 || status == "interrupted"_L1;
}

inspector::CloudStatusLook inspector::cloudStatusLook(const QString& status)
{
    const QString symbol = statusSymbol(status);
    if (status == "submitting"_L1)
        return {tr("Delivery pending"), symbol, OfficeColors::muted()};
    if (status == "done"_L1)
        return {text::capitalized(status), symbol, OfficeColors::green()};
    if (isFinalCloudStatus(status))
        return {text::capitalized(status), symbol, OfficeColors::orange()};
    return {text::capitalized(status), symbol, OfficeColors::muted()};
}

QString inspector::directorReviewLabel(JobStatus status)
{
    return tr("Director’s review · %1").arg(statusLabel(status));
}

JobCloudAssignmentCard::JobCloudAssignmentCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"cloudAssignment"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(11);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    office_ = inspector::plainLabel(u"cloudOffice"_s, OfficeFonts::sized(font(), 12.5, QFont::DemiBold), QColor(), this);
    office_->setWordWrap(true);
    office_->setMinimumWidth(1);
    names->addWidget(office_);
    agent_ = inspector::plainLabel(u"cloudAgent"_s, OfficeFonts::sized(font(), 10.5), OfficeColors::muted(), this);
    names->addWidget(agent_);
    // The names take the width the status leaves them: the header's spacing on both sides of a
    // flexible space of at least 8 points.
    header->addLayout(names, 1);
    header->addSpacing(12 + 8 + 12);
    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    statusSymbol_ = new QLabel(this);
    status->addWidget(statusSymbol_, 0, Qt::AlignVCenter);
    status_ = inspector::plainLabel(u"cloudStatus"_s, OfficeFonts::sized(font(), 10.5, QFont::Medium), QColor(), this);
    status->addWidget(status_, 0, Qt::AlignVCenter);
    header->addLayout(status);
    header->setAlignment(status, Qt::AlignTop);
    column->addLayout(header);

    prompt_ = new SpacedLabel(OfficeFonts::sized(font(), 12), palette().color(QPalette::WindowText), 3, this);
    prompt_->setObjectName(u"cloudPrompt"_s);
    prompt_->setMaximumLines(3);
    column->addWidget(prompt_);

    error_ = new QWidget(this);
    error_->setObjectName(u"cloudError"_s);
    auto* errorRow = new QHBoxLayout(error_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(5);
    errorSymbol_ = new QLabel(error_);
    errorRow->addWidget(errorSymbol_, 0, Qt::AlignTop);
    errorText_ = inspector::selectableLabel(u"cloudErrorText"_s, OfficeFonts::sized(font(), 11), OfficeColors::orange(), error_);
    errorRow->addWidget(errorText_, 1);
    column->addWidget(error_);

    resultSection_ = new QWidget(this);
    auto* resultColumn = new QVBoxLayout(resultSection_);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(9);
    resultToggle_ = new ResultToggle(resultSection_);
    connect(resultToggle_, &QAbstractButton::toggled, this, &JobCloudAssignmentCard::setResultOpen);
    resultColumn->addWidget(resultToggle_);
    result_ = new JobMarkdownView(resultSection_);
    result_->setObjectName(u"receivedResult"_s);
    result_->setPreview([this](const ResultAttachment& file) { Q_EMIT previewRequested(file); });
    result_->hide();
    resultColumn->addWidget(result_);
    column->addWidget(resultSection_);

    review_ = new OfficeQuietButton(QString(), true, this);
    review_->setObjectName(u"directorReview"_s);
    review_->setSymbol(reviewSymbol());
    connect(review_, &QAbstractButton::clicked, this, [this] {
        if (report_)
            Q_EMIT reportRequested(*report_);
    });
    column->addWidget(review_, 0, Qt::AlignLeft);
    received_ = inspector::selectableLabel(u"reviewPending"_s, OfficeFonts::sized(font(), 10.5), OfficeColors::muted(), this);
    received_->setTextInteractionFlags(Qt::NoTextInteraction);
    received_->setCursor(Qt::ArrowCursor);
    received_->setText(tr("Received. The director’s combined review appears after all cloud tasks finish and the "
                          "original task completes."));
    column->addWidget(received_);

    receipt_ = inspector::selectableLabel(u"cloudReceipt"_s, inspector::monospaced(9.5), OfficeColors::muted(), this);
    column->addWidget(receipt_);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &JobCloudAssignmentCard::applyLook);
}

void JobCloudAssignmentCard::setAssignment(const inspector::CloudAssignment& assignment,
                                           const std::optional<CloudTeamSnapshot>& team, const std::optional<Job>& report)
{
    assignment_ = assignment;
    report_ = report;

    const CloudOfficeSummary* office = nullptr;
    const CloudAgentSummary* agent = nullptr;
    if (team) {
        for (const CloudOfficeSummary& candidate : team->offices)
            if (!office && candidate.id == assignment.cloudOfficeID)
                office = &candidate;
        for (const CloudAgentSummary& candidate : team->agents)
            if (!agent && candidate.id == assignment.cloudAgentID)
                agent = &candidate;
    }
    office_->setText(office ? office->name : tr("Cloud office"));
    agent_->setVisible(agent != nullptr);
    if (agent)
        agent_->setText(agent->name + u" · "_s + agent->model);

    status_->setText(inspector::cloudStatusLook(assignment.status).text);
    prompt_->setText(assignment.prompt);

    error_->setVisible(!assignment.error.isEmpty());
    errorText_->setText(assignment.error);

    const bool hasResult = !assignment.output.isEmpty();
    resultSection_->setVisible(hasResult);
    result_->setText(assignment.output);
    result_->setVisible(hasResult && resultOpen_);

    // The review button while the review task exists; the note about it once the work is back.
    review_->setVisible(report.has_value());
    if (report)
        review_->setText(inspector::directorReviewLabel(report->status));
    received_->setVisible(!report && inspector::isFinalCloudStatus(assignment.status));

    receipt_->setVisible(assignment.taskID.has_value());
    receipt_->setText(tr("Receipt %1").arg(assignment.taskID.value_or(QString())));
    applyLook();
}

void JobCloudAssignmentCard::setResultOpen(bool open)
{
    resultOpen_ = open;
    if (resultToggle_->isChecked() != open)
        resultToggle_->setChecked(open);
    result_->setVisible(open && !assignment_.output.isEmpty());
}

void JobCloudAssignmentCard::applyLook()
{
    const inspector::CloudStatusLook look = inspector::cloudStatusLook(assignment_.status);
    const SymbolLook symbols{look.symbol, look.colour, OfficeColors::orange(), devicePixelRatioF()};
    // Each refresh of the sheet comes here; a pixmap set again would lay the card out again.
    if (symbols != shownSymbols_) {
        statusSymbol_->setPixmap(OfficeIcons::pixmap(symbols.statusSymbol, symbols.statusColour, 10.5, symbols.ratio));
        errorSymbol_->setPixmap(OfficeIcons::pixmap(errorSymbol(), symbols.errorColour, 11, symbols.ratio));
        shownSymbols_ = symbols;
    }
    OfficeColors::setTextColour(status_, look.colour);
    for (QLabel* label : {agent_, received_, receipt_})
        OfficeColors::setTextColour(label, OfficeColors::muted());
    update();
}

void JobCloudAssignmentCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::desk());
    painter.drawRoundedRect(body, cardRadius, cardRadius);
    painter.setPen(QPen(OfficeColors::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5, cardRadius - 0.5);
}

JobCloudAssignmentsView::JobCloudAssignmentsView(OfficeStore& store, const Job& job, QWidget* parent)
    : QWidget(parent), store_(store)
{
    setObjectName(u"cloudAssignments"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(7);
    headingSymbol_ = new QLabel(this);
    heading->addWidget(headingSymbol_, 0, Qt::AlignVCenter);
    QLabel* title = inspector::plainLabel(u"cloudHeading"_s, OfficeFonts::sized(font(), 15, QFont::DemiBold), QColor(), this);
    title->setText(tr("Cloud tasks"));
    heading->addWidget(title, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    column->addLayout(heading);

    explanation_ = new SpacedLabel(OfficeFonts::sized(font(), 11), OfficeColors::muted(), 3, this);
    explanation_->setObjectName(u"cloudExplanation"_s);
    explanation_->setText(tr("These assignments run in a separate cloud office. Their status and results appear here "
                             "as Lanternhall receives them."));
    column->addWidget(explanation_);

    cardsColumn_ = new QVBoxLayout;
    cardsColumn_->setSpacing(12);
    column->addLayout(cardsColumn_);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &JobCloudAssignmentsView::applyColours);
    applyColours();
    refresh(job);
}

void JobCloudAssignmentsView::applyColours()
{
    headingSymbol_->setPixmap(
        OfficeIcons::pixmap(headingSymbol(), palette().color(QPalette::WindowText), 15, devicePixelRatioF()));
    explanation_->setColour(OfficeColors::muted());
}

void JobCloudAssignmentsView::changeEvent(QEvent* event)
{
    // The symbol is drawn in the text colour of the sheet the section is placed in.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void JobCloudAssignmentsView::refresh(const Job& job)
{
    const QList<inspector::CloudAssignment> assignments = inspector::currentCloudDelegations(store_, job);
    setVisible(!assignments.isEmpty());

    // Without a cloud office centre, or before its first team state, no office or agent is known.
    const CloudOffice* center = store_.controller<CloudOffice>();
    const std::optional<CloudTeamSnapshot> team = center ? center->snapshot() : std::nullopt;

    // The n-th assignment of an id takes the n-th card of that id: ids are meant to be unique
    // within a task, but each stored assignment has its card even when they are not.
    QHash<QString, QList<JobCloudAssignmentCard*>> kept = std::exchange(cards_, {});
    QList<JobCloudAssignmentCard*> order;
    for (const inspector::CloudAssignment& assignment : assignments) {
        JobCloudAssignmentCard* card = nullptr;
        if (const auto same = kept.find(assignment.id); same != kept.end() && !same->isEmpty())
            card = same->takeFirst();
        if (!card) {
            card = new JobCloudAssignmentCard(this);
            connect(card, &JobCloudAssignmentCard::reportRequested, this, &JobCloudAssignmentsView::cloudReportRequested);
            connect(card, &JobCloudAssignmentCard::previewRequested, this, &JobCloudAssignmentsView::previewRequested);
        }
        std::optional<Job> report;
        if (assignment.reportJobID)
            if (const Job* found = store_.job(*assignment.reportJobID))
                report = *found;
        card->setAssignment(assignment, team, report);
        cards_[assignment.id].append(card);
        order.append(card);
    }
    // The column is put in list order again only when that order changed.
    if (order != order_) {
        for (JobCloudAssignmentCard* card : std::as_const(order_))
            cardsColumn_->removeWidget(card);
        for (JobCloudAssignmentCard* card : std::as_const(order))
            cardsColumn_->addWidget(card);
        order_ = order;
    }
    // Assignments no longer listed.
    for (const QList<JobCloudAssignmentCard*>& gone : std::as_const(kept))
        qDeleteAll(gone);
}

InspectorSectionView cloud::assignmentsSection(const InspectorSectionMaking& making)
{
    auto* view = new JobCloudAssignmentsView(making.store, making.job, making.parent);
    QObject::connect(view, &JobCloudAssignmentsView::previewRequested, view, making.preview);
    QObject::connect(view, &JobCloudAssignmentsView::cloudReportRequested, view, making.showTask);
    return {.view = view, .refresh = [view](const Job& job) { view->refresh(job); }};
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobCloudAssignments.cpp"
