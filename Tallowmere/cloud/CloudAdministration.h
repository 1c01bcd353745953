#pragma once

// The requests with which a member manages the team and its cloud offices, for the cloud office
// centre whose session they use: sign-in codes, invitations and revocations, offices with their
// keys and models, tasks, and the text files shared with an office.
//
// Each sends one request with the saved session and throws CloudOfficeFailure or
// APITransportError when it cannot; a change then reads the team state again (whose problems go to
// the centre's issue, not to the caller). None touches the centre's busy flag, issue or status
// itself.

#include "cloud/CloudOfficeAPI.h"
#include "cloud/CloudRecords.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace lnh {

class CloudConnection;

class CloudAdministration {
public:
    explicit CloudAdministration(CloudConnection& centre) : centre_(centre) {}

    QCoro::Task<CloudDeviceSignInCode> createDeviceSignInCode();
    QCoro::Task<QString> invite(QString role);
    QCoro::Task<void> revoke(QString memberID);
    QCoro::Task<void> createOffice(QString name, QString purpose);
    // The provider's key goes to the server only; answers the models it verified.
    QCoro::Task<QStringList> saveKey(QString officeID, QString provider, QString key);
    QCoro::Task<QStringList> models(QString officeID, QString provider);
    QCoro::Task<void> pauseOffice(QString officeID, bool paused);
    QCoro::Task<CloudTaskSummary> task(QString id);
    QCoro::Task<void> stopTask(QString id);
    QCoro::Task<void> uploadText(QString officeID, QString path, QString text);
    QCoro::Task<QString> readText(QString officeID, QString path);
    QCoro::Task<QStringList> files(QString officeID);

    // The largest file shared with a cloud office, in bytes.
    static constexpr qint64 maximumSharedFileBytes = 1024 * 1024;
    static inline const QString chooseTextFile = QStringLiteral("Choose a text file up to 1 MB, not a link.");
    // Shares the local file at `localPath` with a cloud office under its name alone, as text. Only
    // a regular file (not a link, a folder, a pipe or a device) of at most 1 MB of UTF-8 is taken;
    // it is read away from the main thread. Throws CloudOfficeFailure, or what uploadText throws.
    QCoro::Task<void> shareFile(QString officeID, QString localPath);

private:
    // One request with the saved session; a change then reads the team state again.
    template <class T>
    QCoro::Task<T> administer(CloudPath path, std::optional<QJsonObject> body, bool readStateAfter);

    CloudConnection& centre_;
};

} // namespace lnh
