#include "store/OfficeStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace lnh {

namespace {
const QString defaultCompanyName = QStringLiteral("Quillon GmbH");
}

OfficeStore::OfficeStore(QString file, QObject* parent) : QObject(parent), file_(std::move(file))
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setTimerType(Qt::PreciseTimer);
    saveTimer_.setInterval(350);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { persist(); });
    load();
}

OfficeStore::~OfficeStore() = default;

QString OfficeStore::defaultFile()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Tallowmere/office.json");
}

void OfficeStore::load()
{
    QFile input(file_);
    if (!input.exists()) {
        state_ = OfficeState::initial();
    } else if (!input.open(QIODevice::ReadOnly)) {
        state_ = OfficeState::initial();
        diskReadable_ = false;
        saveIssue_ = QStringLiteral("Could not load saved data. ") + input.errorString();
    } else {
        auto decoded = decodeDocument<OfficeState>(input.readAll());
        if (!decoded) {
            state_ = OfficeState::initial();
            diskReadable_ = false;
            saveIssue_ = QStringLiteral("Could not load saved data. The saved data is not in the expected format (")
                + decoded.error().text() + QStringLiteral(").");
        } else if (decoded->version != 1 && decoded->version != 2) {
            state_ = OfficeState::initial();
            diskReadable_ = false;
            saveIssue_ = QStringLiteral("Could not load saved data. The saved data has format version %1, which this "
                                        "version of the app cannot read.")
                             .arg(decoded->version);
        } else {
            state_ = std::move(*decoded);
            state_.migrate();
            OfficePreferences preferences = state_.preferences.value_or(OfficePreferences{});
            if (!preferences.companyName && state_.onboardingRequired != true) {
                preferences.companyName = defaultCompanyName;
                state_.preferences = preferences;
            }
        }
    }
    interruptedRoots_ = state_.interruptedLiaisonRoots();
    state_.recoverInterruptedJobs();
    persist();
}

void OfficeStore::setState(OfficeState state)
{
    state_ = std::move(state);
    Q_EMIT changed(Property::state);
}

void OfficeStore::setSaveIssue(std::optional<QString> issue)
{
    if (saveIssue_ == issue)
        return;
    saveIssue_ = std::move(issue);
    Q_EMIT changed(Property::saveIssue);
}

bool OfficeStore::persist()
{
    if (!diskReadable_)
        return false;
    const auto fail = [this](const QString& description) {
        writeFailed_ = true;
        setSaveIssue(QStringLiteral("Could not write local data. ") + description);
        return false;
    };
    const QString folder = QFileInfo(file_).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("The folder “%1” could not be created.").arg(folder));
    QSaveFile output(file_);
    if (!output.open(QIODevice::WriteOnly))
        return fail(output.errorString());
    const QByteArray bytes = encodeDocument(state_);
    if (output.write(bytes) != bytes.size() || !output.commit())
        return fail(output.errorString());
    writeFailed_ = false;
    setSaveIssue(std::nullopt);
    return true;
}

void OfficeStore::queueSave()
{
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

void OfficeStore::flushPendingSave()
{
    if (!saveTimer_.isActive())
        return;
    saveTimer_.stop();
    persist();
}

bool OfficeStore::retryFailedSave()
{
    if (!writeFailed_ || !diskReadable_)
        return false;
    return persist();
}

Expected<void> OfficeStore::mutatePortfolio(const std::function<Expected<void>(OfficeState&)>& edit)
{
    if (!diskReadable_)
        return std::unexpected(RunFailure::execution(saveIssue_.value_or(QStringLiteral("The company data cannot be read safely."))));
    OfficeState earlier = state_;
    OfficeState working = state_;
    if (auto result = edit(working); !result)
        return result;
    setState(std::move(working));
    if (!persist()) {
        setState(std::move(earlier));
        return std::unexpected(RunFailure::execution(saveIssue_.value_or(QStringLiteral("Could not save the project changes."))));
    }
    return {};
}

} // namespace lnh
