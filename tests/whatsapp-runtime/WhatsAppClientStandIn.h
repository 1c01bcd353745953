#pragma once

// An installation of the WhatsApp client in a temporary folder, for the runtime's tests: the real
// supervisor with the stand-in client (tests/fixtures/wacli) beside it, which plays a scenario and
// records how it was started.

#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace lnh {

inline QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The client's installation in a temporary folder: the real supervisor with the stand-in client
// beside it, the client's resources, the scenario the stand-in plays and what it recorded. The
// storage folder is not made.
class WhatsAppClientStandIn {
public:
    // Copies the supervisor and the stand-in into place (again, after the folder was removed);
    // false when that failed.
    bool install()
    {
        QDir root(root_.path());
        const bool made = root_.isValid() && root.mkpath(QStringLiteral("helpers")) && root.mkpath(QStringLiteral("share/Wacli"));
        const bool copied = made && QFile::copy(QStringLiteral(LNH_WHATSAPP_SESSION_EXECUTABLE), paths().sessionExecutable)
            && QFile::copy(QStringLiteral(LNH_FIXTURES_DIR "/wacli/wacli"), paths().executable);
        EXPECT_TRUE(made) << root_.path().toStdString();
        EXPECT_TRUE(copied) << paths().executable.toStdString();
        return copied && test::writeFile(paths().resources + QStringLiteral("/manifest.json"), "{}");
    }

    WhatsAppLocalTransport::Paths paths() const
    {
        return {root_.filePath(QStringLiteral("helpers/LNHWhatsAppWacli")),
                root_.filePath(QStringLiteral("helpers/LNHWhatsAppSession")), root_.filePath(QStringLiteral("share/Wacli")),
                root_.filePath(QStringLiteral("data/Tallowmere/WhatsAppLocal"))};
    }

    // What the stand-in plays: one entry per command.
    void scenario(const QJsonArray& commands)
    {
        test::writeFile(root_.filePath(QStringLiteral("helpers/scenario.json")),
                  QJsonDocument(QJsonObject{{QStringLiteral("commands"), commands}}).toJson());
    }
    void play(const QJsonObject& entry) { scenario(QJsonArray{entry}); }

    // What the stand-in recorded, one object per line.
    QList<QJsonObject> records() const
    {
        QFile file(root_.filePath(QStringLiteral("helpers/record.jsonl")));
        QList<QJsonObject> lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return lines;
    }
    void forgetRecords() { QFile::remove(root_.filePath(QStringLiteral("helpers/record.jsonl"))); }

protected:
    QTemporaryDir root_;
};

// The runtime tests' installation: the stand-in's, private storage with one setup's folder, and
// the transport over them.
class WhatsAppStandInInstallation : public testing::Test, public WhatsAppClientStandIn {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(install());
        draft_ = WhatsAppSetupDraft::local(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Mara"),
                                           QUuid::createUuid(), QStringLiteral("+491701234567"));
        ASSERT_TRUE(QDir().mkpath(setupFolder()));
        transport_ = std::make_unique<WhatsAppLocalTransport>(paths());
    }

    QString setupFolder() const { return paths().storage + u'/' + draft_.relayID; }

    std::shared_ptr<test::TaskResult<QJsonObject>> begin(const QStringList& arguments, bool readOnly = true,
                                                         int timeout = 20, CancellationToken cancel = {})
    {
        return test::begin(transport_->run(arguments, draft_, readOnly, timeout, cancel));
    }
    test::TaskResult<QJsonObject> run(const QStringList& arguments, bool readOnly = true, int timeout = 20)
    {
        const auto result = begin(arguments, readOnly, timeout);
        EXPECT_TRUE(test::waitFor(result));
        return *result;
    }

    // Waits until the stand-in has printed what it prints and waits to be ended; answers its
    // process id.
    qint64 hangingClient()
    {
        const auto hanging = [&] {
            const auto lines = records();
            return std::any_of(lines.begin(), lines.end(),
                               [](const QJsonObject& line) { return line.value(QStringLiteral("hanging")).toBool(); });
        };
        EXPECT_TRUE(test::waitUntil(hanging, test::kGenerousWaitMs));
        return records().isEmpty() ? 0 : records().first().value(QStringLiteral("pid")).toInteger();
    }

    // Waits until the stand-in has started and answers its process id.
    qint64 startedClient()
    {
        EXPECT_TRUE(test::waitUntil([&] { return !records().isEmpty(); }, test::kGenerousWaitMs));
        return records().isEmpty() ? 0 : records().first().value(QStringLiteral("pid")).toInteger();
    }
    static bool gone(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0; }

    static std::optional<QString> setupText(const std::exception_ptr& error)
    {
        const auto failure = test::thrown<WhatsAppSetupError>(error);
        return failure ? std::optional(failure->localizedDescription()) : std::nullopt;
    }

    WhatsAppSetupDraft draft_;
    std::unique_ptr<WhatsAppLocalTransport> transport_;
};

} // namespace lnh
