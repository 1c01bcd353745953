#include "app/views/OfficeApplication.h"

#include "app/LanternhallEntry.h"
#include "app/NotificationCenter.h"
#include "app/RuntimeHostSession.h"
#include "app/views/AppDelegate.h"
#include "app/views/CaptureWiring.h"
#include "app/views/OfficeMenuBar.h"
#include "app/views/OfficeWindowPresentation.h"
#include "automations/MorningWake.h"
#include "capture/views/CapturePanel.h"
#include "cloud/CloudOfficeCenter.h"
#include "extensions-runtime/LocalExtensionRuntime.h"
#include "extensions/ExtensionRequests.h"
#include "knowledge/KnowledgeBase.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/WorkspaceGeneration.h"
#include "platform/ExecutablePath.h"
#include "platform/SystemPower.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/RunServices.h"
#include "runtime/WhatsAppInstall.h"
#include "store/OfficeStore.h"
#include "tools-office/OfficeTools.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeWidgetStyle.h"
#include "viewblocks/panels/OfficeFeedback.h"
#include "whatsapp/ExternalWorkflow.h"
#include "window/office/OfficeTopBar.h"
#include "window/office/OfficeView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace lnh {

namespace {

const QString officeTitle = QStringLiteral("Lanternhall");

// The tray icon: a clock face with a check mark, drawn so that it needs no icon theme.
QIcon trayIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x2f, 0x6f, 0x6a), 5);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(6, 6, 44, 44));
    painter.drawLine(QPointF(28, 28), QPointF(28, 14));
    painter.drawLine(QPointF(28, 28), QPointF(38, 28));
    pen.setColor(QColor(0x3c, 0x9a, 0x5f));
    pen.setWidth(6);
    painter.setPen(pen);
    painter.drawLine(QPointF(38, 50), QPointF(46, 58));
    painter.drawLine(QPointF(46, 58), QPointF(60, 40));
    return QIcon(pixmap);
}

QList<OfficeWindowFacts> windowFacts()
{
    QList<OfficeWindowFacts> facts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        facts.append(OfficeWindowFacts{widget->windowTitle(), widget->objectName(),
                                       type == Qt::Sheet || type == Qt::Dialog,
                                       type == Qt::Tool || type == Qt::Popup,
                                       widget->isVisible(), widget->isMinimized()});
    }
    return facts;
}

} // namespace

OfficeWindow::OfficeWindow(OfficeStore& store, AppDelegate& delegate)
    : store_(store), delegate_(delegate), presentation_(new OfficeWindowPresentation(this))
{
    setWindowTitle(officeTitle);
    setObjectName(QStringLiteral("office"));
    setLocale(QLocale(QStringLiteral("en_GB")));
    const QSize available = screen()->availableGeometry().size();
    setMinimumSize(smallestSize(available));
    resize(openingSize(available));
    // The office is always dark, its lists, menus and dialogs too: they open as windows of their own,
    // which take the application's style and palette, not this window's.
    OfficeWidgetStyle::install();
    QApplication::setPalette(office::darkPalette(QApplication::palette()));
    setPalette(office::darkPalette(palette()));

    QMenu* office = menuBar()->addMenu(officeTitle);
    QAction* settings = office->addAction(QStringLiteral("Settings …"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this,
            [] { NotificationCenter::defaultCenter().post(openSettingsNotification); });
    office->addSeparator();
    QAction* background = office->addAction(QStringLiteral("Close interface, keep working"));
    background->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(background, &QAction::triggered, this, [] { AppDelegate::continueInBackground(); });
    QAction* quit = office->addAction(QStringLiteral("Stop office and quit …"));
    connect(quit, &QAction::triggered, this, [this] { delegate_.requestTermination(); });
    QMenu* capture = menuBar()->addMenu(QStringLiteral("Capture"));
    connect(capture->addAction(QStringLiteral("Send to your team…")), &QAction::triggered, this, [this] {
        if (QuickCapture* quick = store_.controller<QuickCapture>())
            quick->showCapture(std::nullopt);
    });
    QAction* fullScreen = new QAction(this);
    fullScreen->setShortcut(OfficeWindowPresentation::fullScreenShortcut());
    connect(fullScreen, &QAction::triggered, presentation_, &OfficeWindowPresentation::toggleFullScreen);
    addAction(fullScreen);

    buildContent();
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == openSettingsNotification && view_)
            view_->openSettings();
    });
    // A reset or restore of the company starts the window's content afresh.
    connect(&lifecycle::workspaceGeneration(store_), &WorkspaceGeneration::changed, this, [this] { buildContent(); });
}

QSize OfficeWindow::openingSize(const QSize& available)
{
    return QSize(defaultWidth, defaultHeight).boundedTo(available - frameAllowance).expandedTo(QSize(1, 1));
}

QSize OfficeWindow::smallestSize(const QSize& available)
{
    return QSize(minimumContentWidth, minimumContentHeight).boundedTo(openingSize(available));
}

OfficeView* OfficeWindow::view() const
{
    return view_;
}

void OfficeWindow::buildContent()
{
    delete view_;
    view_ = new OfficeView(store_, this);
    view_->topBar().addTrailingWidget(new OfficeFullScreenButton(*presentation_, view_));
    setCentralWidget(view_);
}

void OfficeWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    presentation_->attach(this);
}

