#include "extensions/ExtensionCredential.h"

#include "model/Text.h"
#include "platform/Keychain.h"

#include <QRegularExpression>

#include <algorithm>

namespace lnh {

namespace {

constexpr qsizetype maxValueBytes = 262'144;
constexpr qsizetype maxNameCharacters = 128;

// A secret's name is part of its keychain account, which the keychain's own tools show as one
// line: no line break, NUL, tab, escape or any other control character, nor a line or paragraph
// separator.
bool hasControlCharacter(const QString& name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    });
}

bool validName(const QString& name)
{
    return !name.isEmpty() && !text::exceedsCharacters(name, maxNameCharacters) && !name.contains(u':')
        && !hasControlCharacter(name);
}

bool validItemID(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,80}$"));
    return pattern.match(id).hasMatch();
}

} // namespace

QString ExtensionCredential::account(const QString& itemID, const QString& name)
{
    return QStringLiteral("extension:") + itemID + u':' + name;
}

QCoro::Task<ExtensionExpected<QString>> ExtensionCredential::save(QString value, QString name, QString itemID)
{
    if (hasControlCharacter(name))
        co_return std::unexpected(ExtensionFailure::invalid(
            QStringLiteral("Enter a secret name without line breaks or other control characters.")));
    const qsizetype bytes = text::utf8Length(value);
    if (bytes < 1 || bytes > maxValueBytes || !validName(name) || !validItemID(itemID))
        co_return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Invalid secret name or value.")));
    const QString item = account(itemID, name);
    // Held across the await, so that installing another keychain meanwhile cannot free this one.
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    const KeychainResult<void> saved =
        co_await keychain->save(service, item, value, KeychainAccess::afterFirstUnlockThisDeviceOnly);
    if (!saved)
        co_return std::unexpected(
            ExtensionFailure::authentication(QStringLiteral("Could not save the credential in the system keyring (")
                                             + QString::number(saved.error().status()) + QStringLiteral(").")));
    co_return item;
}

QCoro::Task<ExtensionExpected<QString>> ExtensionCredential::read(QString reference)
{
    const QString prefix = QStringLiteral("extension:");
    if (!reference.startsWith(prefix) || reference.contains(QChar(0)))
        co_return std::unexpected(ExtensionFailure::invalid(QStringLiteral("This credential reference is not valid.")));
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    const KeychainResult<std::optional<QString>> read = co_await keychain->read(service, reference);
    if (!read)
        co_return std::unexpected(
            ExtensionFailure::authentication(QStringLiteral("Could not read the credential from the system keyring (")
                                             + QString::number(read.error().status()) + QStringLiteral(").")));
    if (!*read)
        co_return std::unexpected(ExtensionFailure::authentication(
            QStringLiteral("A credential of this connection is missing from the system keyring. Enter it again in its "
                           "settings.")));
    co_return **read;
}

} // namespace lnh
