#include "automations/views/AutomationEditor.h"

#include "automations/views/AutomationViewParts.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/CardRowButton.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDateTimeEdit.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int sheetWidth = 600;
constexpr int sheetHeight = 720;

// The start of the minute that holds `date`. Dates count from 2001-01-01 00:00 UTC, itself a
// whole minute.
Date wholeMinute(Date date)
{
    if (!std::isfinite(date.seconds))
        return date;
    return Date{std::floor(date.seconds / 60.0) * 60.0};
}

// One choice of the missed-run policy: a ring before a title over its explanation, on a faint
// accent fill while chosen.
class MissedRunChoice : public CardRowButton {
public:
    MissedRunChoice(const QString& title, const QString& detail, QWidget* parent) : CardRowButton(8, parent, 0)
    {
        setCheckable(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        ring_ = new QLabel(this);
        ring_->setObjectName(u"choiceRing"_s);
        ring_->setFixedSize(16, 16);
        row->addWidget(ring_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(kit::textLabel(u"choiceTitle"_s, title, OfficeFonts::system(12, QFont::Medium), Qt::white, this));
        auto* explanation = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, this);
        explanation->setObjectName(u"choiceDetail"_s);
        explanation->setText(detail);
        texts->addWidget(explanation);
        row->addLayout(texts, 1);
        finishLabel();
        setAccessibleName(title);
        connect(this, &QAbstractButton::toggled, this, [this] { showRing(); });
        showRing();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!isChecked())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, OfficeColors::withAlpha(OfficeColors::mint(), 0.06));
    }

private:
    void showRing()
    {
        const bool chosen = isChecked();
        ring_->setPixmap(OfficeIcons::pixmap(chosen ? u"largecircle.fill.circle"_s : u"circle"_s,
                                             chosen ? OfficeColors::mint() : OfficeColors::muted(), 16,
                                             devicePixelRatioF()));
    }

    QLabel* ring_;
};

} // namespace

AutomationEditor::AutomationEditor(const OfficeAutomation& original, const QList<Desk>& agents, bool isNew,
                                   AutomationSave save, std::function<void()> close, QWidget* parent)
    : QDialog(parent), original_(original), agents_(agents), isNew_(isNew), save_(std::move(save)),
      close_(std::move(close)), draft_(original), kind_(original.timing.kind()),
      start_(Date::now().addingSeconds(3600))
{
    loadTimingInput();

    setObjectName(u"automationEditor"_s);
    const QString title = isNew_ ? u"New automation"_s : u"Edit automation"_s;
    OfficeSheetFrame::dress(*this, title, sheetWidth);
    setFixedSize(sheetWidth, sheetHeight);

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    buildHeader(sheet, title);
    sheet->addWidget(new Divider(this));
    buildForm(sheet);
    sheet->addWidget(new Divider(this));
    buildFooter(sheet);
    connectInputs();
    refresh();
}

void AutomationEditor::loadTimingInput()
{
    if (const auto* timing = std::get_if<AutomationTiming::Daily>(&original_.timing.value)) {
        hour_ = timing->hour;
        minute_ = timing->minute;
    } else if (const auto* timing = std::get_if<AutomationTiming::Weekly>(&original_.timing.value)) {
        weekday_ = timing->weekday;
        hour_ = timing->hour;
        minute_ = timing->minute;
    } else if (const auto* timing = std::get_if<AutomationTiming::Interval>(&original_.timing.value)) {
        intervalMinutes_ = timing->minutes;
        start_ = timing->start;
    } else if (const auto* timing = std::get_if<AutomationTiming::Once>(&original_.timing.value)) {
        start_ = timing->at;
    }
}

void AutomationEditor::buildHeader(QVBoxLayout* sheet, const QString& title)
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    heading_ = kit::textLabel(u"heading"_s, title, automationviews::spaced(OfficeFonts::system(21, QFont::DemiBold), -0.4),
                              Qt::white, this);
    titles->addWidget(heading_);
    titles->addWidget(kit::textLabel(u"subheading"_s, u"A clear brief. A reliable rhythm."_s, OfficeFonts::system(12),
                                     OfficeColors::muted(), this));
    header->addLayout(titles, 1);
    closeButton_ = new OfficeSymbolButton(u"xmark"_s, 13, QSize(28, 28), this);
    closeButton_->setObjectName(u"closeEditor"_s);
    closeButton_->setHelp(u"Close"_s);
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    sheet->addLayout(header);
}

