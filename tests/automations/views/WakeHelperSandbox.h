#pragma once

// A wake helper as the morning wake card can find it, laid out in a temporary folder: absent,
// installed, set up for this user (its socket listens), answering with this build or failing. The
// card's tests and its gallery screens both start from it.

#include "automations/MorningWake.h"
#include "automations/WakeHelperClient.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace lnh::test {

enum class Helper { notFound, notRegistered, ready, notVerified, needsUpdate };

class WakeHelperSandbox {
public:
    using Reply = std::expected<WakeHelperReply, WakeFailure>;

    static WakeHelperReply fromBuild(const QString& build)
    {
        WakeHelperReply reply = WakeHelperReply::success(WakeSnapshot());
        reply.buildVersion = build;
        return reply;
    }
    static Reply currentBuild() { return fromBuild(QString::fromLatin1(WakeHelperIdentity::buildVersion)); }

    // `unitFolder` is where the commands shown to the owner copy the units from; the folder itself
    // by default.
    explicit WakeHelperSandbox(std::optional<QString> unitFolder = std::nullopt)
    {
        installation.helperProgram = folder.filePath(QStringLiteral("LNHWakeHelper"));
        installation.unitFolder = unitFolder.value_or(folder.path());
        installation.socketUnit = folder.filePath(QStringLiteral("lanternhall-wake-helper@.socket"));
        installation.serviceUnit = folder.filePath(QStringLiteral("lanternhall-wake-helper@.service"));
        installation.socket = folder.filePath(QStringLiteral("helper.socket"));
        installation.user = QStringLiteral("owner");
        installation.settingsFile = folder.filePath(QStringLiteral("settings.ini"));
        QDir().mkpath(folder.filePath(QStringLiteral("office")));
    }

    // The office document's place; `morning-wake.json` lies beside it.
    QString officeFile() const { return folder.filePath(QStringLiteral("office/office.json")); }

    // Records `plan` as the one this application installed.
    void own(const WakePlan& plan)
    {
        QFile out(folder.filePath(QStringLiteral("office/") + MorningWakeController::fileName));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(MorningWakeRecord{plan, std::nullopt, false}.encoded());
    }

    void setUpHelper(Helper state)
    {
        if (state == Helper::notFound)
            return;
        for (const auto& [path, bytes] : {std::pair{installation.helperProgram, QByteArray("helper build")},
                                          std::pair{installation.socketUnit, QByteArray("[Socket]\n")},
                                          std::pair{installation.serviceUnit, QByteArray("[Service]\n")}}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        if (state == Helper::notRegistered)
            return;
        ASSERT_TRUE(server.listen(installation.socket));
        if (state == Helper::notVerified)
            answer = std::unexpected(WakeFailure(WakeFailure::Kind::timeout));
        if (state == Helper::needsUpdate)
            QSettings(installation.settingsFile, QSettings::IniFormat)
                .setValue(WakeHelperClient::digestKey, QStringLiteral("v2:other"));
    }

    // A client of this installation whose helper answers with `answer` at the time of asking.
    std::unique_ptr<WakeHelperClient> makeClient()
    {
        return std::make_unique<WakeHelperClient>(installation, [this](std::optional<QByteArray>) -> QCoro::Task<Reply> {
            Reply reply = answer;
            co_return reply;
        });
    }

    QTemporaryDir folder;
    WakeHelperInstallation installation;
    QLocalServer server;
    Reply answer = currentBuild();
};

} // namespace lnh::test
