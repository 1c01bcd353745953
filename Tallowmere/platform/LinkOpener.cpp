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

LinkOpener& opener()
{
    static LinkOpener installed;
    return installed;
}

// An opener that tells nothing has opened every link it was handed.
QCoro::Task<LinkOpening> handOver(std::function<void(const QUrl&)> silentOpener, QUrl url)
{
    silentOpener(url);
    co_return LinkOpening{LinkRoad::desktopOpener, {}};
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
    if (!replacement) {
        opener() = nullptr;
        return;
    }
    opener() = [replacement = std::move(replacement)](QUrl url) { return handOver(replacement, std::move(url)); };
}

void setReportingLinkOpener(LinkOpener replacement)
{
    opener() = std::move(replacement);
}

QCoro::Task<LinkOpening> tryOpenLink(QUrl url)
{
    if (!opener()) {
        qCWarning(lcPlatform) << "No browser to open a link of" << url.host();
        co_return LinkOpening{};
    }
    // A copy: the opener may be replaced while this one still runs.
    const LinkOpener installed = opener();
    co_return co_await installed(std::move(url));
}

QCoro::Task<LinkOpening> openSignInPage(QUrl page, SignInPageShown shown)
{
    if (shown)
        shown(SignInPage{page, false});
    const LinkOpening opening = co_await tryOpenLink(page);
    if (!opening.opened() && shown)
        shown(SignInPage{page, true});
    co_return opening;
}

bool canOpenLinks()
{
    return bool(opener());
}

QCoro::Task<LinkOpening> openLinkPrivately(QUrl url, QDBusConnection bus, std::function<bool(const QUrl&)> desktopOpener)
{
    QUrl handed = url;
    QUrl address;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        auto redirect = std::make_unique<OneTimeRedirect>(url);
        if (!redirect->listen()) {
            qCWarning(lcPlatform) << "No one-time address could be made for a link of" << url.host();
            co_return LinkOpening{};
        }
        handed = address = redirect->address();
        // It ends itself once used or expired, also when nothing opened it: the owner may still
        // open it by hand.
        redirect.release();
    }
    if (co_await portalOpens(bus, handed))
        co_return LinkOpening{LinkRoad::portal, address};
    if (desktopOpener && desktopOpener(handed))
        co_return LinkOpening{LinkRoad::desktopOpener, address};
    qCWarning(lcPlatform) << "Neither the desktop portal nor the desktop's opener opened a link of" << url.host();
    co_return LinkOpening{LinkRoad::notOpened, address};
}

LinkOpener privateLinkOpener(QDBusConnection bus, std::function<bool(const QUrl&)> desktopOpener)
{
    return [bus, desktopOpener = std::move(desktopOpener)](QUrl url) {
        return openLinkPrivately(std::move(url), bus, desktopOpener);
    };
}

} // namespace lnh::platform
