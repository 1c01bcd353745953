#include "lifecycle/Updates.h"

#include "base/Async.h"
#include "platform/EphemeralExchange.h"
#include "platform/ExecutablePath.h"
#include "platform/PrivateFile.h"

#include "ReleaseCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUuid>

#include <filesystem>

#include <sys/stat.h>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

namespace fs = std::filesystem;

const QString feedInsecureText = u"The update feed could not be loaded securely."_s;
const QString manifestTooLargeText = u"The update manifest is too large."_s;
const QString invalidReleaseText = u"The update feed contains an invalid HTTPS download or SHA-256 checksum."_s;
const QString decodeText = u"The data couldn\u2019t be read because it isn\u2019t in the correct format."_s;
const QString downloadInsecureText = u"The update download could not be loaded securely or is too large."_s;
const QString downloadLimitText = u"The update exceeds the download limit."_s;
const QString digestText = u"The update download failed its SHA-256 check."_s;
const QString oneAppText = u"Choose an image containing exactly one app."_s;
const QString signedAppText = u"Choose a signed app or its disk image."_s;
const QString unsignedText = u"This app does not have a valid code signature."_s;
const QString developerText = u"The app must be signed by a developer team."_s;
const QString otherTeamText = u"This update belongs to a different app or developer team."_s;
const QString identityText = u"Invalid app signing identity."_s;
const QString requirementText = u"The update's signing requirement did not match."_s;
const QString newerText = u"Choose an update newer than the installed version."_s;

constexpr int redirectLimit = 20;
constexpr qsizetype flushBytes = 65'536;

std::unexpected<LifecycleFailure> fail(const QString& text)
{
    return std::unexpected(LifecycleFailure::invalid(text));
}

bool httpsWithoutCredentials(const QUrl& url)
{
    return url.isValid() && url.scheme().toLower() == u"https"_s && !url.host().isEmpty() && url.userName().isEmpty()
        && url.password().isEmpty();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET that follows redirects only while they stay on https, reading at most `limit` body
// bytes into the result or, with a sink, handing them to it.
struct Fetched {
    enum class Kind { ok, insecure, oversized, announcedOversized, transport, refused };
    Kind kind = Kind::ok;
    QByteArray body;
    QString error;
};

QCoro::Task<Fetched> getOverHttps(QUrl url, qint64 limit, std::chrono::milliseconds timeout, bool ignoreCache,
                                  std::function<bool()> atSuccess, std::function<bool(const QByteArray&)> sink,
                                  CancellationToken cancellation)
{
    for (int hop = 0; hop <= redirectLimit; ++hop) {
        platform::EphemeralExchange exchange;
        QNetworkRequest request(url);
        request.setTransferTimeout(int(timeout.count()));
        if (!ignoreCache)
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        QNetworkReply* reply = exchange.send(request);
        // Anything but a success stops at its head: its body is not wanted. The success opens the
        // caller's destination, which may refuse.
        const std::function<bool(QNetworkReply&)> atHeaders = [&atSuccess](QNetworkReply& answer) {
            const QVariant status = answer.attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299)
                return true;
            return atSuccess && !atSuccess();
        };
        const platform::BoundedReply read = co_await exchange.read(limit, std::nullopt, cancellation, atHeaders, sink);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && isRedirect(status.toInt())) {
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            if (reply->rawHeader("Location").isEmpty() || !next.isValid() || next.scheme() != u"https"_s)
                co_return Fetched{.kind = Fetched::Kind::insecure};
            url = next;
            continue;
        }
        if (!status.isValid()) {
            if (reply->error() != QNetworkReply::NoError)
                co_return Fetched{.kind = Fetched::Kind::transport, .error = reply->errorString()};
            co_return Fetched{.kind = Fetched::Kind::insecure};
        }
        if (status.toInt() < 200 || status.toInt() > 299)
            co_return Fetched{.kind = Fetched::Kind::insecure};
        if (read.oversized) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            co_return Fetched{.kind = length.isValid() && length.toLongLong() > limit ? Fetched::Kind::announcedOversized
                                                                                       : Fetched::Kind::oversized};
        }
        if (read.refused)
            co_return Fetched{.kind = Fetched::Kind::refused};
        if (reply->error() != QNetworkReply::NoError)
            co_return Fetched{.kind = Fetched::Kind::transport, .error = reply->errorString()};
        co_return Fetched{.kind = Fetched::Kind::ok, .body = read.body};
    }
    co_return Fetched{.kind = Fetched::Kind::insecure};
}

