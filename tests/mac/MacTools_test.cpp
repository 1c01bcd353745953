#include "mac/MacToolSession.h"
#include "mac/MacTools.h"

#include "support/ScopedEnvironment.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

// The refusal text of `work`, or the value it returned.
template <class Work>
QString outcome(Work work)
{
    try {
        return work();
    } catch (const MacToolFailure& failure) {
        return u"! "_s + failure.localizedDescription();
    }
}

const QString malformed = u"! Use one key or chord, such as return, 7 or ctrl+a. Sequences and shell syntax are not accepted."_s;
const QString global = u"! This is a global system shortcut. Use the scoped app/window tools instead."_s;
const QString unsupported = u"! Provide one supported key chord."_s;

TEST(MacTools, KeyChords)
{
    const QList<std::pair<std::optional<QString>, QString>> cases{
        {u"Return"_s, u"return"_s},
        {u"7"_s, u"7"_s},
        {u"control+shift+tab"_s, u"ctrl+shift+tab"_s},
        {u"Alt+A"_s, u"option+a"_s},
        {u"ctrl+f12"_s, u"ctrl+f12"_s},
        {u"option+f3"_s, u"option+f3"_s},
        {u"shift+pagedown"_s, u"shift+pagedown"_s},
        // Global shortcuts of the desktop.
        {u"cmd+a"_s, global},
        {u"command+tab"_s, global},
        {u"cmd+shift+4"_s, global},
        {u"ctrl+cmd+q"_s, global},
        {u"ctrl+left"_s, global},
        {u"ctrl+shift+f2"_s, global},
        {u"fn+a"_s, global},
        {u"ctrl+alt+t"_s, global},
        {u"control+option+l"_s, global},
        {u"ctrl+alt+f1"_s, global},
        {u"ctrl+alt+backspace"_s, global},
        {u"ctrl+alt+delete"_s, global},
        {u"alt+tab"_s, global},
        {u"shift+alt+tab"_s, global},
        {u"alt+f2"_s, global},
        // Not one chord.
        {u"cmd+cmd+a"_s, malformed},
        {u"a+b"_s, malformed},
        {u"ctrl+"_s, malformed},
        {u""_s, malformed},
        {u"shift+ctrl+option+fn+cmd+a"_s, malformed},
        {u"super+a"_s, malformed},
        {u"f13"_s, malformed},
        {u"ctrl+a; rm"_s, malformed},
        {QString(81, u'a'), unsupported},
        {std::nullopt, unsupported},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(outcome([&] { return MacTools::keyChord(value); }), expected) << value.value_or(u"(absent)"_s).toStdString();
}

TEST(MacTools, AppIDs)
{
    const QString invalid = u"! Provide an exact installed app ID, such as org.gnome.calculator."_s;
    const QList<std::pair<std::optional<QString>, QString>> cases{
        {u"org.gnome.Calculator"_s, u"org.gnome.calculator"_s},
        {u"org.kde.polkit-kde-authentication-agent-1"_s, u"org.kde.polkit-kde-authentication-agent-1"_s},
        {u"calculator"_s, invalid},
        {u"org..calculator"_s, invalid},
        {u"org.-gnome"_s, invalid},
        {u"org.gnome.calculator.desktop/../x"_s, invalid},
        {u"a."_s + QString(254, u'b'), invalid},
        {std::nullopt, invalid},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(outcome([&] { return MacTools::appID(value); }), expected) << value.value_or(u"(absent)"_s).toStdString();
}

TEST(MacTools, ProtectedAppsAreRefusedWhateverTheirCase)
{
    for (const char* id : {"local.tallowmere.mac", "com.apple.systempreferences", "com.apple.loginwindow",
                           "com.apple.securityagent", "com.apple.keychainaccess", "Org.Gnome.Settings",
                           "org.gnome.seahorse.application", "org.kde.kwalletmanager5",
                           "org.kde.polkit-kde-authentication-agent-1"})
        EXPECT_EQ(MacTools::controlRestriction(QString::fromLatin1(id)),
                  u"This app manages permissions, authentication or secrets. Its controls remain user-operated; agents "
                  u"cannot approve or broaden their own access."_s)
            << id;
    for (const char* id : {"org.gnome.calculator", "org.gnome.settings.extra", "org.kde.kwalletmanager"})
        EXPECT_FALSE(MacTools::controlRestriction(QString::fromLatin1(id))) << id;
}

QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(MacTools, ElementIDs)
{
    const QList<std::pair<const char*, QStringList>> cases{
        {R"({"elements":[{"id":"B1","element_id":"E1"}]})", {u"B1"_s}},
        {R"({"elements":[{"id":7,"element_id":"E1"}]})", {u"E1"_s}},
        {R"({"elements":[{"id":"","element_id":"E1"}]})", {}},
        {R"({"elements":[{"id":"_x"},{"elementID":"a:b.c-d_e"}]})", {u"a:b.c-d_e"_s}},
        {R"({"ui_elements":{"element_12":{"role":"button"},"element_13":"text","other":{"id":"B3"}}})",
         {u"element_12"_s, u"B3"_s}},
        {R"({"window":{"id":"W1","children":[{"id":"C1"}]}})", {}},
        {R"([{"uiElements":[[{"id":"deep"}]]}])", {u"deep"_s}},
        {R"({"accessibilityElements":[{"id":"A1","children":[{"element_id":"A2"}]}]})", {u"A1"_s, u"A2"_s}},
    };
    for (const auto& [text, expected] : cases) {
        const QSet<QString> found = MacToolSession::elementIDs(json(text));
        EXPECT_EQ(found, QSet<QString>(expected.cbegin(), expected.cend())) << text;
    }
}

TEST(MacTools, SnapshotIDsAreTheFirstStringFound)
{
    const QStringList keys{u"snapshot_id"_s, u"snapshotID"_s, u"snapshotId"_s};
    const QList<std::pair<const char*, std::optional<QString>>> cases{
        {R"({"snapshot_id":"s1","snapshotID":"s2"})", u"s2"_s},
        {R"({"snapshotId":"","snapshot_id":"s3"})", u"s3"_s},
        {R"({"a":{"list":[1,{"x":[{"snapshot_id":"deep"}]}]},"b":{"snapshotID":"later"}})", u"deep"_s},
        {R"({"snapshot_id":5})", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MacToolSession::firstString(json(text), keys), expected) << text;
    EXPECT_FALSE(MacTools::isIdentifier(QString(201, u'a')));
    EXPECT_TRUE(MacTools::isIdentifier(QString(200, u'a')));
    EXPECT_FALSE(MacTools::isIdentifier(u"_snap"_s));
}

TEST(MacTools, InputArguments)
{
    MacToolSession session(std::make_shared<QString>(), {}, {}, {});
    MacToolSession::Observation observation;
    observation.snapshotID = u"snap"_s;
    observation.elements = {u"B1"_s};
    const QStringList target{u"--app"_s, u"org.gnome.calculator"_s, u"--window-id"_s, u"3"_s};
    const auto arguments = [&](const char* operation, const char* input) {
        return outcome([&] {
            return session.actionArguments(QString::fromLatin1(operation), json(input).toObject(), target, observation)
                .mid(9)
                .join(u' ');
        });
    };
    const QString scrollText = u"! Provide scroll direction and amount from 1 to 20."_s;
    const QString textText = u"! Provide literal text up to 16,000 characters with no null bytes."_s;
    EXPECT_EQ(arguments("scroll", R"({"elementID":"B1","direction":"down","amount":20})"),
              u"--on B1 --direction down --amount 20"_s);
    EXPECT_EQ(arguments("scroll", R"({"elementID":"B1","direction":"down","amount":21})"), scrollText);
    EXPECT_EQ(arguments("scroll", R"({"elementID":"B1","direction":"in","amount":2})"), scrollText);
    EXPECT_EQ(arguments("scroll", R"({"elementID":"B1","direction":"up","amount":"2"})"), scrollText);
    EXPECT_EQ(arguments("type", R"({"text":"x","clear":true})"), u"--text x --clear"_s);
    EXPECT_EQ(arguments("type", R"({"text":"a\u0000b"})"), textText);
    EXPECT_EQ(arguments("type", R"({"text":5})"), textText);
    EXPECT_EQ(outcome([&] {
                  return session.actionArguments(u"type"_s, {{u"text"_s, QString(16001, u'x')}}, target, observation).join(u' ');
              }),
              textText);
    EXPECT_EQ(arguments("launch", "{}"), u"! Unsupported input operation."_s);
}

class CaptureFolders : public ::testing::Test {
protected:
    QString root() const { return QFileInfo(base.path()).canonicalFilePath(); }
    QString task() const { return root() + u"/task"_s; }
    QString capture(const QList<QString>& roots, const QUuid& id = QUuid::fromString(u"{6F1D3B2A-0000-4000-8000-00000000000A}"_s))
    {
        return outcome([&] { return MacTools::captureURL(task(), roots, id); });
    }
    QTemporaryDir base;
};

const QString outside = u"! The capture folder is outside this agent's currently allowed folders."_s;
const QString linked = u"! The capture folder contains a symbolic link. Choose a normal office folder."_s;

TEST_F(CaptureFolders, CapturesStayInsideAnAllowedFolderWithoutLinks)
{
    QDir().mkpath(task());
    const QString file = task() + u"/work/mac-captures/6f1d3b2a-0000-4000-8000-00000000000a.png"_s;
    EXPECT_EQ(capture({task()}), file);
    EXPECT_EQ(capture({u"relative/task"_s, root()}), file);
    EXPECT_EQ(capture({u"/"_s}), outside);
    EXPECT_EQ(capture({root() + u"/other"_s, root() + u"/tas"_s}), outside);
    EXPECT_EQ(capture({}), outside);

    // A name already taken, even by a dangling link.
    QDir().mkpath(task() + u"/work/mac-captures"_s);
    QFile::link(root() + u"/nowhere"_s, file);
    EXPECT_EQ(capture({task()}), outside);
}

TEST_F(CaptureFolders, ALinkedWorkFolderIsRefused)
{
    QDir().mkpath(task());
    QDir().mkpath(root() + u"/elsewhere"_s);
    ASSERT_TRUE(QFile::link(root() + u"/elsewhere"_s, task() + u"/work"_s));
    EXPECT_EQ(capture({root()}), linked);
    // Resolved through the link the file lies outside the task folder.
    EXPECT_EQ(capture({task()}), outside);
}

TEST_F(CaptureFolders, ContainsResolvesLinks)
{
    QDir().mkpath(task());
    QDir().mkpath(root() + u"/elsewhere/deep"_s);
    QFile::link(task(), root() + u"/alias"_s);
    QFile::link(root() + u"/elsewhere/deep"_s, task() + u"/deep"_s);
    QFile::link(root() + u"/nowhere"_s, task() + u"/dangling"_s);
    EXPECT_TRUE(MacTools::contains(root() + u"/alias/file.png"_s, {task()}));
    EXPECT_TRUE(MacTools::contains(task(), {root() + u"/alias"_s}));
    EXPECT_FALSE(MacTools::contains(root() + u"/task/../file.png"_s, {task()}));
    // The kernel reads ".." after the link it follows: this is elsewhere/file.png.
    EXPECT_FALSE(MacTools::contains(task() + u"/deep/../file.png"_s, {task()}));
    // Where a link that leads nowhere would put the file cannot be checked.
    EXPECT_FALSE(MacTools::contains(task() + u"/dangling/file.png"_s, {task()}));
    EXPECT_FALSE(MacTools::contains(task() + u"/x"_s, {u"/"_s}));
    EXPECT_FALSE(MacTools::contains(task() + u"/x"_s, {task() + QChar(u'\0')}));
}

// A PNG of exactly `size` bytes: a small picture with a private chunk that fills it up.
QByteArray pngOfSize(qsizetype size)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const qsizetype fill = size - png.size() - 12;
    QByteArray chunk = "prVt" + QByteArray(fill, 'x');
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : chunk) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int index = 0; index < 4; ++index)
            bytes[index] = static_cast<char>(value >> (24 - 8 * index));
        return bytes;
    };
    png.insert(png.size() - 12, bigEndian(static_cast<quint32>(fill)) + chunk + bigEndian(crc));
    return png;
}

