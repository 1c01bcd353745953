#include "window/settings/SettingsView.h"

#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "cloud/CloudDelegations.h"
#include "lifecycle/Updates.h"
#include "lifecycle/views/LifecycleSettingsView.h"
#include "lifecycle/views/WelcomeView.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "window/settings/SettingsSections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int sidebarWidth = 218;
constexpr int contentWidth = 780;

QFont tracked(qreal size, QFont::Weight weight, qreal tracking)
{
    QFont font = OfficeFonts::system(size, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// A section's row in the sidebar: its symbol in a 17-point frame and its title, white and
// semibold while shown, muted otherwise. Where the sidebar is too short for every row at its full
// height (as in the window's default size), the rows give up some of their room above and below the
// title, down to a limit, before the list scrolls and hides its last rows and the version line.
class SectionButton : public OfficeNavigationButton {
public:
    SectionButton(const SettingsSectionInfo& section, QWidget* parent) : OfficeNavigationButton(parent), section_(section)
    {
        setObjectName(u"section-"_s + section.id);
        setAccessibleName(section.title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    }

    QSize sizeHint() const override { return measured(rise); }
    QSize minimumSizeHint() const override { return measured(leastRise); }

protected:
    void paintLabel(QPainter& painter) override
    {
        const QColor colour = isSelected() ? QColor(Qt::white) : OfficeColors::muted();
        const qreal middle = height() / 2.0;
        const qreal points = 13;
        painter.drawPixmap(QPointF(inset + (frame - points) / 2, middle - points / 2),
                           OfficeIcons::pixmap(section_.symbol, colour, points, devicePixelRatioF()));
        const QFont font = labelFont();
        const qreal left = inset + frame + gap;
        const qreal available = std::max<qreal>(0, width() - left - inset);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(left, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(section_.title, Qt::ElideRight, available));
    }

public:
    // Where the title starts.
    static constexpr qreal labelIndent = 12 + 17 + 9;

private:
    QFont labelFont() const { return OfficeFonts::system(12, isSelected() ? QFont::DemiBold : QFont::Normal); }
    QSize measured(qreal above) const
    {
        const QFontMetricsF metrics(labelFont());
        return QSize(int(std::ceil(inset + frame + gap + metrics.horizontalAdvance(section_.title) + inset)),
                     int(std::ceil(std::max<qreal>(frame, metrics.height()) + 2 * above)));
    }

    static constexpr qreal inset = 12;
    static constexpr qreal rise = 11;
    static constexpr qreal leastRise = 6;
    static constexpr qreal frame = 17;
    static constexpr qreal gap = 9;
    SettingsSectionInfo section_;
};

// The version line's two lines never wrap in the sidebar's width, so it keeps one height whatever
// the width: a height that follows the width would hold the sidebar's list at its full height, and
// its rows could not give way.
class VersionLine : public SpacedLabel {
public:
    using SpacedLabel::SpacedLabel;
    bool hasHeightForWidth() const override { return false; }
};

QLabel* mutedLabel(const QString& text, qreal size, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(OfficeFonts::system(size));
    label->setTextFormat(Qt::PlainText);
    OfficeColors::setTextColour(label, OfficeColors::muted());
    return label;
}

} // namespace

SettingsView::SettingsView(OfficeStore& store, const Office& office, SettingsPageRequests requests, QWidget* parent)
    : QWidget(parent), context_(new SettingsPageContext(store, office, std::move(requests), this))
{
    setObjectName(u"settingsView"_s);
    context_->loadBuffers();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(this));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildSidebar());
    auto* rule = new QWidget(this);
    rule->setFixedWidth(1);
    OfficeColors::fillBackground(rule, OfficeColors::line());
    body->addWidget(rule);
    auto* area = new QWidget(this);
    area->setObjectName(u"settingsContent"_s);
    OfficeColors::fillBackground(area, OfficeColors::panel());
    area_ = new QVBoxLayout(area);
    area_->setContentsMargins(0, 0, 0, 0);
    area_->setSpacing(0);
    body->addWidget(area, 1);
    column->addLayout(body, 1);

    connect(context_, &SettingsPageContext::stateChanged, this, &SettingsView::showDialogs);
    showSection();
}

SettingsView::~SettingsView()
{
    // Sections put aside and not deleted yet read the page's context, which goes with the page.
    for (const QPointer<QWidget>& section : std::as_const(retired_))
        delete section.data();
}

