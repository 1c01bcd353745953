#pragma once

// Whether the speech model of a dictation language is on this computer. The models come with the
// system's packages, so there is nothing to download here: a language is ready or unsupported,
// and an installation reports why it cannot happen. Main thread only; `changed` fires after every
// change of a shown value.

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>

namespace lnh {

enum class VoiceModelAvailability { unchecked, ready, downloadable, downloading, installed, unsupported, requiresNewerSystem };

struct VoiceModelServices {
    std::function<QCoro::Task<VoiceModelAvailability>(QString locale)> inspect;
    // Fails with the owner's reason; `progress` takes the fraction done.
    std::function<QCoro::Task<std::expected<void, QString>>(QString locale, std::function<void(double)> progress)> install;

    static VoiceModelServices live();
};

class VoiceModelSetup : public QObject {
    Q_OBJECT

public:
    explicit VoiceModelSetup(std::optional<VoiceModelServices> services = std::nullopt, QObject* parent = nullptr);

    bool installing() const { return installing_; }
    bool checking() const { return checking_; }
    std::optional<double> progress() const { return progress_; }
    const std::optional<QString>& issue() const { return issue_; }
    VoiceModelAvailability availability() const { return availability_; }
    const QString& locale() const { return locale_; }

    bool canInstall() const;
    QString status() const;

    QCoro::Task<> refresh(QString locale);
    QCoro::Task<> install(QString locale);

Q_SIGNALS:
    void changed();

private:
    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    bool installing_ = false;
    bool checking_ = false;
    std::optional<double> progress_;
    std::optional<QString> issue_;
    VoiceModelAvailability availability_ = VoiceModelAvailability::unchecked;
    QString locale_ = QStringLiteral("en-US");
    VoiceModelServices services_;
    QUuid generation_ = QUuid::createUuid();
};

} // namespace lnh
