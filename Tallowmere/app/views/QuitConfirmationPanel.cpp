#include "app/views/QuitConfirmationPanel.h"

#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/TextLabel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QtMath>
#include <QVBoxLayout>

#include <memory>

namespace lnh {

namespace {

const QColor destructive = QColor::fromRgbF(0.949f, 0.647f, 0.788f);

constexpr int panelWidth = 620;

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

QColor white(qreal alpha)
{
    return withAlpha(Qt::white, alpha);
}

// --- Symbols --------------------------------------------------------------------------------------

enum class Symbol { power, checkmarkShield, warning };

void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour, qreal strokeWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    switch (symbol) {
    case Symbol::power: {
        const qreal r = s * 0.42;
        const QRectF circle(c.x() - r, c.y() - r + s * 0.04, 2 * r, 2 * r);
        painter.drawArc(circle, 60 * 16, -300 * 16); // open at the top
        painter.drawLine(QPointF(c.x(), c.y() - s * 0.46), QPointF(c.x(), c.y() - s * 0.02));
        break;
    }
    case Symbol::checkmarkShield: {
        const qreal w = s * 0.8, h = s * 0.92;
        const qreal left = c.x() - w / 2, top = c.y() - h / 2;
        QPainterPath shield;
        shield.moveTo(c.x(), top);
        shield.cubicTo(c.x() + w * 0.2, top + h * 0.1, left + w * 0.8, top + h * 0.12, left + w, top + h * 0.14);
        shield.cubicTo(left + w, top + h * 0.62, c.x() + w * 0.2, top + h * 0.9, c.x(), top + h);
        shield.cubicTo(c.x() - w * 0.2, top + h * 0.9, left, top + h * 0.62, left, top + h * 0.14);
        shield.cubicTo(left + w * 0.2, top + h * 0.12, c.x() - w * 0.2, top + h * 0.1, c.x(), top);
        painter.drawPath(shield);
        QPainterPath check;
        check.moveTo(c.x() - w * 0.24, c.y() + h * 0.02);
        check.lineTo(c.x() - w * 0.05, c.y() + h * 0.2);
        check.lineTo(c.x() + w * 0.26, c.y() - h * 0.16);
        painter.drawPath(check);
        break;
    }
    case Symbol::warning: {
        const qreal w = s * 0.96, h = s * 0.86;
        QPainterPath triangle;
        triangle.moveTo(c.x(), c.y() - h / 2);
        triangle.lineTo(c.x() + w / 2, c.y() + h / 2);
        triangle.lineTo(c.x() - w / 2, c.y() + h / 2);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.drawLine(QPointF(c.x(), c.y() - h * 0.12), QPointF(c.x(), c.y() + h * 0.16));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(c.x(), c.y() + h * 0.33), strokeWidth * 0.6, strokeWidth * 0.6);
        break;
    }
    }
    painter.restore();
}

// A symbol that stands before the first line of a text.
class SymbolWidget : public QWidget {
public:
    SymbolWidget(Symbol symbol, const QColor& colour, qreal size, qreal stroke, QWidget* parent)
        : QWidget(parent), symbol_(symbol), colour_(colour), size_(size), stroke_(stroke)
    {
        const int side = qCeil(size * 1.25);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF box(QPointF(0, 0), QSizeF(size_, size_));
        drawSymbol(painter, symbol_, box.translated(QRectF(rect()).center() - box.center()), colour_, stroke_);
    }

private:
    Symbol symbol_;
    QColor colour_;
    qreal size_;
    qreal stroke_;
};

// The power symbol on its faint mint tile at the head of the panel.
class PowerTile : public QWidget {
public:
    explicit PowerTile(QWidget* parent) : QWidget(parent) { setFixedSize(46, 46); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(OfficeColors::mint(), 0.08));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        drawSymbol(painter, Symbol::power, QRectF(13, 13, 20, 20), OfficeColors::mint(), 2.2);
    }
};