QString SettingsView::signOutMessage(const QString& accountID, const std::optional<EngineInfo>& provider)
{
    if (accountID == u"antigravity")
        return u"Antigravity uses Google's system sign-in. Signing out may also disconnect Antigravity outside Lanternhall. "
               u"Assigned agents will need you to sign in again."_s;
    if (accountID == u"claude")
        return u"This default profile is also used by Claude Code\u2019s CLI. Signing out also ends its login session. Other "
               u"accounts stay connected."_s;
    if (provider && provider->family() == u"codex")
        return u"Only this Lanternhall subscription will be signed out. Codex Desktop stays signed in. Assigned agents will "
               u"need this account to reconnect."_s;
    return u"Only this subscription will be signed out. Assigned agents will need it to reconnect."_s;
}

QString SettingsView::versionLine(const QString& install)
{
    return LifecycleSettingsView::versionText(install) + u" \u00b7 Local"_s;
}

QWidget* SettingsView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"settingsHeader"_s);
    header->setFixedHeight(60);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(8);
    auto* title = new QLabel(u"Settings"_s, header);
    title->setObjectName(u"settingsTitle"_s);
    title->setFont(tracked(19, QFont::DemiBold, -0.4));
    row->addWidget(title);
    row->addStretch(1);

    auto* symbol = new QLabel(header);
    symbol->setPixmap(OfficeIcons::pixmap(u"building.2"_s, OfficeColors::muted(), 12, devicePixelRatioF()));
    row->addWidget(symbol);
    officeName_ = mutedLabel(context_->current().name, 12, header);
    officeName_->setObjectName(u"officeName"_s);
    row->addWidget(officeName_);

    auto* close = new OfficeSymbolButton(u"xmark"_s, 13, QSize(30, 30), header);
    close->setObjectName(u"closeSettings"_s);
    close->setHelp(u"Close settings"_s);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (context_->requests().close)
            context_->requests().close();
    });
    row->addWidget(close);
    return header;
}

QWidget* SettingsView::buildSidebar()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"settingsSidebar"_s);
    // 218 points, or wider where this desktop's font needs more for the longest title.
    const QFontMetricsF selected(OfficeFonts::system(12, QFont::DemiBold));
    qreal longest = 0;
    for (const SettingsSectionInfo& section : office::settingsSections())
        longest = std::max(longest, selected.horizontalAdvance(section.title));
    scroll->setFixedWidth(std::max(sidebarWidth, int(std::ceil(2 * 12 + SectionButton::labelIndent + longest + 12 + 6))));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin bar without arrows, so the sections' titles keep their room.
    OfficeColors::thinScrollBar(scroll->verticalScrollBar());
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    OfficeColors::fillBackground(list, OfficeColors::desk());
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(12, 24, 12, 12);
    column->setSpacing(5);

    auto* heading = mutedLabel(u"YOUR OFFICE"_s, 9, list);
    heading->setFont(tracked(9, QFont::DemiBold, 1.1));
    heading->setContentsMargins(12, 0, 12, 12);
    column->addWidget(heading);

    for (const SettingsSectionInfo& section : office::settingsSections()) {
        auto* button = new SectionButton(section, list);
        const SettingsSection chosen = section.section;
        connect(button, &QAbstractButton::clicked, this, [this, chosen] {
            setSection(chosen);
            Q_EMIT sectionChosen(chosen);
        });
        column->addWidget(button);
        navigation_.append({chosen, button});
    }

    auto* version = new VersionLine(OfficeFonts::system(10), OfficeColors::muted(), 5, list);
    version->setObjectName(u"versionLine"_s);
    version->setText(u"Lanternhall\n"_s + versionLine(LifecycleUpdater::runningInstall()));
    version->setContentsMargins(12, 12, 12, 12);
    column->addWidget(version);
    column->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

void SettingsView::setSection(SettingsSection section)
{
    section_ = section;
    showSection();
}

void SettingsView::refresh()
{
    officeName_->setText(context_->current().name);
}

void SettingsView::setMacPermissionAgentID(const std::optional<QUuid>& agentID)
{
    if (agentID == context_->macPermissionAgentID())
        return;
    context_->setMacPermissionAgentID(agentID);
    scrollToSavedPermissions();
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::Show)
        scrollToSavedPermissions();
    return QWidget::eventFilter(watched, event);
}

void SettingsView::scrollToSavedPermissions()
{
    if (section_ != SettingsSection::macAccess || !context_->macPermissionAgentID())
        return;
    const QPointer<QScrollArea> scroll = qobject_cast<QScrollArea*>(content_);
    if (!scroll)
        return;
    // After the layouts that are pending now, so that the permissions stand where they will be seen.
    QMetaObject::invokeMethod(
        this,
        [scroll] {
            if (!scroll || !scroll->widget())
                return;
            const QWidget* saved = scroll->widget()->findChild<QWidget*>(u"savedMacPermissions"_s);
            if (!saved)
                return;
            scroll->verticalScrollBar()->setValue(saved->mapTo(scroll->widget(), QPoint()).y());
        },
        Qt::QueuedConnection);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    context_->loadBuffers();
    accounts::refreshProviders(context_->store());
}

