#include "capabilities/CapabilityInventory.h"

#include "platform/BootTimer.h"
#include "store/OfficeStore.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace lnh;
using namespace Qt::StringLiterals;

namespace {

QString inventoryScript(const QString& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(CapabilityInventory, TheVersionIsTheFirstLineOfASuccessfulAnswer)
{
    QTemporaryDir folder;
    struct Case {
        QByteArray script;
        std::optional<QString> version;
    };
    const QList<Case> cases{
        {"echo; echo 'v20.20.2  '; echo second\n", u"v20.20.2"_s},
        {"echo \"tool $1\" >&2; echo 'tool 1.0'\n", u"tool 1.0"_s},
        {"printf '%0200d\\n' 7\n", QString(160, u'0')},
        {"echo 'tool 1.0'; exit 2\n", std::nullopt},
        {"exit 0\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString tool = inventoryScript(folder.path(), u"tool"_s, c.script);
        const auto read = test::finish(capabilities::versionLine(tool));
        ASSERT_TRUE(read.value);
        EXPECT_EQ(*read.value, c.version) << c.script.toStdString();
    }
    const auto missing = test::finish(capabilities::versionLine(folder.path() + u"/missing"_s));
    ASSERT_TRUE(missing.value);
    EXPECT_EQ(*missing.value, std::nullopt);
}

TEST(CapabilityInventory, AToolThatDoesNotAnswerIsStoppedAtTheLimit)
{
    ManualBootTimers timers;
    QTemporaryDir folder;
    const QString tool = inventoryScript(folder.path(), u"slow"_s, "echo 'slow 1.0'\nexec sleep 600\n");
    const auto reading = test::begin(capabilities::versionLine(tool));
    ASSERT_TRUE(test::waitUntil([&] { return !timers.armed().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_FALSE(reading->done);
    EXPECT_EQ(timers.fire(capabilities::versionLimit), 1);
    ASSERT_TRUE(test::waitFor(reading));
    ASSERT_TRUE(reading->value);
    EXPECT_EQ(*reading->value, std::nullopt);
}

TEST(CapabilityInventory, ListsTheRuntimesFoundWithTheirVersions)
{
    QTemporaryDir folder;
    QTemporaryDir data;
    const QString node = inventoryScript(folder.path(), u"node"_s, "echo v22.1.0\n");
    const QString npx = inventoryScript(folder.path(), u"npx"_s, "echo 10.9.0\n");
    const QString uvx = inventoryScript(folder.path(), u"uvx"_s, "echo 'uvx 0.5.0'\n");
    const test::ScopedEnvironment path("PATH", folder.path().toUtf8());
    const test::ScopedEnvironment xdg("XDG_DATA_HOME", data.path().toUtf8());
    OfficeStore store(data.path() + u"/state.json"_s);

    const auto tools = test::finish(capabilities::inventory(&store));
    ASSERT_TRUE(tools.value);
    const QList<LocalTool> runtimes = tools.value->mid(tools.value->size() - 3);
    EXPECT_EQ(runtimes, (QList<LocalTool>{{u"node"_s, u"node"_s, node, u"v22.1.0"_s},
                                          {u"npx"_s, u"npx"_s, npx, u"10.9.0"_s},
                                          {u"uvx"_s, u"uvx"_s, uvx, u"uvx 0.5.0"_s}}));
}

} // namespace
