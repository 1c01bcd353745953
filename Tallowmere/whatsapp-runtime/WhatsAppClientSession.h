#pragma once

// A long-running WhatsApp client of one setup, in its login or its sync mode: it keeps the
// connection to WhatsApp and reports what happens as one JSON event a line on its standard error.
// The session turns those events into what the channel shows: whether the client is connected,
// the latest pairing code as a QR image, and the latest problem as a sentence for the owner.
// Used on the main thread only.

#include "engines/LineTransport.h"
#include "model/Date.h"
#include "whatsapp/WhatsAppRecords.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace lnh {

class WhatsAppWacliSession : public std::enable_shared_from_this<WhatsAppWacliSession> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // Longest event line read, in UTF-8 bytes; a longer one is dropped unread.
    static constexpr qsizetype maxEventBytes = 100'000;
    // Longest pairing code rendered, in UTF-8 bytes.
    static constexpr qsizetype maxCodeBytes = 8'192;
    // Pixels a QR module is drawn with, and the quiet zone around the code, in modules.
    static constexpr int qrModulePixels = 8;
    static constexpr int qrQuietModules = 4;

    static inline const QString reconnectingText = QStringLiteral("WhatsApp is reconnecting on this computer.");
    static inline const QString loggedOutText =
        QStringLiteral("WhatsApp signed this computer out. Show a new QR to link the number again.");
    static inline const QString errorText = QStringLiteral(
        "WhatsApp could not keep the local connection active. Check the phone and reconnect in this window.");
    static inline const QString storageLimitText = QStringLiteral(
        "The local WhatsApp history reached its storage limit. Unlink and set up again to start fresh.");

    // A running session of a started client; its events are read from now on.
    static std::shared_ptr<WhatsAppWacliSession> begin(std::shared_ptr<LineTransport> process);
    WhatsAppWacliSession(PrivateTag, std::shared_ptr<LineTransport> process);
    ~WhatsAppWacliSession();
    WhatsAppWacliSession(const WhatsAppWacliSession&) = delete;
    WhatsAppWacliSession& operator=(const WhatsAppWacliSession&) = delete;

    // False once the client has ended or the session was stopped; it never runs again.
    bool running() const { return running_; }
    bool connected() const { return connected_; }
    const std::optional<WhatsAppLoginQR>& qr() const { return qr_; }
    const std::optional<QString>& issue() const { return issue_; }
    const std::shared_ptr<LineTransport>& process() const { return process_; }

    // Applies one line of the client's standard error.
    void receive(const QString& line);
    // Ends the session and asks the client to end; returns at once. Only a running session acts.
    void stop();

    // The QR image of a pairing code: error correction M, qrModulePixels a module, as PNG.
    // Throws WhatsAppSetupError when the code cannot be drawn (for one, when it is too long).
    static WhatsAppLoginQR makeQR(const QString& code, Date created = Date::now());

private:
    static QCoro::Task<> readEvents(std::weak_ptr<WhatsAppWacliSession> session, std::shared_ptr<LineTransport> process);
    void ended();

    std::shared_ptr<LineTransport> process_;
    bool running_ = true;
    bool connected_ = false;
    std::optional<WhatsAppLoginQR> qr_;
    std::optional<QString> issue_;
};

} // namespace lnh