std::optional<QString> stringMember(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

LifecycleResult<UpdateRelease> UpdateRelease::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(decodeText);
    const QJsonObject object = document.object();
    const auto version = stringMember(object, "version"_L1);
    const auto build = stringMember(object, "build"_L1);
    const auto download = stringMember(object, "downloadURL"_L1);
    const auto sha256 = stringMember(object, "sha256"_L1);
    const QJsonValue notes = object.value("notes"_L1);
    if (!version || !build || !download || !sha256 || !(notes.isUndefined() || notes.isNull() || notes.isString()))
        return fail(decodeText);
    const QUrl url(*download, QUrl::StrictMode);
    if (!url.isValid() || download->isEmpty())
        return fail(decodeText);
    UpdateRelease release{*version, *build, url, *sha256, std::nullopt};
    if (notes.isString())
        release.notes = notes.toString();
    return release;
}

QByteArray UpdateRelease::encode() const
{
    QJsonObject object{{u"version"_s, version},
                       {u"build"_s, build},
                       {u"downloadURL"_s, downloadURL.toString(QUrl::FullyEncoded)},
                       {u"sha256"_s, sha256}};
    if (notes)
        object.insert(u"notes"_s, *notes);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace AutomaticUpdatePolicy {

std::optional<QUrl> feedURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().toLower() != u"https"_s || url.host().isEmpty()
        || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment())
        return std::nullopt;
    return url;
}

std::optional<QString> bundledFeed(const QVariantMap& info)
{
    const QVariant value = info.value(u"LNHUpdateFeedURL"_s);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<QUrl> url = feedURL(value.toString());
    if (!url)
        return std::nullopt;
    return url->toString(QUrl::FullyEncoded);
}

QVariantMap applicationInfo(const QString& install)
{
    QVariantMap info;
    QFile file(install + u'/' + release::feedPath);
    if (install.isEmpty() || !file.open(QIODevice::ReadOnly))
        return info;
    const QString feed = QString::fromUtf8(file.readAll()).trimmed();
    if (!feed.isEmpty())
        info.insert(u"LNHUpdateFeedURL"_s, feed);
    return info;
}

QVariantMap applicationInfo()
{
    return applicationInfo(LifecycleUpdater::runningInstall());
}

} // namespace AutomaticUpdatePolicy

namespace AppUpdateVerifier {

LifecycleResult<void> validateRelease(const UpdateRelease& release)
{
    static const QRegularExpression digest(u"^[0-9A-Fa-f]{64}$"_s);
    if (!httpsWithoutCredentials(release.downloadURL) || !digest.match(release.sha256).hasMatch()
        || release.version.isEmpty() || release.build.isEmpty())
        return fail(invalidReleaseText);
    return {};
}

int compareNumeric(const QString& left, const QString& right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit() && left[i].unicode() < 128 && right[j].unicode() < 128) {
            qsizetype endLeft = i;
            qsizetype endRight = j;
            while (endLeft < left.size() && left[endLeft].unicode() < 128 && left[endLeft].isDigit())
                ++endLeft;
            while (endRight < right.size() && right[endRight].unicode() < 128 && right[endRight].isDigit())
                ++endRight;
            // By value: leading zeros do not count, then the longer run is the larger number.
            QStringView a = QStringView(left).mid(i, endLeft - i);
            QStringView b = QStringView(right).mid(j, endRight - j);
            while (a.size() > 1 && a.front() == u'0')
                a = a.mid(1);
            while (b.size() > 1 && b.front() == u'0')
                b = b.mid(1);
            if (a.size() != b.size())
                return a.size() < b.size() ? -1 : 1;
            if (const int order = a.compare(b); order != 0)
                return order < 0 ? -1 : 1;
            i = endLeft;
            j = endRight;
            continue;
        }
        if (left[i] != right[j])
            return left[i] < right[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < left.size())
        return 1;
    if (j < right.size())
        return -1;
    return 0;
}

bool isNewer(const AppVersion& candidate, const AppVersion& running)
{
    const int version = compareNumeric(candidate.version, running.version);
    return version > 0 || (version == 0 && compareNumeric(candidate.build, running.build) > 0);
}