// A faint rounded surface behind a group of texts.
class Box : public QWidget {
public:
    Box(const QColor& fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor fill_;
    qreal radius_;
};

// A symbol with a text that may wrap beside it.
QLabel* symbolRow(QWidget* parent, QVBoxLayout* into, const QString& name, Symbol symbol, qreal size,
                  QFont::Weight weight, const QColor& colour, const QString& text = {}, QWidget** rowOut = nullptr)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* symbolWidget = new SymbolWidget(symbol, colour, size, size >= 13 ? 1.4 : 1.25, row);
    QLabel* label = kit::textLabel(name, text, OfficeFonts::system(size, weight), colour, row, true);
    // Centre the symbol on the first line of the text.
    const int lineHeight = QFontMetrics(label->font()).height();
    symbolWidget->setFixedHeight(std::max(symbolWidget->height(), lineHeight));
    layout->addWidget(symbolWidget, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    into->addWidget(row);
    if (rowOut)
        *rowOut = row;
    return label;
}

// --- Buttons -------------------------------------------------------------------------------------

// The office's quiet and primary push buttons.
class SurfaceButton : public QPushButton {
public:
    SurfaceButton(const QString& text, bool primary, QWidget* parent) : QPushButton(text, parent), primary_(primary)
    {
        setFont(OfficeFonts::system(12.5, QFont::DemiBold));
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 30, std::max(20, metrics.height()) + 18};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse();
        if (isDown())
            painter.setOpacity(0.82);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (primary_) {
            QLinearGradient gradient(shape.topLeft(), shape.bottomLeft());
            gradient.setColorAt(0, withAlpha(OfficeColors::mint(), hovered ? 1.0 : 0.94));
            gradient.setColorAt(1, OfficeColors::accentShade());
            painter.setBrush(gradient);
            painter.setPen(QPen(white(0.16), 1));
        } else {
            painter.setBrush(hovered ? QColor(53, 53, 51) : QColor(41, 41, 42));
            painter.setPen(QPen(white(hovered ? 0.14 : 0.065), 1));
        }
        painter.drawRoundedRect(shape, 9, 9);
        if (hasFocus()) {
            // Keyboard users need to see which button Space presses.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withAlpha(OfficeColors::mint(), 0.55), 1));
            painter.drawRoundedRect(shape.adjusted(1.5, 1.5, -1.5, -1.5), 7.5, 7.5);
        }
        painter.setPen(primary_ ? OfficeColors::onAccent() : QColor(228, 226, 220));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool primary_;
};

// Escape reaches reject(); closing through the window manager is refused, since the owner must
// choose.
class PanelWindow : public QDialog {
public:
    std::function<void()> onEscape;

    void reject() override
    {
        if (onEscape)
            onEscape();
    }

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

// --- QuitDestructiveButton -----------------------------------------------------------------------

QuitDestructiveButton::QuitDestructiveButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFont(OfficeFonts::system(12.5, QFont::DemiBold));
    setAttribute(Qt::WA_Hover);
}

QSize QuitDestructiveButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 30, metrics.height() + 22};
}

void QuitDestructiveButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(withAlpha(destructive, hovered_ ? 0.15 : 0.08));
    painter.setPen(QPen(withAlpha(destructive, hovered_ ? 0.7 : 0.4), 1));
    painter.drawRoundedRect(shape, 9, 9);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(destructive, 0.55), 1));
        painter.drawRoundedRect(shape.adjusted(1.5, 1.5, -1.5, -1.5), 7.5, 7.5);
    }
    painter.setPen(destructive);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void QuitDestructiveButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void QuitDestructiveButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

bool QuitDestructiveButton::hitButton(const QPoint& position) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    return shape.contains(QPointF(position));
}

// --- QuitConfirmationView ------------------------------------------------------------------------

