#include "platform/LinkOpener.h"

#include "platform/Logging.h"

namespace lnh::platform {

namespace {

std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> installed;
    return installed;
}

} // namespace

void setLinkOpener(std::function<void(const QUrl&)> replacement)
{
    opener() = std::move(replacement);
}

void openLink(const QUrl& url)
{
    if (opener())
        opener()(url);
    else
        qCWarning(lcPlatform) << "No browser to open a link of" << url.host();
}

bool canOpenLinks()
{
    return bool(opener());
}

} // namespace lnh::platform
