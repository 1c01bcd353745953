#include "window/workroom/JobRunTimeline.h"

#include "viewblocks/panels/OfficeActivityList.h"

#include "viewblocks/kit/TextLabel.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lnh {

QList<OfficeActivity> workroom::visibleEvents(const QList<OfficeActivity>& events, bool expanded)
{
    if (expanded || events.size() <= recentStepLimit)
        return events;
    return events.mid(events.size() - recentStepLimit);
}

namespace {

const QColor titleText(255, 255, 255, qRound(0.88 * 255));

// Only what wants the owner's eye stands out.
QColor kindColour(OfficeActivity::Kind kind)
{
    return kind == OfficeActivity::Kind::attention ? OfficeColors::orange() : OfficeColors::muted();
}

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

// One event: its kind's symbol, its title over its detail, and its time of day.
class JobRunTimeline::Line : public QWidget {
public:
    explicit Line(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("timelineLine"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        symbol_ = new QLabel(this);
        symbol_->setObjectName(QStringLiteral("kind"));
        symbol_->setFixedWidth(16);
        symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(symbol_, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        title_ = kit::textLabel(QStringLiteral("eventTitle"), OfficeFonts::system(11.5, QFont::Medium), titleText, this);
        title_->setWordWrap(true);
        title_->setMinimumWidth(1);
        texts->addWidget(title_);
        detail_ = kit::textLabel(QStringLiteral("eventDetail"), OfficeFonts::system(11), OfficeColors::muted(), this);
        detail_->setWordWrap(true);
        detail_->setMinimumWidth(1);
        detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        detail_->setCursor(Qt::IBeamCursor);
        texts->addWidget(detail_);
        row->addLayout(texts, 1);

        QFont mono = OfficeFonts::system(9.5);
        mono.setStyleHint(QFont::Monospace);
        mono.setFamilies({QStringLiteral("monospace")});
        time_ = kit::textLabel(QStringLiteral("eventTime"), mono, OfficeColors::muted(), this);
        row->addWidget(time_, 0, Qt::AlignTop);
    }

    void display(const OfficeActivity& event)
    {
        if (!shownOnce_ || event.kind != kind_) {
            kind_ = event.kind;
            symbol_->setPixmap(OfficeIcons::pixmap(panels::activitySymbol(kind_), kindColour(kind_), 12, devicePixelRatioF()));
        }
        shownOnce_ = true;
        setTextIfChanged(title_, event.title);
        setTextIfChanged(detail_, event.detail);
        detail_->setVisible(!event.detail.isEmpty());
        date_ = event.date;
        showTime();
    }

    void showTime()
    {
        setTextIfChanged(time_, kit::timeOfDay(locale(), date_));
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LocaleChange)
            showTime();
        QWidget::changeEvent(event);
    }

private:
    QLabel* symbol_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* time_;
    OfficeActivity::Kind kind_ = OfficeActivity::Kind::attention;
    Date date_;
    bool shownOnce_ = false;
};

JobRunTimeline::JobRunTimeline(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("timeline"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(11);

    empty_ = kit::textLabel(QStringLiteral("timelineEmpty"), OfficeFonts::system(12), OfficeColors::muted(), this);
    empty_->setWordWrap(true);
    empty_->setText(tr("Task events will appear here as work progresses."));
    column_->addWidget(empty_);

    lines_ = new QWidget(this);
    linesLayout_ = new QVBoxLayout(lines_);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    linesLayout_->setSpacing(11);
    column_->addWidget(lines_);

    toggle_ = new OfficeQuietButton(QString(), true, this);
    toggle_->setObjectName(QStringLiteral("timelineExpand"));
    connect(toggle_, &QAbstractButton::clicked, this, &JobRunTimeline::toggle);
    column_->addWidget(toggle_, 0, Qt::AlignLeft);

    refresh();
}

void JobRunTimeline::setEvents(const QList<OfficeActivity>& events)
{
    if (events == events_)
        return;
    events_ = events;
    refresh();
}

void JobRunTimeline::toggle()
{
    expanded_ = !expanded_;
    refresh();
}

void JobRunTimeline::refresh()
{
    empty_->setVisible(events_.isEmpty());
    lines_->setVisible(!events_.isEmpty());

    // Lines are kept by event, so a new event adds one line and drops the oldest from the top.
    const QList<OfficeActivity> visible = workroom::visibleEvents(events_, expanded_);
    QHash<QUuid, Line*> kept;
    QList<QUuid> order;
    for (const OfficeActivity& event : visible) {
        if (kept.contains(event.id))
            continue; // the same entry twice is listed once
        Line* line = shown_.take(event.id);
        if (!line)
            line = new Line(lines_);
        line->display(event);
        kept.insert(event.id, line);
        order.append(event.id);
    }
    for (Line* gone : std::as_const(shown_)) {
        linesLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    shown_ = kept;
    if (order != order_) {
        for (const QUuid& id : std::as_const(order))
            linesLayout_->removeWidget(shown_.value(id));
        for (const QUuid& id : std::as_const(order))
            linesLayout_->addWidget(shown_.value(id));
        order_ = order;
    }

    const bool offersAll = events_.size() > workroom::recentStepLimit;
    toggle_->setVisible(offersAll);
    if (offersAll)
        toggle_->setText(expanded_ ? tr("Show recent steps") : tr("Show all %1 steps").arg(events_.size()));
}

void JobRunTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::withAlpha(OfficeColors::desk(), 0.65));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
}

} // namespace lnh
