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
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUuid>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>

namespace lnh {

Q_LOGGING_CATEGORY(lcUpdates, "lanternhall.updates")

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
const QString oneAppText = u"Choose a release archive that holds exactly one app folder."_s;
const QString signedAppText = u"Choose a signed app folder or its release archive."_s;
const QString unsignedText = u"This app does not carry a valid release signature."_s;
const QString developerText = u"This app\u2019s signed release does not say which app it is."_s;
const QString otherTeamText = u"This update belongs to a different app or is signed with a different key."_s;
const QString identityText = u"This app\u2019s release names an unusable identifier or key."_s;
const QString requirementText = u"The update\u2019s files do not match its signed list."_s;
const QString newerText = u"Choose an update newer than the installed version."_s;
const QString unpackText = u"The update archive could not be unpacked."_s;
const QString unpackLimitText = u"The update archive is too large to unpack."_s;
const QString oddEntriesText = u"The update archive holds something other than files, folders and links."_s;
const QString unsafeFoldersText =
    u"The update was refused because other accounts on this computer could change some of its folders."_s;
const QString copyText = u"The chosen app folder could not be copied."_s;
const QString updatesFolderText = u"The folder for updates could not be created."_s;
const QString downloadSaveText = u"The update download could not be saved."_s;
const QString feedUnreachableText =
    u"The update feed could not be reached. Check this computer\u2019s internet connection and try again."_s;
const QString downloadUnfinishedText =
    u"The update download did not finish. Check this computer\u2019s internet connection and try again."_s;

// A listing of the most entries that a release may hold, with long names: about 150,000 entries
// of a usual length.
constexpr qint64 listingLimit = 16 * 1024 * 1024;

constexpr int redirectLimit = 20;
constexpr qsizetype flushBytes = 65'536;

std::unexpected<LifecycleFailure> fail(const QString& text)
{
    return std::unexpected(LifecycleFailure::invalid(text));
}

// The owner's sentence, with what the system said in the log.
std::unexpected<LifecycleFailure> failLogged(const QString& text, const QString& detail)
{
    qCWarning(lcUpdates).noquote() << text << detail;
    return fail(text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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
        return failLogged(requirementText, checked.error());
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

namespace {

QCoro::Task<LifecycleResult<Output>> runProcess(QString program, QStringList arguments, std::optional<Bounds> bounds)
{
    auto process = std::make_unique<QProcess>();
    const Completion<> ended;
    QObject::connect(process.get(), &QProcess::finished, process.get(), [ended] { ended.complete(); });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended.complete();
    });
    process->setStandardInputFile(QProcess::nullDevice());
    if (bounds) {
        if (!bounds->outputFile.isEmpty())
            process->setStandardOutputFile(bounds->outputFile, QIODevice::Truncate);
        const qint64 limit = bounds->fileSizeLimit.value_or(-1);
        // Runs in the child between fork and exec: only calls that are safe there.
        process->setChildProcessModifier([limit] {
            ::umask(077);
            if (limit >= 0) {
                const struct rlimit size {
                    rlim_t(limit), rlim_t(limit)
                };
                ::setrlimit(RLIMIT_FSIZE, &size);
                // A write past the limit then fails, and the tool reports it, rather than the
                // signal ending the tool with a core dump.
                ::signal(SIGXFSZ, SIG_IGN);
            }
        });
    }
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

} // namespace

QCoro::Task<LifecycleResult<Output>> run(QString program, QStringList arguments)
{
    return runProcess(std::move(program), std::move(arguments), std::nullopt);
}

QCoro::Task<LifecycleResult<Output>> runBounded(QString program, QStringList arguments, Bounds bounds)
{
    return runProcess(std::move(program), std::move(arguments), std::move(bounds));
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

namespace {

// Visits `root` and everything in it, each folder before what it holds, without following a link:
// `visit` gets each path with its status and may change a folder's mode before it is entered.
void walkTree(const fs::path& root, const std::function<void(const fs::path&, const struct stat&)>& visit)
{
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0)
        return;
    visit(root, status);
    if (!S_ISDIR(status.st_mode))
        return;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(root, fs::directory_options::none, error), end; !error && entry != end;
         entry.increment(error)) {
        if (::lstat(entry->path().c_str(), &status) == 0)
            visit(entry->path(), status);
    }
}

fs::path systemPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

} // namespace

void removeFolder(const QString& path)
{
    const fs::path root = systemPath(path);
    // A folder without write permission for its owner (an archive may carry one) cannot be
    // emptied until it has it again.
    walkTree(root, [](const fs::path& entry, const struct stat& status) {
        if (S_ISDIR(status.st_mode) && (status.st_mode & S_IRWXU) != S_IRWXU)
            ::chmod(entry.c_str(), (status.st_mode & 07777) | S_IRWXU);
    });
    std::error_code ignored;
    fs::remove_all(root, ignored);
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
        co_return failLogged(feedUnreachableText, feed.toString(QUrl::RemoveUserInfo) + u": "_s + fetched.error);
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
        co_return failLogged(updatesFolderText, folder + u": "_s + systemError(made.error()));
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
    std::optional<QString> transportError;
    switch (fetched.kind) {
    case Fetched::Kind::ok:
        if ((!file.isOpen() && !open()) || !flush())
            failure = downloadSaveText;
        else if (QString::fromLatin1(hash.result().toHex()) != release.sha256.toLower())
            failure = digestText;
        break;
    case Fetched::Kind::oversized:
        failure = downloadLimitText;
        break;
    case Fetched::Kind::refused:
        failure = fileError ? downloadSaveText : downloadInsecureText;
        break;
    case Fetched::Kind::transport:
        failure = downloadUnfinishedText;
        transportError = release.downloadURL.toString(QUrl::RemoveUserInfo) + u": "_s + fetched.error;
        break;
    default:
        failure = downloadInsecureText;
        break;
    }
    file.close();
    if (failure) {
        QFile::remove(destination);
        if (fileError)
            co_return failLogged(*failure, destination + u": "_s + *fileError);
        if (transportError)
            co_return failLogged(*failure, *transportError);
        co_return fail(*failure);
    }
    co_return destination;
}

namespace {

// What unpacking a tar stream would make, as `tar --list --verbose` tells it: a line an entry, its
// mode in ten letters first ("drwxr-xr-x"), then its owner and its size.
struct ArchiveListing {
    bool readable = true;
    qint64 declaredBytes = 0;
    QStringList unsafeFolders;
    QStringList others; // neither a file, a folder nor a link
};

qint64 modeFromLetters(QStringView letters)
{
    static constexpr qint64 permissions[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                              S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    qint64 mode = letters[0] == u'd' ? S_IFDIR : 0;
    for (int bit = 0; bit < 9; ++bit) {
        const QChar letter = letters[1 + bit];
        if (letter != u'-' && letter != u'S' && letter != u'T')
            mode |= permissions[bit];
    }
    if (letters[3] == u's' || letters[3] == u'S')
        mode |= S_ISUID;
    if (letters[6] == u's' || letters[6] == u'S')
        mode |= S_ISGID;
    if (letters[9] == u't' || letters[9] == u'T')
        mode |= S_ISVTX;
    return mode;
}

ArchiveListing readListing(const QByteArray& bytes)
{
    static const QRegularExpression line(u"^(\\S[-rwxsStT]{9})\\s+\\S+\\s+(\\S+)\\s"_s);
    ArchiveListing listing;
    for (const QByteArray& text : bytes.split('\n')) {
        if (text.isEmpty())
            continue;
        const QString entry = QString::fromUtf8(text);
        const QRegularExpressionMatch match = line.match(entry);
        if (!match.hasMatch()) {
            listing.readable = false;
            continue;
        }
        const QString letters = match.captured(1);
        const QChar kind = letters[0];
        if (kind == u'd') {
            if (!release::safeMode(modeFromLetters(letters)))
                listing.unsafeFolders.append(entry);
        } else if (kind == u'-') {
            bool number = false;
            const qint64 size = match.captured(2).toLongLong(&number);
            if (!number || size < 0)
                listing.readable = false;
            else
                listing.declaredBytes = std::min(listing.declaredBytes + size, qint64(1) << 62);
        } else if (kind != u'l' && kind != u'h') {
            listing.others.append(entry);
        }
    }
    return listing;
}

// Unpacks the .tar.xz `source` into `unpacked`, never past `limit` bytes. It is decompressed
// first into a file of the work folder that the system stops at `limit`, so that a small archive
// that expands without end stops there; the tar stream is then listed and checked before anything
// of it is unpacked, and unpacked from that private copy, which nothing else can change between
// the two. Its files are made private to this user and without its modes: they are set from the
// signed list afterwards.
QCoro::Task<LifecycleResult<void>> unpackArchive(QString source, QString work, QString unpacked, qint64 limit)
{
    const QString stream = work + u"/release.tar"_s;
    const QString listingFile = work + u"/listing.txt"_s;
    // Lists and bounds are named before the awaits: GCC 12 cannot build a braced list inside one,
    // and destroys an aggregate made there twice.
    // Written densely (no holes for runs of zeros), so the file's size is how far it got.
    const QStringList decompress{u"--decompress"_s, u"--stdout"_s,         u"--no-sparse"_s,
                                 u"--memlimit-decompress=256MiB"_s, u"--"_s, source};
    const LifecycleProcess::Bounds streamBounds{.outputFile = stream, .fileSizeLimit = limit};
    const LifecycleResult<LifecycleProcess::Output> decompressed =
        co_await LifecycleProcess::runBounded(u"/usr/bin/xz"_s, decompress, streamBounds);
    if (!decompressed) {
        if (QFileInfo(stream).size() >= limit)
            co_return failLogged(unpackLimitText, source + u" expands past "_s + QString::number(limit) + u" bytes."_s);
        co_return failLogged(unpackText, decompressed.error().message());
    }

    const QStringList list{u"--list"_s,  u"--verbose"_s, u"--numeric-owner"_s, u"--quoting-style=escape"_s,
                           u"--file"_s, stream};
    const LifecycleProcess::Bounds listingBounds{.outputFile = listingFile, .fileSizeLimit = listingLimit};
    const LifecycleResult<LifecycleProcess::Output> listed =
        co_await LifecycleProcess::runBounded(u"/usr/bin/tar"_s, list, listingBounds);
    QFile listingText(listingFile);
    if (!listed || !listingText.open(QIODevice::ReadOnly)) {
        if (QFileInfo(listingFile).size() >= listingLimit)
            co_return failLogged(unpackLimitText, source + u" holds too many entries."_s);
        co_return failLogged(unpackText, listed ? listingText.errorString() : listed.error().message());
    }
    const ArchiveListing listing = readListing(listingText.read(listingLimit));
    listingText.close();
    QFile::remove(listingFile);
    if (!listing.readable)
        co_return failLogged(unpackText, source + u" could not be listed."_s);
    if (listing.declaredBytes > limit)
        co_return failLogged(unpackLimitText, source + u" declares "_s + QString::number(listing.declaredBytes)
                                                  + u" bytes of files."_s);
    if (!listing.others.isEmpty())
        co_return failLogged(oddEntriesText, listing.others.join(u'\n'));
    if (!listing.unsafeFolders.isEmpty())
        co_return failLogged(unsafeFoldersText, listing.unsafeFolders.join(u'\n'));

    const QStringList extract{u"--extract"_s,   u"--no-same-owner"_s, u"--no-same-permissions"_s,
                              u"--file"_s,      stream,               u"--directory"_s,
                              unpacked};
    const LifecycleProcess::Bounds extractBounds{.fileSizeLimit = limit};
    const LifecycleResult<LifecycleProcess::Output> untar =
        co_await LifecycleProcess::runBounded(u"/usr/bin/tar"_s, extract, extractBounds);
    QFile::remove(stream);
    if (!untar)
        co_return failLogged(unpackText, untar.error().message());
    co_return {};
}

// What a staged tree held before its modes were set.
struct StagedTree {
    QStringList unsafeFolders;
    QStringList others; // neither a file, a folder nor a link
};

// Gives the staged release the modes that its signed list names rather than those it arrived
// with: every folder 0755, each listed file its listed permission bits. Nothing of the tree is
// trusted before the check, so the list is read only when it is a plain file that the running
// install's key verifies; otherwise only the folders change (the check then refuses the release).
// Walks without following links, and the work folder is private, so every change lands inside it.
StagedTree adoptSignedModes(const QString& staged, const QString& current)
{
    StagedTree found;
    QHash<QString, bool> plainFiles;
    const fs::path root = systemPath(staged);
    const QString rootText = QDir::cleanPath(staged);
    walkTree(root, [&](const fs::path& entry, const struct stat& status) {
        const QString relative = QFile::decodeName(QByteArray::fromStdString(entry.string())).mid(rootText.size() + 1);
        if (S_ISDIR(status.st_mode)) {
            if (!release::safeMode(status.st_mode))
                found.unsafeFolders.append(relative.isEmpty() ? u"."_s : relative);
            ::chmod(entry.c_str(), 0755);
        } else if (S_ISREG(status.st_mode)) {
            plainFiles.insert(relative, true);
        } else if (!S_ISLNK(status.st_mode)) {
            found.others.append(relative);
        }
    });
    if (!found.others.isEmpty() || !plainFiles.contains(release::manifestPath))
        return found;
    const std::optional<QByteArray> key = release::readKey(current);
    const std::optional<release::ReleaseManifest> manifest =
        key ? release::signedManifest(staged, *key) : std::nullopt;
    if (!manifest)
        return found;
    const auto setMode = [&](const QString& path, mode_t mode) {
        if (plainFiles.contains(path))
            ::chmod(QFile::encodeName(staged + u'/' + path).constData(), mode);
    };
    for (const release::ReleaseFile& file : manifest->files) {
        if (S_ISREG(mode_t(file.mode)))
            setMode(file.path, mode_t(file.mode & 07777));
    }
    // The list and its signature are not listed; the release tool writes them 0644.
    setMode(release::manifestPath, 0644);
    setMode(release::signaturePath, 0644);
    return found;
}

// The staging steps after the work folder exists; the caller removes it when they fail.
QCoro::Task<LifecycleResult<VerifiedUpdate>> stageInto(QString source, QString work, QString current, qint64 limit)
{
    const QString staged = work + u"/Lanternhall"_s;
    const QFileInfo info(source);
    const bool archive = info.fileName().toLower().endsWith(u".tar.xz"_s) && !info.isSymLink() && info.isFile();
    if (archive) {
        // Unpacked by the system's tar into the private work folder, owned by this user.
        const QString unpacked = work + u"/unpacked"_s;
        if (!QDir().mkdir(unpacked))
            co_return fail(u"The folder \u201c"_s + unpacked + u"\u201d could not be created."_s);
        if (const LifecycleResult<void> done = co_await unpackArchive(source, work, unpacked, limit); !done)
            co_return std::unexpected(done.error());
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
            co_return failLogged(unpackText, staged + u": "_s + systemError(errno));
    } else {
        if (info.isSymLink() || !info.isDir())
            co_return fail(signedAppText);
        const QStringList arguments{u"-a"_s, u"--no-preserve=ownership"_s, source, staged};
        const LifecycleResult<LifecycleProcess::Output> copied = co_await LifecycleProcess::run(u"/bin/cp"_s, arguments);
        if (!copied)
            co_return failLogged(copyText, copied.error().message());
    }
    const StagedTree tree = adoptSignedModes(staged, current);
    if (!tree.others.isEmpty())
        co_return failLogged(archive ? oddEntriesText : signedAppText, tree.others.join(u'\n'));
    // An unpacked archive's folders were checked in its listing: here they have this user's own
    // modes, which may carry the setgid bit of a folder above.
    if (!archive && !tree.unsafeFolders.isEmpty())
        co_return failLogged(unsafeFoldersText, tree.unsafeFolders.join(u'\n'));
    co_return co_await AppUpdateVerifier::verifyInBackground(staged, current);
}

} // namespace

QCoro::Task<LifecycleResult<VerifiedUpdate>> stage(QString source, QString root, QString current, qint64 limit)
{
    const QString work = root + u"/Updates/"_s + newName();
    if (const auto made = platform::makePrivateFolder(work, ExistingFolder::refuse); !made)
        co_return failLogged(updatesFolderText, work + u": "_s + systemError(made.error()));
    LifecycleResult<VerifiedUpdate> verified = co_await stageInto(source, work, current, limit);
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