AppVersion installedVersion(const QString& install)
{
    AppVersion found{u"0"_s, u"0"_s};
    QFile file(install + u'/' + release::manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    if (const auto version = stringMember(object, "version"_L1))
        found.version = *version;
    if (const auto build = stringMember(object, "build"_L1))
        found.build = *build;
    return found;
}

LifecycleResult<Signature> signature(const QString& app)
{
    const std::optional<QByteArray> key = release::readKey(app);
    if (!key)
        return fail(unsignedText);
    const std::optional<release::ReleaseManifest> manifest = release::signedManifest(app, *key);
    if (!manifest)
        return fail(unsignedText);
    if (manifest->identifier.isEmpty())
        return fail(developerText);
    return Signature{manifest->identifier, *key};
}

LifecycleResult<QString> requirement(const QString& identifier, const QByteArray& key)
{
    const std::optional<QString> text = release::requirementText(release::ReleaseIdentity{identifier, key});
    if (!text)
        return fail(identityText);
    return *text;
}

LifecycleResult<VerifiedUpdate> verify(const QString& app, const QString& current)
{
    const LifecycleResult<Signature> running = signature(current);
    if (!running)
        return std::unexpected(running.error());
    const LifecycleResult<Signature> candidate = signature(app);
    if (!candidate)
        return std::unexpected(candidate.error());
    if (running->identifier != candidate->identifier || running->key != candidate->key)
        return fail(otherTeamText);
    const LifecycleResult<QString> text = requirement(running->identifier, running->key);
    if (!text)
        return std::unexpected(text.error());
    const auto checked = release::checkRelease(app, release::ReleaseIdentity{running->identifier, running->key});
    if (!checked)
        return fail(requirementText);
    const AppVersion version{checked->version, checked->build};
    if (version.version.isEmpty() || version.build.isEmpty() || !isNewer(version, installedVersion(current)))
        return fail(newerText);
    return VerifiedUpdate{app, version.version, version.build, *text};
}

QCoro::Task<LifecycleResult<VerifiedUpdate>> verifyInBackground(QString app, QString current)
{
    LifecycleResult<VerifiedUpdate> verified = fail(newerText);
    co_await LifecycleUpdater::inBackground([&] { verified = verify(app, current); });
    co_return verified;
}

} // namespace AppUpdateVerifier

namespace LifecycleProcess {

QCoro::Task<LifecycleResult<Output>> run(QString program, QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    const Completion<> ended;
    QObject::connect(process.get(), &QProcess::finished, process.get(), [ended] { ended.complete(); });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended.complete();
    });
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(program, arguments, QIODevice::ReadOnly);
    co_await ended;
    if (process->error() == QProcess::FailedToStart)
        co_return fail(process->errorString());
    const QByteArray output = process->readAllStandardOutput();
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        co_return Output{output};
    const QByteArray errors = process->readAllStandardError().left(4000);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(errors);
    if (decoder.hasError())
        co_return fail(u"Command failed."_s);
    co_return fail(text.isEmpty() ? u"The system operation failed."_s : text);
}

} // namespace LifecycleProcess

namespace LifecycleUpdater {

QString runningInstall()
{
    const QString executable = platform::runningExecutablePath();
    if (executable.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(executable).path() + u"/.."_s);
}

QCoro::Task<> inBackground(std::function<void()> work)
{
    const Completion<> done;
    QThreadPool::globalInstance()->start([done, work = std::move(work)] {
        try {
            work();
            done.complete();
        } catch (...) {
            done.fail(std::current_exception());
        }
    });
    co_await done;
}

void removeFolder(const QString& path)
{
    std::error_code ignored;
    fs::remove_all(fs::path(QFile::encodeName(path).toStdString()), ignored);
}

QString newName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<LifecycleResult<UpdateRelease>> fetchRelease(QUrl feed)
{
    if (!httpsWithoutCredentials(feed))
        co_return fail(updateFeedAddressText());
    const Fetched fetched =
        co_await getOverHttps(feed, manifestLimit, std::chrono::seconds(30), true, {}, {}, CancellationToken());
    switch (fetched.kind) {
    case Fetched::Kind::ok:
        break;
    case Fetched::Kind::oversized:
    case Fetched::Kind::announcedOversized:
        co_return fail(manifestTooLargeText);
    case Fetched::Kind::transport:
        co_return fail(fetched.error);
    default:
        co_return fail(feedInsecureText);
    }
    LifecycleResult<UpdateRelease> release = UpdateRelease::decode(fetched.body);
    if (!release)
        co_return release;
    if (const LifecycleResult<void> valid = AppUpdateVerifier::validateRelease(*release); !valid)
        co_return std::unexpected(valid.error());
    co_return release;
}

QCoro::Task<LifecycleResult<QString>> download(UpdateRelease release, QString root, qint64 limit,
                                               CancellationToken cancellation)
{
    if (const LifecycleResult<void> valid = AppUpdateVerifier::validateRelease(release); !valid)
        co_return std::unexpected(valid.error());
    const QString folder = root + u"/Updates"_s;
    if (const auto made = platform::makePrivateFolder(folder); !made)
        co_return fail(QString::fromLocal8Bit(std::strerror(made.error())));
    const QString destination = folder + u"/Download-"_s + newName() + u".tar.xz"_s;

    QFile file(destination);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer;
    std::optional<QString> fileError;
    // Opened once the head has shown a success of an allowed length, so a refused download
    // writes nothing.
    const std::function<bool()> open = [&] {
        QFile::remove(destination);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            fileError = file.errorString();
            return false;
        }
        return true;
    };
    const auto flush = [&] {
        hash.addData(buffer);
        if (file.write(buffer) != buffer.size()) {
            fileError = file.errorString();
            return false;
        }
        buffer.clear();
        return true;
    };
    const std::function<bool(const QByteArray&)> sink = [&](const QByteArray& chunk) {
        buffer += chunk;
        return buffer.size() < flushBytes || flush();
    };
    Fetched fetched;
    try {
        fetched = co_await getOverHttps(release.downloadURL, limit, std::chrono::seconds(120), false, open, sink,
                                        cancellation);
    } catch (...) {
        file.close();
        QFile::remove(destination);
        throw;
    }
    std::optional<QString> failure;
    switch (fetched.kind) {
    case Fetched::Kind::ok:
        if (!file.isOpen() && !open())
            failure = fileError;
        else if (!flush())
            failure = fileError;
        else if (QString::fromLatin1(hash.result().toHex()) != release.sha256.toLower())
            failure = digestText;
        break;
    case Fetched::Kind::oversized:
        failure = downloadLimitText;
        break;
    case Fetched::Kind::refused:
        failure = fileError.value_or(downloadInsecureText);
        break;
    case Fetched::Kind::transport:
        failure = fetched.error;
        break;
    default:
        failure = downloadInsecureText;
        break;
    }
    file.close();
    if (failure) {
        QFile::remove(destination);
        co_return fail(*failure);
    }
    co_return destination;
}