void AutomationEditor::buildForm(QVBoxLayout* sheet)
{
    QScrollArea* scroll = automationviews::formScroll(this);
    auto* form = new QWidget(scroll);
    form->setAutoFillBackground(false);
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(24, 24, 24, 24);
    fields->setSpacing(22);
    fields->addWidget(field(u"Name"_s, nameInput(form)));
    fields->addWidget(field(u"Send to"_s, sendToInput(form)));
    fields->addWidget(field(u"Assignment"_s, assignmentInput(form)));
    fields->addWidget(field(u"When"_s, whenInput(form)));
    fields->addWidget(field(u"If a run is missed"_s, missedRunInput(form)));
    enable_ = new QCheckBox(u"Enable this automation"_s, form);
    enable_->setObjectName(u"enableSwitch"_s);
    enable_->setFont(OfficeFonts::system(12, QFont::Medium));
    enable_->setChecked(draft_.enabled);
    fields->addWidget(enable_);
    fields->addStretch(1);
    scroll->setWidget(form);
    sheet->addWidget(scroll, 1);
}

QWidget* AutomationEditor::nameInput(QWidget* form)
{
    name_ = new QLineEdit(draft_.title, form);
    name_->setObjectName(u"nameField"_s);
    name_->setPlaceholderText(u"e.g. Morning project briefing"_s);
    name_->setAccessibleName(u"Name"_s);
    return new OfficeFieldSurface(name_, form);
}

QWidget* AutomationEditor::sendToInput(QWidget* form)
{
    auto* sendTo = new QWidget(form);
    auto* sendColumn = new QVBoxLayout(sendTo);
    sendColumn->setContentsMargins(0, 0, 0, 0);
    sendColumn->setSpacing(8);
    agent_ = automationviews::select(u"Send to agent"_s, u"agentSelect"_s, sendTo);
    QList<OfficeSelectOption> agentOptions;
    for (const Desk& desk : agents_)
        agentOptions.append({optionalIDValue(desk.id), desk.isCoordinator() ? desk.name + u" · Managing Director"_s : desk.name});
    agent_->setOptions(agentOptions);
    sendColumn->addWidget(agent_);
    sendColumn->addWidget(kit::textLabel(u"agentNote"_s, u"The agent keeps their configured model and permissions."_s,
                                         OfficeFonts::system(11), OfficeColors::muted(), sendTo, true));
    return sendTo;
}

QWidget* AutomationEditor::assignmentInput(QWidget* form)
{
    assignment_ = new QPlainTextEdit(form);
    assignment_->setObjectName(u"assignmentField"_s);
    assignment_->setAccessibleName(u"Assignment"_s);
    assignment_->setFont(OfficeFonts::system(13));
    assignment_->setPlainText(draft_.prompt);
    auto* assignmentSurface = new OfficeFieldSurface(assignment_, form);
    assignment_->setFont(OfficeFonts::system(13));
    assignment_->setMinimumHeight(115);
    assignment_->setMaximumHeight(115);
    return assignmentSurface;
}