TEST(MacToolEvidence, APngUpToTheLimitIsDeliveredAsItIs)
{
    QTemporaryDir folder;
    const QList<std::pair<qsizetype, const char*>> cases{{500000, "image/png"}, {500001, "image/jpeg"}};
    for (const auto& [size, mime] : cases) {
        const QString path = folder.filePath(QString::number(size) + u".png"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = pngOfSize(size);
        ASSERT_EQ(bytes.size(), size);
        file.write(bytes);
        file.close();

        const MacToolSession::Evidence evidence = MacToolSession::imageEvidence(path);
        EXPECT_EQ(evidence.metadata[u"bytes"_s].toInteger(), size);
        EXPECT_EQ(evidence.metadata[u"width"_s].toInt(), 64);
        EXPECT_EQ(evidence.metadata[u"height"_s].toInt(), 48);
        EXPECT_EQ(evidence.metadata[u"sha256"_s].toString(),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        EXPECT_TRUE(evidence.metadata[u"imageDelivered"_s].toBool());
        EXPECT_EQ(evidence.metadata[u"previewResized"_s].toBool(), size > 500000);
        ASSERT_TRUE(evidence.image);
        EXPECT_EQ((*evidence.image)[u"mimeType"_s].toString(), QString::fromLatin1(mime));
        if (size == 500000) {
            EXPECT_EQ(QByteArray::fromBase64((*evidence.image)[u"data"_s].toString().toLatin1()), bytes);
        } else {
            EXPECT_EQ(evidence.metadata[u"previewWidth"_s].toInt(), 64);
            QImage preview;
            EXPECT_TRUE(preview.loadFromData(QByteArray::fromBase64((*evidence.image)[u"data"_s].toString().toLatin1()), "JPEG"));
        }
    }
}

TEST(MacToolEvidence, OnlyASinglePngCounts)
{
    QTemporaryDir folder;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(8, 8, QImage::Format_RGB32).save(&buffer, "JPEG");
    const auto refusal = [](const QString& path) {
        return outcome([&] {
            MacToolSession::imageEvidence(path);
            return QString();
        });
    };
    EXPECT_EQ(refusal(write(u"empty.png"_s, {})), u"! The capture file is empty or exceeds the image size limit."_s);
    EXPECT_EQ(refusal(write(u"photo.png"_s, jpeg)),
              u"! The capture file is not a valid image. No visual success is claimed."_s);
    EXPECT_EQ(refusal(write(u"text.png"_s, "hello")),
              u"! The capture file is not a valid image. No visual success is claimed."_s);
}

TEST(MacToolDefinition, OffersTheSchema)
{
    const QJsonObject& definition = MacTools::definition();
    EXPECT_EQ(definition[u"name"_s].toString(), u"lnh_mac"_s);
    const QJsonObject schema = definition[u"inputSchema"_s].toObject();
    EXPECT_EQ(schema[u"required"_s].toArray(), (QJsonArray{u"operation"_s, u"appID"_s}));
    EXPECT_FALSE(schema[u"additionalProperties"_s].toBool(true));
    EXPECT_EQ(schema[u"properties"_s].toObject().keys().size(), 10);
}

} // namespace
} // namespace lnh::test

namespace lnh::test {
namespace {

TEST(MacToolNames, AppsAreNamedByTheirDesktopEntry)
{
    QTemporaryDir data;
    QDir().mkpath(data.filePath(u"applications"_s));
    QFile entry(data.filePath(u"applications/org.example.Notes.desktop"_s));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName[de]=Notizen\nName=Notes, plain\nExec=notes\n"
                "[Desktop Action New]\nName=New note\n");
    entry.close();
    const ScopedEnvironment home("XDG_DATA_HOME", data.path().toUtf8());
    const ScopedEnvironment dirs("XDG_DATA_DIRS", data.filePath(u"none"_s).toUtf8());
    EXPECT_EQ(MacTools::appName(u"org.example.notes"_s), u"Notes, plain"_s);
    EXPECT_EQ(MacTools::appName(u"org.example.other"_s), u"org.example.other"_s);
}

} // namespace
} // namespace lnh::test