QuitConfirmationView::QuitConfirmationView(OfficeStore& store, std::function<void(bool)> finish,
                                           std::function<void()> background, NextOccurrence nextOccurrence,
                                           QWidget* parent)
    : QWidget(parent), store_(&store), nextOccurrence_(std::move(nextOccurrence))
{
    setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OfficeColors::panel());
    palette.setColor(QPalette::WindowText, white(0.93));
    setPalette(palette);
    setFixedWidth(panelWidth);

    const QColor text = white(0.93);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(28, 28, 28, 28);
    root->setSpacing(22);

    // Header
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(new PowerTile(header), 0, Qt::AlignVCenter);
    auto* titles = new QWidget(header);
    auto* titlesLayout = new QVBoxLayout(titles);
    titlesLayout->setContentsMargins(0, 0, 0, 0);
    titlesLayout->setSpacing(5);
    titlesLayout->addWidget(kit::textLabel(QStringLiteral("title"), QStringLiteral("Stop your office?"),
                                           OfficeFonts::system(23, QFont::Bold), text, titles, true));
    headline_ = kit::textLabel(QStringLiteral("headline"), {}, OfficeFonts::system(14, QFont::DemiBold), white(0.8),
                               titles, true);
    titlesLayout->addWidget(headline_);
    headerLayout->addWidget(titles, 1, Qt::AlignVCenter);
    root->addWidget(header);

    // Explanation
    auto* explanation = new QWidget(this);
    auto* explanationLayout = new QVBoxLayout(explanation);
    explanationLayout->setContentsMargins(0, 0, 0, 0);
    explanationLayout->setSpacing(10);
    const QFont explanationFont = OfficeFonts::system(13);
    consequence_ = kit::textLabel(QStringLiteral("consequence"), {}, explanationFont, text, explanation, true);
    explanationLayout->addWidget(consequence_);
    explanationLayout->addWidget(kit::textLabel(
        QStringLiteral("backgroundNote"),
        QStringLiteral("Continue in background closes the interface while the resident runtime keeps agents, "
                       "questions and schedules available. Reopening LNH connects to the same runtime."),
        explanationFont, OfficeColors::muted(), explanation, true));
    explanationLayout->addWidget(
        kit::textLabel(QStringLiteral("draftsNote"),
                       QStringLiteral("Unsent message drafts and unfinished recordings may be lost."),
                       explanationFont, OfficeColors::muted(), explanation, true));
    connectedOffices_ = kit::textLabel(
        QStringLiteral("connectedOfficesNote"),
        QStringLiteral("Connected offices may keep working. Quitting stops this app from receiving their replies; "
                       "it does not stop their agents."),
        explanationFont, OfficeColors::muted(), explanation, true);
    explanationLayout->addWidget(connectedOffices_);
    pausedOffices_ = kit::textLabel(
        QStringLiteral("pausedOfficesNote"),
        QStringLiteral("Offices with interrupted assignments are paused until you resume them."), explanationFont,
        OfficeColors::muted(), explanation, true);
    explanationLayout->addWidget(pausedOffices_);
    root->addWidget(explanation);

    // What stays
    auto* saved = new Box(white(0.045), 11, this);
    auto* savedLayout = new QVBoxLayout(saved);
    savedLayout->setContentsMargins(16, 16, 16, 16);
    savedLayout->setSpacing(11);
    symbolRow(saved, savedLayout, QStringLiteral("savedTitle"), Symbol::checkmarkShield, 13, QFont::DemiBold, text,
              QStringLiteral("Everything already saved stays"));
    savedLayout->addWidget(kit::textLabel(
        QStringLiteral("savedNote"),
        QStringLiteral("Tasks, project knowledge, files and conversation history remain on disk."),
        OfficeFonts::system(12), OfficeColors::muted(), saved, true));
    schedules_ = new QWidget(saved);
    auto* schedulesLayout = new QVBoxLayout(schedules_);
    schedulesLayout->setContentsMargins(0, 0, 0, 0);
    schedulesLayout->setSpacing(11);
    schedulesLayout->addWidget(new Divider(schedules_));
    counts_ = kit::textLabel(QStringLiteral("counts"), {}, OfficeFonts::system(12, QFont::Medium), text, schedules_,
                             true);
    schedulesLayout->addWidget(counts_);
    nextScheduled_ = kit::textLabel(QStringLiteral("nextScheduled"), {}, OfficeFonts::system(11),
                                    OfficeColors::muted(), schedules_, true);
    schedulesLayout->addWidget(nextScheduled_);
    schedulesLayout->addWidget(kit::textLabel(
        QStringLiteral("schedulesNote"),
        QStringLiteral("They will not run while the app is closed. Missed schedules "
                       "follow their saved skip or catch-up policy after reopening."),
        OfficeFonts::system(11), OfficeColors::muted(), schedules_, true));
    savedLayout->addWidget(schedules_);
    root->addWidget(saved);

    // A write that failed: what is on disk may be older than what the owner sees.
    saveIssue_ = symbolRow(this, root, QStringLiteral("saveIssue"), Symbol::warning, 12, QFont::Normal,
                           OfficeColors::orange(), {}, &saveIssueRow_);

    root->addWidget(kit::textLabel(QStringLiteral("wakeNote"),
                                   QStringLiteral("Waking this computer does not reopen a quit app."),
                                   OfficeFonts::system(11), OfficeColors::muted(), this, true));

    // Choices
    auto* buttons = new QWidget(this);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(12);
    buttonsLayout->addStretch(1);
    auto* cancel = new SurfaceButton(QStringLiteral("Cancel"), false, buttons);
    cancel->setObjectName(QStringLiteral("keepOfficeRunning"));
    // Return always means "Cancel", whichever button has the focus: it must never quit.
    cancel->setAutoDefault(false);
    cancel->setDefault(true);
    auto* continueInBackground = new SurfaceButton(QStringLiteral("Continue in background"), true, buttons);
    continueInBackground->setObjectName(QStringLiteral("continueOfficeInBackground"));
    continueInBackground->setAutoDefault(false);
    quit_ = new QuitDestructiveButton(QStringLiteral("Quit Lanternhall"), buttons);
    quit_->setObjectName(QStringLiteral("confirmOfficeQuit"));
    quit_->setAutoDefault(false);
    buttonsLayout->addWidget(cancel);
    buttonsLayout->addWidget(continueInBackground);
    buttonsLayout->addWidget(quit_);
    root->addWidget(buttons);

    connect(cancel, &QPushButton::clicked, this, [finish] { finish(false); });
    connect(continueInBackground, &QPushButton::clicked, this, [background] { background(); });
    connect(quit_, &QPushButton::clicked, this, [finish] { finish(true); });

    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state || property == OfficeStore::Property::saveIssue)
            refresh();
    });
    refresh();
}