void SettingsView::showSection()
{
    for (const auto& [section, button] : std::as_const(navigation_))
        button->setSelected(section == section_);
    if (shownSection_ == section_)
        return;
    shownSection_ = section_;
    if (content_) {
        // Later, not now: a section's own link may have asked for the change; out of the page
        // at once, so nothing finds it meanwhile.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
        retired_.append(content_);
    }

    const SettingsSectionInfo& info = office::sectionInfo(section_);
    if (info.page) {
        // A section with a page of its own fills the whole area, with no title and no scrolling of
        // the page's own.
        content_ = makeSection(section_);
        area_->addWidget(content_, 1);
        return;
    }

    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"sectionScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    OfficeColors::fillBackground(page, OfficeColors::panel());
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(30, 30, 30, 30);
    auto* stackHolder = new QWidget(page);
    stackHolder->setMaximumWidth(contentWidth);
    auto* stack = new QVBoxLayout(stackHolder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(27);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    auto* title = new QLabel(info.title, stackHolder);
    title->setObjectName(u"sectionTitle"_s);
    title->setFont(tracked(26, QFont::DemiBold, -0.6));
    titles->addWidget(title);
    auto* subtitle = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, stackHolder);
    subtitle->setObjectName(u"sectionSubtitle"_s);
    subtitle->setText(info.subtitle);
    titles->addWidget(subtitle);
    stack->addLayout(titles);

    QWidget* section = context_->isRemote() && info.remote ? info.remote(*context_, stackHolder) : makeSection(section_);
    section->setParent(stackHolder);
    stack->addWidget(section);
    stack->addStretch(1);
    // At most 780 wide, at the leading edge of the area.
    outer->addWidget(stackHolder, 1);
    outer->addStretch(0);
    scroll->setWidget(page);
    scroll->installEventFilter(this);
    content_ = scroll;
    area_->addWidget(content_, 1);
}

QWidget* SettingsView::makeSection(SettingsSection section)
{
    const SettingsSectionInfo& info = office::sectionInfo(section);
    auto* holder = new QWidget;
    holder->setObjectName(u"section-"_s + info.id + u"-content"_s);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    const auto configureSection = [page = QPointer<SettingsView>(this)](SettingsSection chosen) {
        if (!page)
            return;
        page->setSection(chosen);
        Q_EMIT page->sectionChosen(chosen);
    };
    // A section with a page of its own fills the area.
    column->addWidget(info.make({*context_, configureSection, holder}), info.page ? 1 : 0);
    return holder;
}

void SettingsView::showDialogs()
{
    SettingsPageState& state = context_->state();
    if (state.logout && !signOutAlert_) {
        const QString id = *state.logout;
        // The question stands in the alert itself too: a sheet shows no window title.
        auto* alert = new QMessageBox(QMessageBox::Warning, u"Sign out of this account?"_s, u"Sign out of this account?"_s,
                                      QMessageBox::NoButton, this);
        alert->setInformativeText(signOutMessage(id, accounts::providerInfo(context_->store(), id)));
        alert->setObjectName(u"signOutAlert"_s);
        // Left to itself the box wraps the explanation into a narrow column of five lines.
        if (auto* explanation = alert->findChild<QLabel*>(u"qt_msgbox_informativelabel"_s))
            explanation->setMinimumWidth(340);
        alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
        QPushButton* signOut = alert->addButton(u"Sign out"_s, QMessageBox::DestructiveRole);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert, &QMessageBox::finished, this, [this, alert, signOut, id] {
            if (alert->clickedButton() == signOut)
                accounts::signOut(context_->store(), id);
            context_->state().logout.reset();
        });
        signOutAlert_ = alert;
        alert->open();
    }
    if (state.showSetup && !setupSheet_) {
        const Office current = context_->current();
        std::optional<QUuid> officeID;
        if (current.isLocal())
            officeID = current.id;
        auto* sheet = new WelcomeView(
            context_->store(), true, officeID,
            [this](const CompanySetupCompletion& completion) {
                context_->state().showSetup = false;
                if (context_->requests().openOffice)
                    context_->requests().openOffice(completion.officeID, false);
            },
            this);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            context_->state().showSetup = false;
            sheet->deleteLater();
        });
        setupSheet_ = sheet;
        sheet->open();
    }
}

} // namespace lnh
