#pragma once

// The team server's replies and the saved team connection, as plain values.
//
// Every record is read strictly from a JSON object: each required key must be there with its JSON
// type, checked here by hand (a text is a string, an integer an integral number and never a
// Boolean, a time any number, a flag `true` or `false`); `null` reads as unset for an optional key
// and fails a required one; keys a record does not know are ignored. A reply that breaks any rule,
// in any nested record or list element, fails as a whole with a DecodeError that names where
// ("tasks[3].updated: required key is missing"), and nothing of it is kept. The text of a reply is
// taken as the server sent it: nothing is trimmed, limited or checked against a value set.
//
// Every record writes itself back as compact JSON with the same keys, in the order of its fields,
// leaving out optional fields that are unset.

#include "cloud/TeamOfficeDispatch.h"
#include "model/Json.h"
#include "model/OfficeFurnishing.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <utility>

namespace lnh {

// A record read from JSON, or where and why the JSON broke its rules.
template <class T>
using CloudDecoded = std::expected<T, json::DecodeError>;

// One person of the team.
struct CloudTeamMember {
    QString id;
    QString name;
    QString role; // "owner", "admin", "member" or "viewer"
    qint64 revoked = 0;

    bool operator==(const CloudTeamMember&) const = default;

    // Any value but 0 means the member's access was taken away.
    bool isRevoked() const { return revoked != 0; }

    static CloudDecoded<CloudTeamMember> fromJson(const QJsonObject& object);
    QByteArray toJson() const;
};

// One cloud office on the server. Its id goes into request paths and keys the per-office maps of
// the saved connection.
struct CloudOfficeSummary {
    QString id;
    QString name;
    QString purpose;
    bool paused = false;
    // Unset when the server names no providers.
    std::optional<QStringList> providers;

    bool operator==(const CloudOfficeSummary&) const = default;

    static CloudDecoded<CloudOfficeSummary> fromJson(const QJsonObject& object);
    QByteArray toJson() const;
};

// One agent of a cloud office. Its identifier reference is "office_id" on the wire.
struct CloudAgentSummary {
    QString id;
    QString officeID;
    QString name;
    QString role;
    QString provider;
    QString model;
    QString access;    // "edit", or anything else for read only
    qint64 director = 0; // 1 for the office's managing director

    bool operator==(const CloudAgentSummary&) const = default;

    bool isDirector() const { return director == 1; }
    bool canEdit() const { return access == QLatin1StringView("edit"); }

    static CloudDecoded<CloudAgentSummary> fromJson(const QJsonObject& object);
    QByteArray toJson() const;
};

// One task given to a cloud agent; "office_id", "agent_id" and "member_id" on the wire. Times are
// seconds since 1970, fractions kept.
struct CloudTaskSummary {
    QString id;
    QString officeID;
    QString agentID;
    QString memberID;
    QString prompt;
    QString status; // "queued" and "running" while at work; "done", "failed", "stopped", "interrupted" final
    QString output;
    QString error;
    double created = 0;
    double updated = 0;

    bool operator==(const CloudTaskSummary&) const = default;

    bool isFinal() const;

    static CloudDecoded<CloudTaskSummary> fromJson(const QJsonObject& object);
    QByteArray toJson() const;
};

// One request from a member's managing director to a teammate's office, and its answer;
// "sender_id" and "target_id" on the wire.
struct CloudTeamMail {
    QString id;
    QString senderID;
    QString targetID;
    QString prompt;
    QString state; // "pending", then "done" or "revoked"
    QString response;
    double created = 0;

    bool operator==(const CloudTeamMail&) const = default;

    static CloudDecoded<CloudTeamMail> fromJson(const QJsonObject& object);
    QByteArray toJson() const;
};

// Everything one signed-in member sees of the team; every list in the server's order.
struct CloudTeamSnapshot {
    QString teamName;
    CloudTeamMember member;
    QList<CloudTeamMember> members;
    QList<CloudOfficeSummary> offices;
    QList<CloudAgentSummary> agents;
    QList<CloudTaskSummary> tasks;
    QList<CloudTeamMail> mail;

    bool operator==(const CloudTeamSnapshot&) const = default;

    static CloudDecoded<CloudTeamSnapshot> fromJson(const QJsonObject& object);
    QByteArray toJson() const;
};

// A single-use code that signs another computer, or this one again, into the same member.
struct CloudDeviceSignInCode {
    QString code;
    double expiresAt = 0; // 0: valid until used or replaced

    bool operator==(const CloudDeviceSignInCode&) const = default;

