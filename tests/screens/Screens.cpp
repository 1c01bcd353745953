#include "screens/Screens.h"

#include "extensions/ExtensionRequests.h"
#include "knowledge/KnowledgeBase.h"
#include "openclaw/views/RemoteOfficeFloorView.h"
#include "store/OfficeStore.h"
#include "support/Fixtures.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeWidgetStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <iostream>

#include <time.h>

namespace lnh::screens {

namespace {

// Every screen looks the same on every machine: British English in UTC, the application's style and
// one font.
class Environment : public testing::Environment {
public:
    void SetUp() override
    {
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
        OfficeWidgetStyle::install();
        if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
            std::cerr << "DejaVu Sans is not installed; the screens use another font\n";
        QFont pinned(QStringLiteral("DejaVu Sans"));
        pinned.setPointSizeF(10);
        pinned.setStyleHint(QFont::SansSerif, QFont::PreferDefault);
        QApplication::setFont(pinned);
    }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

// The team that the gallery's OpenClaw office shows on its floor: read from no host, so that no
// screen starts the system's SSH client for the office's profile.
QCoro::Task<RemoteOfficeSnapshot> galleryTeam(QString, CancellationToken)
{
    const auto agent = [](const QString& id, const QString& name, const QString& role, qint64 active) {
        return RemoteOfficeAgent{.id = id, .name = name, .role = role, .model = QStringLiteral("gpt-5.2"),
                                 .activeSessions = active, .observedSessions = active + 1, .unknownSessions = 0};
    };
    RemoteOfficeSnapshot team{.agents = {agent(QStringLiteral("main"), QStringLiteral("Osgar"),
                                               QStringLiteral("Leads the lighthouse office"), 1),
                                         agent(QStringLiteral("keeper"), QStringLiteral("Keeper"),
                                               QStringLiteral("Keeps the supplier ledger"), 0)},
                              .complete = true,
                              .fetchedAt = Date::now()};
    co_return team;
}

} // namespace

QString folder()
{
    const QString chosen = qEnvironmentVariable("LNH_SCREENS_DIR");
    return chosen.isEmpty() ? QStringLiteral(LNH_SCREENSHOTS_DIR) : chosen;
}

void paintDark(QWidget& sheet, const QColor& text)
{
    QPalette dark = sheet.palette();
    dark.setColor(QPalette::Window, OfficeColors::desk());
    dark.setColor(QPalette::WindowText, text);
    sheet.setPalette(dark);
    sheet.setAutoFillBackground(true);
}

QVBoxLayout* settingsPage(QWidget& page)
{
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, OfficeColors::panel());
    palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
    page.setPalette(palette);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(30, 30, 30, 30);
    return column;
}

void pinDeskIDs(OfficeStore& store, std::initializer_list<QUuid*> references)
{
    static const QUuid screensNamespace(0x6C6E6820, 0x7363, 0x7265, 0x65, 0x6E, 0x73, 0x20, 0x64, 0x65, 0x73, 0x6B);
    store.editState([&](OfficeState& state) {
        for (Desk& desk : state.desks) {
            const QUuid pinned = QUuid::createUuidV5(screensNamespace, desk.name);
            for (QUuid* reference : references) {
                if (*reference == desk.id)
                    *reference = pinned;
            }
            desk.id = pinned;
        }
    });
}

Office harbourGateway()
{
    Office harbour;
    harbour.id = QUuid(QStringLiteral("5B1F3C2E-8D4A-4E61-9F27-3A6C0B7D2E91"));
    harbour.name = QStringLiteral("Harbour gateway");
    harbour.driver = QStringLiteral("openclaw");
    harbour.openClaw = OpenClawConnection{QStringLiteral("https://gateway.example"), QStringLiteral("Ines")};
    return harbour;
}

std::unique_ptr<OfficeStore> galleryOffice(const QString& folder)
{
    const QString path = folder + QStringLiteral("/office.json");
    QFile::copy(test::fixturePath(QStringLiteral("ui/office.json")), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // The office's extensions, unless the screen wrote its own before opening the office.
    const QString extensions = folder + QStringLiteral("/Extensions/extensions.json");
    const QString extensionsFixture = test::fixturePath(QStringLiteral("ui/Extensions/extensions.json"));
    if (!QFile::exists(extensions) && QFile::exists(extensionsFixture)) {
        QDir().mkpath(folder + QStringLiteral("/Extensions"));
        QFile::copy(extensionsFixture, extensions);
        QFile::setPermissions(extensions, QFile::ReadOwner | QFile::WriteOwner);
    }
    auto store = std::make_unique<OfficeStore>(path);
    store->hooks.schedule = [] {};
    RemoteOfficeFloorView::setSharedFetch(galleryTeam);
    // As the application does: the office's knowledge has its owner, and its extensions their centre.
    knowledge::install(*store);
    extensions::install(*store);
    return store;
}

bool onScreen()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

void save(QWidget& widget, const QString& name)
{
    settle();
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".png"));
    if (onScreen() && widget.isWindow()) {
        // On a real display the screen is taken from the display itself, as the owner sees it.
        widget.raise();
        settle();
        if (!QDir().mkpath(folder())
            || QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) != 0) {
            ADD_FAILURE() << "could not take " << path.toStdString() << " from the display";
            return;
        }
        std::cout << "wrote " << path.toStdString() << '\n';
        return;
    }
    if (!QDir().mkpath(folder()) || !widget.grab().save(path)) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return;
    }
    std::cout << "wrote " << path.toStdString() << '\n';
}

} // namespace lnh::screens