QWidget* AutomationEditor::whenInput(QWidget* form)
{
    auto* when = new QWidget(form);
    auto* whenColumn = new QVBoxLayout(when);
    whenColumn->setContentsMargins(0, 0, 0, 0);
    whenColumn->setSpacing(6);
    kindControl_ = new OfficeSegmentedControl(u"Repeat"_s, when);
    kindControl_->setObjectName(u"kindControl"_s);
    kindControl_->setOptions({{u"once"_s, u"Once"_s},
                              {u"interval"_s, u"At an interval"_s},
                              {u"daily"_s, u"Daily"_s},
                              {u"weekly"_s, u"Weekly"_s}});
    whenColumn->addWidget(kindControl_);
    whenColumn->addWidget(timingControls());
    zone_ = new QLineEdit(draft_.timeZoneID, when);
    zone_->setObjectName(u"zoneField"_s);
    zone_->setPlaceholderText(u"Time zone, e.g. Europe/Berlin"_s);
    zone_->setAccessibleName(u"Time zone"_s);
    whenColumn->addSpacing(6);
    whenColumn->addWidget(new OfficeFieldSurface(zone_, when));
    auto* zoneNote = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, when);
    zoneNote->setObjectName(u"zoneNote"_s);
    zoneNote->setText(u"Daily and weekly times follow this time zone. A missing time moves forward by the daylight-saving "
                      u"gap; a repeated time runs only once."_s);
    whenColumn->addWidget(zoneNote);
    return when;
}

QWidget* AutomationEditor::missedRunInput(QWidget* form)
{
    auto* missed = new QWidget(form);
    auto* missedColumn = new QVBoxLayout(missed);
    missedColumn->setContentsMargins(0, 0, 0, 0);
    missedColumn->setSpacing(6);
    skipChoice_ = missedRunRow(AutomationMissedRunPolicy::skip, u"Skip missed runs"_s,
                               u"Continue at the next scheduled time after this computer or office is available again."_s);
    runOnceChoice_ = missedRunRow(AutomationMissedRunPolicy::runOnce, u"Run the latest missed task once"_s,
                                  u"Catch up once if the latest missed time was within 24 hours. Older runs are skipped."_s);
    skipChoice_->setParent(missed);
    runOnceChoice_->setParent(missed);
    missedColumn->addWidget(skipChoice_);
    missedColumn->addWidget(runOnceChoice_);
    return missed;
}

void AutomationEditor::buildFooter(QVBoxLayout* sheet)
{
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    footer->setSpacing(12);
    messageRow_ = new QWidget(this);
    auto* messageLine = new QHBoxLayout(messageRow_);
    messageLine->setContentsMargins(0, 0, 0, 0);
    messageLine->setSpacing(6);
    messageSymbol_ = new QLabel(messageRow_);
    messageSymbol_->setObjectName(u"messageSymbol"_s);
    messageLine->addWidget(messageSymbol_, 0, Qt::AlignTop);
    message_ = kit::textLabel(u"message"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), messageRow_, true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLine->addWidget(message_, 1);
    footer->addWidget(messageRow_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(kit::textLabel(u"footerNote"_s, u"Runs while this computer is awake and the app is open."_s,
                                      OfficeFonts::system(10), OfficeColors::muted(), this),
                       0, Qt::AlignVCenter);
    buttons->addStretch(1);
    cancel_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    cancel_->setObjectName(u"cancel"_s);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    primary_ = new OfficePrimaryButton(isNew_ ? u"Create automation"_s : u"Save changes"_s, this);
    primary_->setObjectName(u"commit"_s);
    primary_->setAutoDefault(false);
    buttons->addWidget(primary_, 0, Qt::AlignVCenter);
    footer->addLayout(buttons);
    sheet->addLayout(footer);
}

// What the owner changes goes into the view state; the footer follows at once.
void AutomationEditor::connectInputs()
{
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.title = text;
        refreshFooter();
    });
    connect(assignment_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.prompt = assignment_->toPlainText();
        refreshFooter();
    });
    connect(agent_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (const std::optional<QUuid> id = optionalIDOf(value))
            draft_.agentID = *id;
        refresh();
    });
    connect(kindControl_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        if (const std::optional<AutomationTiming::Kind> kind = enumFromRaw<AutomationTiming::Kind>(value.toString()))
            kind_ = *kind;
        refresh();
    });
    connect(minutes_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Like a number field: what does not read as a whole number leaves the last one.
        if (const std::optional<qint64> value = automationviews::wholeNumber(text))
            intervalMinutes_ = *value;
        refreshFooter();
    });
    connect(zone_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.timeZoneID = text;
        refresh(); // the pickers show the same instant in the new zone
    });
    connect(skipChoice_, &QAbstractButton::clicked, this, [this] {
        draft_.missedRunPolicy = AutomationMissedRunPolicy::skip;
        refresh();
    });
    connect(runOnceChoice_, &QAbstractButton::clicked, this, [this] {
        draft_.missedRunPolicy = AutomationMissedRunPolicy::runOnce;
        refresh();
    });
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.enabled = on;
        refreshFooter();
    });
    connect(closeButton_, &QAbstractButton::clicked, this, &AutomationEditor::reject);
    connect(cancel_, &QAbstractButton::clicked, this, &AutomationEditor::reject);
    connect(primary_, &QAbstractButton::clicked, this, &AutomationEditor::commit);
}