void QuitConfirmationView::refresh()
{
    if (!store_)
        return;
    const QuitWorkSummary summary = QuitWorkSummary::of(*store_, Date::now(), nextOccurrence_);
    const bool localWork = summary.localAgentCount >= 1;

    headline_->setText(summary.headline());
    consequence_->setText(localWork
                              ? QStringLiteral("Quitting stops running sessions on this computer. Work that an "
                                               "agent has not saved may be lost. Interrupted assignments need review "
                                               "before you retry them.")
                              : QStringLiteral("Local agents, incoming messages and scheduled work need Lanternhall "
                                               "to stay open."));
    connectedOffices_->setVisible(summary.remoteRunCount >= 1);
    pausedOffices_->setVisible(localWork || summary.remoteRunCount >= 1);

    const auto plural = [](qint64 count, const QString& one, const QString& many) -> QString {
        return QString::number(count) + (count == 1 ? one : many);
    };
    schedules_->setVisible(summary.automationCount + summary.eventRuleCount > 0 || summary.queuedCount >= 1);
    counts_->setText(plural(summary.automationCount, QStringLiteral(" scheduled routine"),
                            QStringLiteral(" scheduled routines"))
                     + QStringLiteral(" · ")
                     + plural(summary.eventRuleCount, QStringLiteral(" event rule"), QStringLiteral(" event rules"))
                     + QStringLiteral(" · ") + QString::number(summary.queuedCount) + QStringLiteral(" queued"));
    nextScheduled_->setVisible(summary.nextAutomation.has_value());
    nextScheduled_->setText(QStringLiteral("Next scheduled: ") + summary.nextAutomation.value_or(QString()));

    const std::optional<QString>& issue = store_->saveIssue();
    saveIssueRow_->setVisible(issue.has_value());
    saveIssue_->setText(QStringLiteral("Some recent changes could not be saved. ") + issue.value_or(QString()));

    quit_->setText(localWork ? QStringLiteral("Stop work and quit") : QStringLiteral("Quit Lanternhall"));
    quit_->updateGeometry();

    // As tall as the texts need at the panel's width: they wrap instead of being cut.
    setFixedHeight(layout()->totalHeightForWidth(panelWidth));
}

// --- QuitConfirmationPanel -----------------------------------------------------------------------

QuitConfirmationPanel::QuitConfirmationPanel(NextOccurrence nextOccurrence, QObject* parent)
    : QObject(parent), nextOccurrence_(std::move(nextOccurrence))
{
}

QuitConfirmationPanel::~QuitConfirmationPanel()
{
    delete panel_.data();
}

void QuitConfirmationPanel::dismiss()
{
    QDialog* shown = panel_;
    if (!shown)
        return;
    panel_ = nullptr;
    shown->hide();
    shown->deleteLater();
}

void QuitConfirmationPanel::show(OfficeStore& store, std::function<void()> cancel, std::function<void()> background,
                                 std::function<void(bool)> completion)
{
    if (panel_) {
        panel_->show();
        panel_->raise();
        panel_->activateWindow();
        return;
    }

    auto* window = new PanelWindow;
    window->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(QStringLiteral("Quit Lanternhall?"));

    // The panel object may be gone by the time the owner answers; the answer still goes out.
    // One answer per panel: a second press arriving before the window is gone changes nothing.
    const auto answered = std::make_shared<bool>(false);
    const auto finish = [panel = QPointer<QuitConfirmationPanel>(this), cancel, completion, answered](bool confirmed) {
        if (*answered)
            return;
        *answered = true;
        if (!confirmed && cancel)
            cancel();
        if (panel && panel->panel_) {
            QDialog* shown = panel->panel_;
            panel->panel_ = nullptr;
            shown->hide();
            // The press that led here is still being delivered inside the window.
            shown->deleteLater();
        }
        if (completion)
            completion(confirmed);
    };
    const auto continueInBackground = [finish, background, answered] {
        if (*answered)
            return;
        finish(false);
        if (background)
            background();
    };
    window->onEscape = [finish] { finish(false); };

    auto* view = new QuitConfirmationView(store, finish, continueInBackground, nextOccurrence_, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view);
    window->setPalette(view->palette());
    window->adjustSize();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());

    panel_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace lnh