namespace {

// The staging steps after the work folder exists; the caller removes it when they fail.
QCoro::Task<LifecycleResult<VerifiedUpdate>> stageInto(QString source, QString work, QString current)
{
    const QString staged = work + u"/Lanternhall"_s;
    const QFileInfo info(source);
    if (info.fileName().toLower().endsWith(u".tar.xz"_s) && !info.isSymLink() && info.isFile()) {
        // Unpacked by the system's tar into the private work folder, owned by this user.
        const QString unpacked = work + u"/unpacked"_s;
        if (!QDir().mkdir(unpacked))
            co_return fail(u"The folder \u201c"_s + unpacked + u"\u201d could not be created."_s);
        // Named before the await: GCC 12 cannot build a braced list inside one.
        const QStringList arguments{u"--no-same-owner"_s, u"--same-permissions"_s, u"-xJf"_s, source, u"-C"_s, unpacked};
        const LifecycleResult<LifecycleProcess::Output> untar =
            co_await LifecycleProcess::run(u"/usr/bin/tar"_s, arguments);
        if (!untar)
            co_return std::unexpected(untar.error());
        QList<QFileInfo> candidates;
        for (const QFileInfo& entry :
             QDir(unpacked).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                candidates.append(entry);
        }
        if (candidates.size() != 1)
            co_return fail(oneAppText);
        if (::rename(QFile::encodeName(candidates.first().filePath()).constData(), QFile::encodeName(staged).constData())
            != 0)
            co_return fail(QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        if (info.isSymLink() || !info.isDir())
            co_return fail(signedAppText);
        const QStringList arguments{u"-a"_s, u"--no-preserve=ownership"_s, source, staged};
        const LifecycleResult<LifecycleProcess::Output> copied = co_await LifecycleProcess::run(u"/bin/cp"_s, arguments);
        if (!copied)
            co_return std::unexpected(copied.error());
    }
    co_return co_await AppUpdateVerifier::verifyInBackground(staged, current);
}

} // namespace

QCoro::Task<LifecycleResult<VerifiedUpdate>> stage(QString source, QString root, QString current)
{
    const QString work = root + u"/Updates/"_s + newName();
    if (const auto made = platform::makePrivateFolder(work, ExistingFolder::refuse); !made)
        co_return fail(QString::fromLocal8Bit(std::strerror(made.error())));
    LifecycleResult<VerifiedUpdate> verified = co_await stageInto(source, work, current);
    if (!verified)
        removeFolder(work);
    co_return verified;
}

QCoro::Task<LifecycleResult<VerifiedUpdate>> prepare(UpdateRelease release, QString root, QString current, qint64 limit)
{
    const LifecycleResult<QString> archive = co_await download(std::move(release), root, limit);
    if (!archive)
        co_return std::unexpected(archive.error());
    LifecycleResult<VerifiedUpdate> verified = co_await stage(*archive, root, current);
    QFile::remove(*archive);
    co_return verified;
}

} // namespace LifecycleUpdater

} // namespace lnh