QWidget* AutomationEditor::field(const QString& title, QWidget* content)
{
    auto* section = new QWidget(content->parentWidget());
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(kit::textLabel(u"sectionTitle"_s, title.toUpper(),
                                     automationviews::spaced(OfficeFonts::system(10, QFont::DemiBold), 0.9),
                                     OfficeColors::muted(), section));
    content->setParent(section);
    column->addWidget(content);
    return section;
}

QDateTimeEdit* AutomationEditor::datePicker(const QString& name)
{
    auto* picker = new OfficeDateTimeEdit(this);
    picker->setObjectName(name);
    // The picker holds the wall time of the chosen zone as a plain date and time; the zone is
    // applied when the instant is read back.
    picker->setTimeSpec(Qt::UTC);
    // Every part in digits, as a date is typed: a month shown by its name takes no digits.
    picker->setDisplayFormat(u"dd/MM/yyyy  HH:mm"_s);
    picker->setCalendarPopup(true);
    connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& wallTime) { setStart(wallTime); });
    return picker;
}

QWidget* AutomationEditor::timeOfDayRow(QWidget* leading, TimeOfDay& controls)
{
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    if (leading) {
        leading->setParent(row);
        line->addWidget(leading);
    }
    line->addWidget(kit::textLabel(u"at"_s, u"At"_s, OfficeFonts::system(12), QColor(), row));
    controls.hour = automationviews::select(u"Hour"_s, u"hourSelect"_s, row);
    controls.hour->setFixedWidth(100);
    controls.hour->setOptions(automationviews::numberOptions(24));
    line->addWidget(controls.hour);
    line->addWidget(kit::textLabel(u"colon"_s, u":"_s, OfficeFonts::system(12), OfficeColors::muted(), row));
    controls.minute = automationviews::select(u"Minute"_s, u"minuteSelect"_s, row);
    controls.minute->setFixedWidth(100);
    controls.minute->setOptions(automationviews::numberOptions(60));
    line->addWidget(controls.minute);
    line->addStretch(1);
    connect(controls.hour, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        hour_ = value.toLongLong();
        refresh();
    });
    connect(controls.minute, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        minute_ = value.toLongLong();
        refresh();
    });
    return row;
}