    static CloudDecoded<CloudDeviceSignInCode> fromJson(const QJsonObject& object);
    QByteArray toJson() const;
};

// The replies of single sign-in and administration requests, each read only inside the operation
// that asked for it.
struct CloudOfficeReplies {
    // A new sign-in: the session token, which only the token store keeps, and the team state.
    struct Login {
        QString token;
        CloudTeamSnapshot snapshot;
        bool operator==(const Login&) const = default;
        static CloudDecoded<Login> fromJson(const QJsonObject& object);
        QByteArray toJson() const;
    };
    struct Invite {
        QString code;
        bool operator==(const Invite&) const = default;
        static CloudDecoded<Invite> fromJson(const QJsonObject& object);
        QByteArray toJson() const;
    };
    // The verified model identifiers of a provider for a cloud office.
    struct Models {
        QStringList models;
        bool operator==(const Models&) const = default;
        static CloudDecoded<Models> fromJson(const QJsonObject& object);
        QByteArray toJson() const;
    };
    struct Uploaded {
        QString path;
        qint64 bytes = 0;
        bool operator==(const Uploaded&) const = default;
        static CloudDecoded<Uploaded> fromJson(const QJsonObject& object);
        QByteArray toJson() const;
    };
    struct File {
        QString content;
        bool operator==(const File&) const = default;
        static CloudDecoded<File> fromJson(const QJsonObject& object);
        QByteArray toJson() const;
    };
    struct Files {
        QStringList files;
        bool operator==(const Files&) const = default;
        static CloudDecoded<Files> fromJson(const QJsonObject& object);
        QByteArray toJson() const;
    };
    // The answer to a sign-out, a revocation or a mail's answer: an object whose values are all
    // Booleans, any keys, possibly none. Its content means nothing; its shape means success.
    struct Acknowledgement {
        QMap<QString, bool> values;
        bool operator==(const Acknowledgement&) const = default;
        static CloudDecoded<Acknowledgement> fromJson(const QJsonObject& object);
        QByteArray toJson() const;
    };
};

// What this computer remembers of its team server between launches: where it signed in and as
// whom, whether it is signed in now, the owner's grants per local office (keyed by the office's
// upper-case UUID text), the bookkeeping of team mail and handoffs and the cloud offices'
// furnishing. It holds no secret: the session token lives in the keychain under `credentialID`.
struct CloudOfficePreferences {
    QString credentialID = newCredentialID();
    QString endpoint;
    QString memberName;
    std::optional<QString> boundMemberID;
    bool connected = false;
    QMap<QString, QStringList> allowedOffices;
    QMap<QString, QString> deliveredMail;
    QMap<QString, QStringList> automaticSenders;
    std::optional<QMap<QString, QStringList>> allowedTeamRecipients;
    std::optional<QList<TeamOfficeDispatch>> outgoingTeam;
    std::optional<QMap<QString, OfficeFurnishing>> furnishing;

    bool operator==(const CloudOfficePreferences&) const = default;

    // The upper-case text of a new random UUID.
    static QString newCredentialID();

    // The record to save after signing in as `member` at `endpoint`: a new credential, signed in,
    // bound to the member. The outgoing handoffs always stay; the grants, the mail bookkeeping
    // and the furnishing stay only when the address is exactly the old one and the old record was
    // bound to the same member.
    CloudOfficePreferences reconnected(const QString& endpoint, const CloudTeamMember& member) const;

    static CloudDecoded<CloudOfficePreferences> fromJson(const QJsonObject& object);
    // The file's bytes as one record; bytes that are not one JSON object fail too.
    static CloudDecoded<CloudOfficePreferences> decode(const QByteArray& bytes);
    QByteArray toJson() const;
};

// What reading the saved connection's file found. Every outcome but `read` starts from a new
// record; an `undecodable` file still holds what the owner saved (grants, handoffs not yet
// answered), so it must be kept aside before the new record is written over it.
struct CloudOfficePreferencesReading {
    enum class Outcome { read, missing, unreadable, undecodable };

    CloudOfficePreferences preferences;
    Outcome outcome = Outcome::missing;
    // Why the file could not be used, for a developer's log; empty when it was read or missing.
    QString problem;

    // Reads the file at `path`.
    static CloudOfficePreferencesReading fromFile(const QString& path);
    // The same rule for bytes already read from an existing file.
    static CloudOfficePreferencesReading fromBytes(const QByteArray& bytes);
};

namespace cloud {

// A reply body as one JSON object, or why it is not one.
CloudDecoded<QJsonObject> replyObject(const QByteArray& body);

// A reply body read as the record `T`.
template <class T>
CloudDecoded<T> decodeReply(const QByteArray& body)
{
    const CloudDecoded<QJsonObject> object = replyObject(body);
    if (!object)
        return std::unexpected(object.error());
    return T::fromJson(*object);
}

// Stores the next value of an observed property of the cloud office centre and answers whether
// its observers must hear of it: not when the value equals the stored one (two unset optionals
// are equal, an unset and a set one differ), so that a refresh that brings the same team state
// redraws nothing.
template <class T>
bool publish(T& stored, T next)
{
    const bool changed = !(stored == next);
    stored = std::move(next);
    return changed;
}

} // namespace cloud

} // namespace lnh
