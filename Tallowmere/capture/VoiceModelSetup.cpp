#include "capture/VoiceModelSetup.h"

#include "capture/SpeechRecognition.h"

#include <QPointer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QCoro::Task<VoiceModelAvailability> inspectInstalled(QString locale)
{
    co_return speech::available(locale) ? VoiceModelAvailability::ready : VoiceModelAvailability::unsupported;
}

QCoro::Task<std::expected<void, QString>> installNothing(QString, std::function<void(double)>)
{
    co_return std::unexpected(u"This language has no on-device dictation model among the system's speech packages."_s);
}

} // namespace

VoiceModelServices VoiceModelServices::live()
{
    return {inspectInstalled, installNothing};
}

VoiceModelSetup::VoiceModelSetup(std::optional<VoiceModelServices> services, QObject* parent)
    : QObject(parent), services_(services ? std::move(*services) : VoiceModelServices::live())
{
}

bool VoiceModelSetup::canInstall() const
{
    return !installing_ && !checking_
           && (availability_ == VoiceModelAvailability::downloadable || availability_ == VoiceModelAvailability::downloading);
}

QString VoiceModelSetup::status() const
{
    if (installing_)
        return u"Installing the on-device language model\u2026"_s;
    if (checking_)
        return u"Checking the on-device language model\u2026"_s;
    switch (availability_) {
    case VoiceModelAvailability::unchecked:
        return u"Check the local language model before recording."_s;
    case VoiceModelAvailability::ready:
        return u"The on-device language model is ready."_s;
    case VoiceModelAvailability::downloadable:
        return u"Download this language once to transcribe on this computer. Audio stays on-device."_s;
    case VoiceModelAvailability::downloading:
        return u"The system is preparing this language. Continue the download to follow its progress."_s;
    case VoiceModelAvailability::installed:
        return u"The language model is installed. Run the local transcription test to verify availability in this app."_s;
    case VoiceModelAvailability::unsupported:
        return u"The system's speech packages (pocketsphinx-en-us) offer no on-device dictation model for this "
               "language on this computer."_s;
    case VoiceModelAvailability::requiresNewerSystem:
        return u"In-app language downloads need a newer system. Install the language's speech package with the "
               "system's package manager."_s;
    }
    return {};
}

QCoro::Task<> VoiceModelSetup::refresh(QString locale)
{
    if (installing_)
        co_return;
    QPointer<VoiceModelSetup> self(this);
    const QUuid token = QUuid::createUuid();
    generation_ = token;
    assign(locale_, locale);
    assign(checking_, true);
    assign(issue_, std::optional<QString>());
    assign(progress_, std::optional<double>());
    const VoiceModelAvailability result = co_await services_.inspect(locale);
    if (!self || generation_ != token)
        co_return;
    assign(availability_, result);
    assign(checking_, false);
}

QCoro::Task<> VoiceModelSetup::install(QString locale)
{
    if (installing_)
        co_return;
    QPointer<VoiceModelSetup> self(this);
    const QUuid token = QUuid::createUuid();
    generation_ = token;
    assign(locale_, locale);
    assign(checking_, false);
    assign(installing_, true);
    assign(issue_, std::optional<QString>());
    assign(progress_, std::optional<double>(0));
    auto progress = [self, token](double fraction) {
        if (!self || self->generation_ != token || !self->installing_)
            return;
        self->assign(self->progress_, std::isfinite(fraction) ? std::optional<double>(std::clamp(fraction, 0.0, 1.0))
                                                              : std::optional<double>());
    };
    const std::expected<void, QString> installed = co_await services_.install(locale, progress);
    if (!self || generation_ != token)
        co_return;
    if (installed) {
        assign(progress_, std::optional<double>(1));
        const VoiceModelAvailability result = co_await services_.inspect(locale);
        if (!self || generation_ != token)
            co_return;
        assign(availability_, result);
        assign(installing_, false);
        co_return;
    }
    assign(installing_, false);
    assign(progress_, std::optional<double>());
    assign(issue_, std::optional<QString>(u"The language model could not be installed. "_s + installed.error()));
    const VoiceModelAvailability result = co_await services_.inspect(locale);
    if (!self || generation_ != token)
        co_return;
    assign(availability_, result);
}

} // namespace lnh