QWidget* AutomationEditor::timingControls()
{
    timing_ = new QWidget(this);
    timing_->setObjectName(u"timingControls"_s);
    // One part per kind, in the order of the kinds; only the chosen one shows, so the form takes
    // its height alone.
    auto* kinds = new QVBoxLayout(timing_);
    kinds->setContentsMargins(0, 0, 0, 0);
    kinds->setSpacing(0);

    auto* once = new QWidget(timing_);
    auto* onceRow = new QHBoxLayout(once);
    onceRow->setContentsMargins(0, 0, 0, 0);
    onceRow->setSpacing(10);
    onceRow->addWidget(kit::textLabel(u"onceTitle"_s, u"Date & time"_s, OfficeFonts::system(12), QColor(), once));
    once_ = datePicker(u"onceField"_s);
    onceRow->addWidget(new OfficeFieldSurface(once_, once));
    onceRow->addStretch(1);
    kinds->addWidget(once);

    auto* interval = new QWidget(timing_);
    auto* intervalColumn = new QVBoxLayout(interval);
    intervalColumn->setContentsMargins(0, 0, 0, 0);
    intervalColumn->setSpacing(10);
    auto* every = new QHBoxLayout;
    every->setSpacing(10);
    every->addWidget(kit::textLabel(u"every"_s, u"Every"_s, OfficeFonts::system(12), QColor(), interval));
    minutes_ = new QLineEdit(QLocale().toString(intervalMinutes_), interval);
    minutes_->setObjectName(u"minutesField"_s);
    minutes_->setPlaceholderText(u"Minutes"_s);
    minutes_->setAccessibleName(u"Minutes"_s);
    auto* minutesSurface = new OfficeFieldSurface(minutes_, interval);
    minutesSurface->setFixedWidth(90);
    every->addWidget(minutesSurface);
    every->addWidget(kit::textLabel(u"minutesUnit"_s, u"minutes"_s, OfficeFonts::system(12), OfficeColors::muted(), interval));
    every->addStretch(1);
    intervalColumn->addLayout(every);
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    first->addWidget(kit::textLabel(u"firstRunTitle"_s, u"First run"_s, OfficeFonts::system(12), QColor(), interval));
    firstRun_ = datePicker(u"firstRunField"_s);
    first->addWidget(new OfficeFieldSurface(firstRun_, interval));
    first->addStretch(1);
    intervalColumn->addLayout(first);
    kinds->addWidget(interval);

    kinds->addWidget(timeOfDayRow(nullptr, daily_));

    weekdaySelect_ = automationviews::select(u"Day of the week"_s, u"weekdaySelect"_s, this);
    weekdaySelect_->setFixedWidth(160);
    QList<OfficeSelectOption> days;
    for (const qint64 day : {2, 3, 4, 5, 6, 7, 1})
        days.append({QVariant(day), OfficeAutomation::weekdayName(day)});
    weekdaySelect_->setOptions(days);
    connect(weekdaySelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        weekday_ = value.toLongLong();
        refresh();
    });
    kinds->addWidget(timeOfDayRow(weekdaySelect_, weekly_));
    return timing_;
}

QAbstractButton* AutomationEditor::missedRunRow(AutomationMissedRunPolicy policy, const QString& title,
                                                const QString& detail)
{
    auto* choice = new MissedRunChoice(title, detail, this);
    choice->setObjectName(u"missedRun_"_s + QString(rawValue(policy)));
    return choice;
}

QTimeZone AutomationEditor::pickerZone() const
{
    const QTimeZone named(draft_.timeZoneID.toUtf8());
    return named.isValid() ? named : QTimeZone::systemTimeZone();
}

void AutomationEditor::setStart(const QDateTime& wallTime)
{
    const QTimeZone zone = pickerZone();
    QDateTime instant(wallTime.date(), wallTime.time(), zone);
    if (!instant.isValid()) {
        // A wall time that the clocks skip: read with the offset in force before the gap, it
        // lands as far after the gap's end as it lay after its start.
        const QDateTime asUtc(wallTime.date(), wallTime.time(), QTimeZone::utc());
        const int before = zone.offsetFromUtc(asUtc.addDays(-1));
        instant = asUtc.addSecs(-before);
    }
    if (!instant.isValid())
        return;
    start_ = Date::fromDateTime(instant);
    refresh();
}

OfficeAutomation AutomationEditor::preparedDraft() const
{
    OfficeAutomation prepared = draft_;
    const Date minuteStart = wholeMinute(start_);
    switch (kind_) {
    case AutomationTiming::Kind::once:
        prepared.timing = AutomationTiming::once(minuteStart);
        break;
    case AutomationTiming::Kind::interval:
        prepared.timing = AutomationTiming::interval(intervalMinutes_, minuteStart);
        break;
    case AutomationTiming::Kind::daily:
        prepared.timing = AutomationTiming::daily(hour_, minute_);
        break;
    case AutomationTiming::Kind::weekly:
        prepared.timing = AutomationTiming::weekly(weekday_, hour_, minute_);
        break;
    }
    return prepared;
}

