#pragma once

// Hiding credentials in texts that are stored or shown: what an agent's tools print, and the
// failures of connections that know their own secrets.

#include <QString>
#include <QStringList>

namespace lnh::text {

// What every hidden value becomes.
inline constexpr QStringView secretMask = u"\u2022\u2022\u2022\u2022";

// `text` with every non-empty value of `secrets` replaced by the mask (a secret that holds another
// goes first, so that no part of it is left readable), and then every value shaped like a
// credential: the token after "Bearer" or "Basic", keys with a provider's prefix ("sk-", "sk_live_",
// "ghp_", "glpat-", "AIza", "hf_", "npm_", "xoxb-", "AKIA" and their kin), JSON web tokens, the
// password of an address such as "postgres://user:password@host", the body of a private key block,
// the value given to a name that says it holds a secret ("api_key=…", "\"token\": \"…\"",
// "authToken: '…'", "Authorization: …", "Cookie: …", "--password …", "DB_PASS", "PGPASSWORD",
// "STRIPE_SECRET_KEY", "_authToken=…", "\"auth\": \"…\"" and the like, also as a header encoded in an
// address), the password of a machine in a .netrc file, and the passwords of command lines that
// take them as options ("mysql -p…", "sshpass -p …", "curl -u user:…"). A value needs such a prefix or
// such a name: commit ids, UUIDs and ordinary words stay as they are. Masking a masked text changes
// nothing, and the time it takes grows with the text's length alone.
QString masked(QString text, QStringList secrets = {});

// The first or last `characters` characters of the masked `text`, for a text that is cut before it
// is stored or shown: the whole text is masked first, so that a credential across the cut leaves
// no readable part of it behind.
QString maskedPrefix(QStringView text, qsizetype characters);
QString maskedSuffix(QStringView text, qsizetype characters);

} // namespace lnh::text
