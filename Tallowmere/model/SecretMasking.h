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
// credential: the token after "Bearer" or "Basic", keys with a provider's prefix ("sk-", "ghp_",
// "github_pat_", "xoxb-", "AKIA" and their kin), the password of an address such as
// "https://user:password@host", the body of a private key block, and the value given to a name
// that says it holds a secret ("api_key=…", "\"token\": \"…\"", "Authorization: …",
// "client_secret", "refresh_token", "password" and the like). A value needs such a prefix or such
// a name: commit ids, UUIDs and ordinary words stay as they are. Masking a masked text changes
// nothing.
QString masked(QString text, QStringList secrets = {});

} // namespace lnh::text