std::optional<QString> AutomationEditor::validationIssue() const
{
    const bool offered = std::ranges::any_of(agents_, [this](const Desk& desk) { return desk.id == draft_.agentID; });
    if (!offered)
        return u"Choose an available agent."_s;
    const OfficeAutomation prepared = preparedDraft();
    if (const auto* once = std::get_if<AutomationTiming::Once>(&prepared.timing.value);
        once && prepared.enabled && once->at < Date::now()) {
        // An enabled automation left on its passed date is kept as it is.
        const bool unchanged = !isNew_ && original_.enabled && original_.timing == prepared.timing;
        if (!unchanged)
            return u"Choose a future time for this one-time automation."_s;
    }
    if (const auto valid = prepared.validated(); !valid)
        return valid.error().message;
    return std::nullopt;
}

void AutomationEditor::commit()
{
    const auto valid = preparedDraft().validated();
    if (!valid) {
        issue_ = valid.error().message;
        refreshFooter();
        return;
    }
    if (!save_) {
        if (close_)
            close_();
        return;
    }
    if (saving_)
        return;
    saving_ = true;
    whenFinished(this, save_(*valid), [](AutomationEditor& editor, const std::expected<void, AutomationFailure>& saved) {
        editor.saving_ = false;
        if (!saved) {
            // Everything the owner typed stays, so that they can correct it or cancel.
            editor.issue_ = saved.error().description();
            editor.refreshFooter();
            return;
        }
        if (editor.close_)
            editor.close_();
    });
}

void AutomationEditor::reject()
{
    if (close_)
        close_();
    else
        QDialog::reject();
}

OfficeSelect* AutomationEditor::hourSelect() const
{
    return kind_ == AutomationTiming::Kind::weekly ? weekly_.hour : daily_.hour;
}

OfficeSelect* AutomationEditor::minuteSelect() const
{
    return kind_ == AutomationTiming::Kind::weekly ? weekly_.minute : daily_.minute;
}

QAbstractButton* AutomationEditor::missedRunChoice(AutomationMissedRunPolicy policy) const
{
    return policy == AutomationMissedRunPolicy::skip ? skipChoice_ : runOnceChoice_;
}

void AutomationEditor::refresh()
{
    agent_->setSelection(optionalIDValue(draft_.agentID));
    kindControl_->setSelection(QString(rawValue(kind_)));
    for (int part = 0; part < timing_->layout()->count(); ++part) {
        if (QWidget* shown = timing_->layout()->itemAt(part)->widget())
            shown->setVisible(part == static_cast<int>(kind_));
    }
    for (const TimeOfDay& controls : {daily_, weekly_}) {
        controls.hour->setSelection(QVariant(hour_));
        controls.minute->setSelection(QVariant(minute_));
    }
    weekdaySelect_->setSelection(QVariant(weekday_));

    const QDateTime shown = start_.toDateTime().toTimeZone(pickerZone());
    const QDateTime wallTime(shown.date(), shown.time(), Qt::UTC);
    for (QDateTimeEdit* picker : {once_, firstRun_}) {
        if (picker->dateTime() == wallTime)
            continue;
        const QSignalBlocker quiet(picker);
        picker->setDateTime(wallTime);
    }
    skipChoice_->setChecked(draft_.missedRunPolicy == AutomationMissedRunPolicy::skip);
    runOnceChoice_->setChecked(draft_.missedRunPolicy == AutomationMissedRunPolicy::runOnce);
    refreshFooter();
}

void AutomationEditor::refreshFooter()
{
    const std::optional<QString> problem = validationIssue();
    const std::optional<QString> shown = issue_ ? issue_ : problem;
    messageRow_->setVisible(shown.has_value());
    if (shown) {
        const QColor colour = issue_ ? OfficeColors::orange() : OfficeColors::muted();
        messageSymbol_->setPixmap(OfficeIcons::pixmap(issue_ ? u"exclamationmark.circle"_s : u"info.circle"_s, colour, 12,
                                                      devicePixelRatioF()));
        message_->setText(*shown);
        OfficeColors::setTextColour(message_, colour);
    }
    kit::setEnabledOr(primary_, problem.value_or(QString()));
}

} // namespace lnh