void OfficeWindow::closeEvent(QCloseEvent* event)
{
    // Closing hides the interface; the office keeps working unless the owner turned running in the
    // background off, and then only after the quit question.
    event->ignore();
    const bool quit = delegate_.shouldQuitWhenWindowCloses();
    hide();
    RuntimeHostSession::publishCurrent(store_);
    if (quit)
        delegate_.requestTermination();
}

OfficeApplication::OfficeApplication(const QString& stateFile, QObject* parent)
    : QObject(parent),
      store_(std::make_unique<OfficeStore>(stateFile)),
      power_(SystemPower::create()),
      delegate_(std::make_unique<AppDelegate>())
{
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    followTheme();
    store_->setSystemPower(power_.get());
    // Work the owner or a restored run asks for is scheduled from the first moment, before the
    // runtime's loop starts.
    runtime::installRuntime(*store_);
    runtime::installWhatsApp(*store_);
    knowledge::install(*store_);
    morningwake::install(*store_);
    const QString executable = platform::runningExecutablePath();
    LifecycleSetup lifecycleSetup{LoginItem::defaultFolder(),
                                  entry::isInstalledApplication(executable) ? executable : QString()};
    lifecycleSetup.terminateForVerifiedUpdate = []() -> QCoro::Task<LifecycleResult<void>> {
        if (AppDelegate* delegate = AppDelegate::current())
            co_return co_await delegate->terminateForVerifiedUpdate();
        co_return std::unexpected(LifecycleFailure::invalid(AppDelegate::cannotRestartForUpdate));
    };
    lifecycle::install(*store_, std::move(lifecycleSetup));
    capture::install(*store_, {capturePanels(*store_), {}});
    extensions::install(*store_, extensions::localRuntime);
    // The team server's centre before the tools, which offer the team tools only when it exists.
    cloud::installCloudOfficeCenter(
        *store_,
        [](OfficeStore& store) {
            if (const std::function<void()>& check = runtime::runServices(store).checkCloudDelegations)
                check();
        },
        whatsapp::externalWorkflowResult);
    tools::installOfficeTools(*store_);
    OfficeFeedback& feedback = OfficeFeedback::shared();
    feedback.setInstalledApplication(entry::isInstalledApplication(executable));
    feedback.install(*store_);
    RuntimeHostSession::setInitialStore(store_.get());

    delegate_->officeWindow = [this]() -> QWidget* { return window_; };
    delegate_->reopenOffice = [this] { openWindow(); };
    delegate_->startRuntime = [this](OfficeStore& store) {
        if (!runtime_) {
            runtime_ = std::make_unique<OfficeRuntime>(&store, power_.get());
            connect(runtime_.get(), &OfficeRuntime::ticked, runtime_.get(),
                    [store = QPointer<OfficeStore>(&store)] {
                        if (store)
                            RuntimeHostSession::publishCurrent(*store);
                    });
        }
        runtime_->start();
    };
    delegate_->stopRuntime = [this] {
        if (runtime_)
            runtime_->stop();
    };
    connect(delegate_.get(), &AppDelegate::quitConfirmed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (RuntimeHostSession* session = RuntimeHostSession::current()) {
        session->setInterfaceVisibility([] {
            return QGuiApplication::applicationState() != Qt::ApplicationHidden
                && RuntimeOfficeWindowPolicy::interfaceVisible(windowFacts());
        });
    }
    installTray();
}

OfficeApplication::~OfficeApplication()
{
    runtime_.reset();
    RuntimeHostSession::setInitialStore(nullptr);
    delete window_;
}

void OfficeApplication::followTheme()
{
    const auto apply = [this] {
        OfficeAppearance::shared().setTheme(OfficeAppearance::preferredTheme(store_->state().preferences));
    };
    apply();
    connect(store_.get(), &OfficeStore::changed, this, [apply](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            apply();
    });
}

void OfficeApplication::showWindow()
{
    openWindow();
}

void OfficeApplication::openWindow()
{
    if (!window_)
        window_ = new OfficeWindow(*store_, *delegate_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    delegate_->start(*store_);
    if (RuntimeHostSession* session = RuntimeHostSession::current()) {
        QPointer<AppDelegate> delegate = delegate_.get();
        session->installShowHook([delegate] {
            if (delegate)
                delegate->showOffice();
        });
        // `Lanternhall --capture`, which the owner can bind in the desktop's shortcut settings.
        QPointer<OfficeStore> store = store_.get();
        session->installCaptureHook([store] {
            if (!store)
                return;
            if (QuickCapture* capture = store->controller<QuickCapture>())
                capture->showCapture(std::nullopt);
        });
    }
}

void OfficeApplication::installTray()
{
    tray_ = new QSystemTrayIcon(trayIcon(), this);
    tray_->setToolTip(officeTitle);
    menuBar_ = new OfficeMenuBar(*store_, this);
    tray_->setContextMenu(menuBar_->menu());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            delegate_->showOffice();
    });
    tray_->show();
    // Once the office has shut down nothing is left to come back to.
    connect(delegate_.get(), &AppDelegate::quitConfirmed, tray_, &QSystemTrayIcon::hide);
    OfficeFeedback::shared().setTrayMessage([tray = QPointer<QSystemTrayIcon>(tray_)](const QString& title,
                                                                                       const QString& body) {
        if (tray)
            tray->showMessage(title, body);
    });
}

} // namespace lnh
