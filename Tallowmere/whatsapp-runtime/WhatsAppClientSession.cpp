#include "whatsapp-runtime/WhatsAppClientSession.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <qrencode.h>

namespace lnh {

namespace {

const QString kQRNotRendered = QStringLiteral("The login QR could not be rendered.");

} // namespace

std::shared_ptr<WhatsAppWacliSession> WhatsAppWacliSession::begin(std::shared_ptr<LineTransport> process)
{
    auto session = std::make_shared<WhatsAppWacliSession>(PrivateTag{}, process);
    readEvents(session, std::move(process));
    return session;
}

WhatsAppWacliSession::WhatsAppWacliSession(PrivateTag, std::shared_ptr<LineTransport> process)
    : process_(std::move(process))
{
}

WhatsAppWacliSession::~WhatsAppWacliSession()
{
    stop();
}

QCoro::Task<> WhatsAppWacliSession::readEvents(std::weak_ptr<WhatsAppWacliSession> session,
                                               std::shared_ptr<LineTransport> process)
{
    try {
        while (const std::optional<LineTransport::Event> event = co_await process->next()) {
            const std::shared_ptr<WhatsAppWacliSession> live = session.lock();
            if (!live || !live->running_)
                co_return;
            switch (event->kind) {
            case LineTransport::Event::Kind::line:
                // The client's standard output carries no events.
                break;
            case LineTransport::Event::Kind::diagnostic:
                live->receive(event->text);
                break;
            case LineTransport::Event::Kind::exit:
                live->ended();
                break;
            }
        }
    } catch (...) {
        // A stream that fails has ended all the same.
    }
    if (const std::shared_ptr<WhatsAppWacliSession> live = session.lock())
        live->ended();
}

void WhatsAppWacliSession::ended()
{
    running_ = false;
    connected_ = false;
    qr_.reset();
}

void WhatsAppWacliSession::receive(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    if (bytes.size() > maxEventBytes)
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    const QJsonValue event = object.value(QStringLiteral("event"));
    if (!event.isString())
        return;
    const QString name = event.toString();

    if (name == QLatin1StringView("qr_code")) {
        const QJsonValue data = object.value(QStringLiteral("data"));
        const QJsonValue code = data.toObject().value(QStringLiteral("code"));
        if (!data.isObject() || !code.isString() || code.toString().toUtf8().size() > maxCodeBytes)
            return;
        try {
            qr_ = makeQR(code.toString());
        } catch (const WhatsAppSetupError&) {
            qr_.reset();
        }
    } else if (name == QLatin1StringView("connected")) {
        connected_ = true;
        qr_.reset();
        issue_.reset();
    } else if (name == QLatin1StringView("disconnected") || name == QLatin1StringView("stale")
               || name == QLatin1StringView("reconnecting")) {
        connected_ = false;
        issue_ = reconnectingText;
    } else if (name == QLatin1StringView("logged_out")) {
        connected_ = false;
        qr_.reset();
        issue_ = loggedOutText;
    } else if (name == QLatin1StringView("error")) {
        connected_ = false;
        issue_ = errorText;
    } else if (name == QLatin1StringView("storage_limit_reached")) {
        connected_ = false;
        issue_ = storageLimitText;
    }
}

void WhatsAppWacliSession::stop()
{
    if (!running_)
        return;
    running_ = false;
    connected_ = false;
    qr_.reset();
    // The reader sees the session stopped at its next event, and the stream ends once the client
    // has gone; the stop itself never waits.
    process_->stop();
}

WhatsAppLoginQR WhatsAppWacliSession::makeQR(const QString& code, Date created)
{
    const QByteArray payload = code.toUtf8();
    const std::unique_ptr<QRcode, void (*)(QRcode*)> symbol(
        QRcode_encodeData(int(payload.size()), reinterpret_cast<const unsigned char*>(payload.constData()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!symbol || symbol->width <= 0)
        throw WhatsAppSetupError::unavailable(kQRNotRendered);

    // Dark modules on white, with the quiet zone a reader needs around the code.
    const int modules = symbol->width + 2 * qrQuietModules;
    QImage image(modules * qrModulePixels, modules * qrModulePixels, QImage::Format_Grayscale8);
    if (image.isNull())
        throw WhatsAppSetupError::unavailable(kQRNotRendered);
    image.fill(255);
    for (int y = 0; y < symbol->width; ++y) {
        for (int x = 0; x < symbol->width; ++x) {
            if (!(symbol->data[y * symbol->width + x] & 1))
                continue;
            const int left = (x + qrQuietModules) * qrModulePixels;
            const int top = (y + qrQuietModules) * qrModulePixels;
            for (int row = top; row < top + qrModulePixels; ++row)
                std::fill_n(image.scanLine(row) + left, qrModulePixels, uchar(0));
        }
    }

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        throw WhatsAppSetupError::unavailable(kQRNotRendered);

    const QString sessionKey = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    return WhatsAppLoginQR::make(sessionKey, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()),
                                 created);
}

} // namespace lnh
