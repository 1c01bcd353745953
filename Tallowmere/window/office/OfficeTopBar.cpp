#include "window/office/OfficeTopBar.h"

#include "accounts/views/UsageToolbar.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/settings/SettingsSections.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal symbolPoints = 16;
constexpr qreal activeSymbolPoints = 11;

QString sidebarSymbol()
{
    return QStringLiteral("sidebar.left");
}

QString pauseSymbol(bool paused)
{
    return paused ? QStringLiteral("play.fill") : QStringLiteral("pause");
}

QString pauseTitle(bool paused, bool local)
{
    if (local)
        return paused ? u"Resume"_s : u"Pause"_s;
    return paused ? u"Resume delivery"_s : u"Pause delivery"_s;
}

QString pauseHelp(bool local)
{
    if (local)
        return u"Control task delivery in this office"_s;
    return u"Hold or resume queued assignments from Lanternhall. "
           u"Running remote work and direct conversations continue."_s;
}

} // namespace

OfficeTopBar::OfficeTopBar(OfficeWindowState& state, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), state_(state), changed_(std::move(changed))
{
    setFixedHeight(barHeight + 1);
    setFont(OfficeFonts::sized(font(), 11, QFont::Medium));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(21, 0, 21, 1);
    row_->setSpacing(13);

    toggleSidebar_ = new QAction(this);
    toggleSidebar_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    toggleSidebar_->setShortcutContext(Qt::WindowShortcut);
    connect(toggleSidebar_, &QAction::triggered, this, [this] {
        act([this] { state_.compactRail = !state_.compactRail; });
    });
    addAction(toggleSidebar_);

    sidebarButton_ = new OfficeSymbolButton(sidebarSymbol(), symbolPoints, QSize(22, 22), this);
    sidebarButton_->setObjectName(u"sidebarToggle"_s);
    connect(sidebarButton_, &QAbstractButton::clicked, toggleSidebar_, &QAction::trigger);
    row_->addWidget(sidebarButton_);

    building_ = new QLabel(this);
    building_->setObjectName(u"officeSymbol"_s);
    row_->addWidget(building_);

    // In a narrow window the names give way to the buttons, cut with an ellipsis.
    title_ = new ElidedLabel(OfficeFonts::sized(font(), 12, QFont::DemiBold), QColor(), this);
    title_->setObjectName(u"officeTitle"_s);
    row_->addWidget(title_);

    subtitle_ = new ElidedLabel(OfficeFonts::sized(font(), 11, QFont::Normal), QColor(), this);
    subtitle_->setObjectName(u"officeSubtitle"_s);
    row_->addWidget(subtitle_);

    activeCount_ = new QWidget(this);
    activeCount_->setObjectName(u"activeCount"_s);
    auto* active = new QHBoxLayout(activeCount_);
    active->setContentsMargins(0, 0, 0, 0);
    active->setSpacing(4);
    activeSymbol_ = new QLabel(activeCount_);
    activeText_ = new QLabel(activeCount_);
    activeText_->setObjectName(u"activeCountText"_s);
    active->addWidget(activeSymbol_);
    active->addWidget(activeText_);
    row_->addWidget(activeCount_);

    row_->addStretch(1);

    usage_ = new UsageToolbar(
        state_.store(), [this] { act([this] { office::showSettings(state_, SettingsSection::accounts); }); }, this);
    row_->addWidget(usage_);

    pause_ = new OfficeQuietButton(QString(), false, this);
    pause_->setObjectName(u"pauseButton"_s);
    connect(pause_, &QAbstractButton::clicked, this, &OfficeTopBar::togglePause);
    row_->addWidget(pause_);

    refresh();
}

void OfficeTopBar::addTrailingWidget(QWidget* widget)
{
    row_->addWidget(widget);
}

void OfficeTopBar::act(const std::function<void()>& change)
{
    change();
    if (changed_)
        changed_();
}

void OfficeTopBar::togglePause()
{
    act([this] {
        if (const std::optional<Office> shown = state_.office())
            state_.store().togglePause(shown->id);
    });
}

void OfficeTopBar::refresh()
{
    const QString sidebarHelp = state_.compactRail ? u"Expand sidebar"_s : u"Collapse sidebar"_s;
    if (sidebarButton_->accessibleName() != sidebarHelp) {
        sidebarButton_->setToolTip(sidebarHelp);
        sidebarButton_->setAccessibleName(sidebarHelp);
        toggleSidebar_->setText(sidebarHelp);
    }

    // The symbols are redrawn only when the theme or the screen changed.
    const QColor muted = OfficeColors::muted();
    const QColor mint = OfficeColors::mint();
    const qreal ratio = devicePixelRatioF();
    const bool newScreen = ratio != ratioShown_;
    ratioShown_ = ratio;
    if (muted != mutedShown_ || newScreen) {
        mutedShown_ = muted;
        building_->setPixmap(OfficeIcons::pixmap(u"building.2"_s, muted, symbolPoints, ratio));
        OfficeColors::setTextColour(subtitle_, muted);
    }
    if (mint != mintShown_ || newScreen) {
        mintShown_ = mint;
        activeSymbol_->setPixmap(OfficeIcons::pixmap(u"bolt.fill"_s, mint, activeSymbolPoints, ratio));
        OfficeColors::setTextColour(activeText_, mint);
    }
    OfficeColors::setTextColour(title_, QColor(232, 230, 224));

    // A chosen cloud office takes the office's place in the bar, without its count or pause.
    const std::optional<CloudOfficeSummary> cloud = state_.cloudOffice();
    const std::optional<Office> shown = cloud ? std::nullopt : state_.office();
    title_->setText(cloud ? cloud->name : shown ? shown->name : u"Office"_s);
    subtitle_->setText(cloud ? u"/  Cloud runtime"_s : u"/  "_s + state_.companyName());

    const qsizetype active = shown && shown->isLocal() ? state_.taskIndex().activeCount() : 0;
    activeText_->setText(QString::number(active) + u" active"_s);
    activeCount_->setVisible(active > 0);

    pause_->setVisible(shown.has_value());
    if (shown) {
        const bool local = shown->isLocal();
        pause_->setText(pauseTitle(shown->paused, local));
        pause_->setSymbol(pauseSymbol(shown->paused));
        pause_->setForeground(shown->paused ? OfficeColors::orange() : muted);
        pause_->setToolTip(pauseHelp(local));
    }
}

void OfficeTopBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), OfficeColors::line());
}

} // namespace lnh
