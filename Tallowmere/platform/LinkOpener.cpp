#include "platform/LinkOpener.h"

#include "platform/BootTimer.h"
#include "platform/Logging.h"
#include "platform/LoopbackListener.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QRandomGenerator>
#include <QVariantMap>

#include <array>
#include <memory>

namespace lnh::platform {

namespace {

std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> installed;
    return installed;
}

// The portal may have to be started first; beyond this, the desktop's opener is asked instead.
constexpr int portalCallMs = 10000;

// Answers one request of the owner's account for its random path with a redirect to the link,
// then closes, and ends itself once it has or once its lifetime is over.
class OneTimeRedirect : public QObject {
public:
    explicit OneTimeRedirect(QUrl target)
        : target_(std::move(target))
        , listener_([this](const LoopbackRequest& request) { return respond(request); })
        , lifetime_([this] { end(); }, BootTimer::Clock::monotonic)
    {
        std::array<quint32, 8> random{};
        QRandomGenerator::system()->fillRange(random.data(), random.size());
        path_ = '/' + QByteArray(reinterpret_cast<const char*>(random.data()), sizeof random)
                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }

    bool listen()
    {
        if (!listener_.listen(0))
            return false;
        lifetime_.start(oneTimeLinkLifetime);
        return true;
    }

    QUrl address() const
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(listener_.port());
        url.setPath(QString::fromLatin1(path_));
        return url;
    }

private:
    LoopbackAnswer respond(const LoopbackRequest& request)
    {
        if (used_ || request.method != "GET" || request.target != path_)
            return {404, LoopbackListener::page("This link has been used already or has expired."), {}};
        used_ = true;
        end();
        return {303, LoopbackListener::page("Opening the page."), {{"Location", target_.toEncoded()}}};
    }

    void end()
    {
        listener_.close();
        lifetime_.stop();
        deleteLater();
    }

    QUrl target_;
    QByteArray path_;
    LoopbackListener listener_;
    BootTimer lifetime_;
    bool used_ = false;
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QCoro::Task<bool> portalOpens(QDBusConnection bus, QUrl address)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenURI"));
    call << QString() << QString::fromUtf8(address.toEncoded()) << QVariantMap();
    const std::unique_ptr<QDBusPendingCallWatcher, DeleteLater> watcher(
        new QDBusPendingCallWatcher(bus.asyncCall(call, portalCallMs)));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (watcher->isError()) {
        qCInfo(lcPlatform, "The desktop portal did not open a link: %s", qUtf8Printable(watcher->error().name()));
        co_return false;
    }
    co_return true;
}

} // namespace

void setLinkOpener(std::function<void(const QUrl&)> replacement)
{
    opener() = std::move(replacement);
}

void openLink(const QUrl& url)
{
    if (opener())
        opener()(url);
    else
        qCWarning(lcPlatform) << "No browser to open a link of" << url.host();
}

bool canOpenLinks()
{
    return bool(opener());
}

QCoro::Task<LinkRoad> openLinkPrivately(QUrl url, QDBusConnection bus, std::function<void(const QUrl&)> desktopOpener)
{
    QUrl handed = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        auto redirect = std::make_unique<OneTimeRedirect>(url);
        if (!redirect->listen()) {
            qCWarning(lcPlatform) << "No one-time address could be made for a link of" << url.host();
            co_return LinkRoad::notOpened;
        }
        handed = redirect->address();
        // It ends itself once used or expired.
        redirect.release();
    }
    if (co_await portalOpens(bus, handed))
        co_return LinkRoad::portal;
    if (desktopOpener)
        desktopOpener(handed);
    co_return LinkRoad::desktopOpener;
}

std::function<void(const QUrl&)> privateLinkOpener(QDBusConnection bus, std::function<void(const QUrl&)> desktopOpener)
{
    // Nobody waits for the link to open: the task ends by itself.
    return [bus, desktopOpener = std::move(desktopOpener)](const QUrl& url) { openLinkPrivately(url, bus, desktopOpener); };
}

} // namespace lnh::platform
