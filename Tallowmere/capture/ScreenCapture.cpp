#include "capture/ScreenCapture.h"

#include "capture/DesktopPortal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>

namespace lnh {

namespace {

const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");

} // namespace

QString capture::capturesFolder(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Captures"));
}

QString capture::newCaptureFile(const QString& root)
{
    return QDir(capturesFolder(root))
        .filePath(QStringLiteral("Screen-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                  + QStringLiteral(".png"));
}

Expected<void> capture::makeCapturesFolder(const QString& root)
{
    const QString folder = capturesFolder(root);
    if (!QDir().mkpath(folder))
        return std::unexpected(RunFailure::execution(QStringLiteral("The folder “%1” could not be created.").arg(folder)));
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::unexpected(RunFailure::execution(QString::fromLocal8Bit(::strerror(errno))));
    return {};
}

QCoro::Task<bool> capture::portalOffersScreenshot(QDBusConnection bus)
{
    co_return co_await portalOffers(bus, screenshotInterface);
}

QCoro::Task<Expected<capture::PortalShot>> capture::portalScreenshot(QDBusConnection bus, QString target)
{
    QVariantMap options;
    options.insert(QStringLiteral("interactive"), true);
    options.insert(QStringLiteral("modal"), true);
    QVariantList arguments;
    arguments << QString();
    const std::optional<PortalResponse> response =
        co_await requestPortal(bus, screenshotInterface, QStringLiteral("Screenshot"), arguments, options);
    if (!response)
        co_return std::unexpected(RunFailure::execution(QStringLiteral("The system operation failed.")));
    if (response->code == 1)
        co_return PortalShot::cancelled;
    if (response->code != 0)
        co_return std::unexpected(RunFailure::execution(QStringLiteral("The system operation failed.")));
    const QUrl uri(response->results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile() || !QFileInfo(uri.toLocalFile()).isFile())
        co_return PortalShot::cancelled;
    const QString source = uri.toLocalFile();
    // A rename within one file system; across two, a copy and the portal's file removed.
    if (!QFile::rename(source, target)) {
        QFile::remove(target);
        if (!QFile::copy(source, target))
            co_return std::unexpected(RunFailure::execution(QStringLiteral("The screenshot could not be moved to “%1”.").arg(target)));
        QFile::remove(source);
    }
    co_return PortalShot::written;
}

} // namespace lnh
