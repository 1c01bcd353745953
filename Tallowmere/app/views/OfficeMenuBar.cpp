#include "app/views/OfficeMenuBar.h"

#include "app/NotificationCenter.h"
#include "app/views/AppDelegate.h"
#include "capture/QuickCapture.h"
#include "platform/BootTimer.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/LaterPlaceholder.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QProxyStyle>

namespace lnh {

namespace {

QAction* addText(QMenu* menu)
{
    QAction* action = menu->addAction(QString());
    action->setEnabled(false);
    return action;
}

// A menu text shows every character as written: a lone "&" would mark a shortcut letter.
QString menuText(const QString& text)
{
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

// The status lines are disabled items; etched, as the style draws those, they blur on the dark
// menu, so this menu draws them plain in the muted colour.
class PlainDisabledText : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_EtchDisabledText)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

OfficeMenuBar::OfficeMenuBar(OfficeStore& store, QObject* parent)
    : QObject(parent)
    , store_(&store)
    , menu_(new QMenu)
{
    auto* style = new PlainDisabledText;
    style->setParent(menu_);
    menu_->setStyle(style);
    company_ = addText(menu_);
    team_ = addText(menu_);
    menu_->addSeparator();

    QAction* open = menu_->addAction(QStringLiteral("Open office"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, [] {
        if (AppDelegate* delegate = AppDelegate::current())
            delegate->showOffice();
    });
    connect(menu_->addAction(QStringLiteral("Send to your team…")), &QAction::triggered, this, [this] {
        if (!store_)
            return;
        // Until there is a capture panel the command says so rather than doing nothing.
        if (QuickCapture* capture = store_->controller<QuickCapture>())
            capture->showCapture(std::nullopt);
        else
            showLater(QStringLiteral("Quick capture"));
    });
    // The window needs a moment to come up before it can switch pages.
    settingsDelay_ = std::make_unique<BootTimer>(
        [] { NotificationCenter::defaultCenter().post(openSettingsNotification); }, BootTimer::Clock::monotonic);
    connect(menu_->addAction(QStringLiteral("Settings …")), &QAction::triggered, this, [this] {
        if (AppDelegate* delegate = AppDelegate::current())
            delegate->showOffice();
        settingsDelay_->start(std::chrono::milliseconds(settingsDelayMs));
    });
    menu_->addSeparator();

    runtime_ = addText(menu_);
    QAction* background = menu_->addAction(QStringLiteral("Close interface, keep working"));
    background->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(background, &QAction::triggered, this, [] { AppDelegate::continueInBackground(); });
    addText(menu_)->setText(QStringLiteral("Reopening reconnects to this office runtime."));
    connect(menu_->addAction(QStringLiteral("Stop office and quit …")), &QAction::triggered, this, [] {
        if (AppDelegate* delegate = AppDelegate::current())
            delegate->requestTermination();
        else
            QApplication::quit();
    });

    refresh();
    connect(menu_, &QMenu::aboutToShow, this, &OfficeMenuBar::refresh);
    connect(&store, &OfficeStore::changed, this, &OfficeMenuBar::refresh);
    // Whether the team works is asked again at every tick of the runtime.
    connect(&runtime::status(store), &RuntimeStatus::changed, this, &OfficeMenuBar::refresh);
}

OfficeMenuBar::~OfficeMenuBar()
{
    delete menu_;
}

void OfficeMenuBar::showLater(const QString& what)
{
    AppDelegate* delegate = AppDelegate::current();
    if (!delegate)
        return;
    // Brings an open sheet forward too.
    delegate->showOffice();
    if (later_)
        return;
    QWidget* window = delegate->officeWindow ? delegate->officeWindow() : nullptr;
    if (!window)
        return;
    later_ = kit::showLater(what, window);
}

void OfficeMenuBar::refresh()
{
    if (!store_)
        return;
    const std::optional<QString> name = store_->state().preferences.value_or(OfficePreferences{}).companyName;
    company_->setText(name && !name->isEmpty() ? menuText(*name) : QStringLiteral("Your company"));
    team_->setText(store_->hasActiveJobs() ? QStringLiteral("Your team is working")
                                           : QStringLiteral("Ready for your next assignment"));
    runtime_->setText(AppDelegate::runtimeDescription());
}

} // namespace lnh
