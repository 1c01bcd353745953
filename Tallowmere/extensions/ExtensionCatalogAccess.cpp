#include "extensions/ExtensionCatalogAccess.h"

#include "extensions/ExtensionCatalog.h"

namespace lnh::extensions {

namespace {

class NetworkCatalog final : public ExtensionCatalogAccess {
public:
    explicit NetworkCatalog(std::shared_ptr<const ExtensionCatalog> catalog) : catalog_(std::move(catalog)) {}

    QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString query,
                                                                     std::optional<ManagedExtensionKind> kind) override
    {
        const std::shared_ptr<const ExtensionCatalog> catalog = catalog_;
        co_return co_await catalog->search(std::move(query), kind);
    }

    QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString source) override
    {
        const std::shared_ptr<const ExtensionCatalog> catalog = catalog_;
        co_return co_await catalog->inspectSource(std::move(source));
    }

    QCoro::Task<ExtensionExpected<VerifiedSkill>> installSkill(ExtensionCandidate candidate, QString destination,
                                                               CancellationToken cancel) override
    {
        const std::shared_ptr<const ExtensionCatalog> catalog = catalog_;
        const ExtensionExpected<ExtensionCandidate> installed =
            co_await catalog->installSkill(std::move(candidate), std::move(destination), std::move(cancel));
        if (!installed)
            co_return std::unexpected(installed.error());
        // Only a commit of a listed collection's default branch, under its listed folder, counts:
        // the repository's name alone also names the commits of its forks.
        co_return VerifiedSkill{*installed, installed->listedCollection};
    }

    ExtensionExpected<QString> readSkill(const ManagedExtension& entry, const QString& relative,
                                         const QString& root) override
    {
        return extensions::readSkill(entry, relative, root);
    }

    const FirecrawlSetup& firecrawl() const override { return catalog_->firecrawl(); }

private:
    std::shared_ptr<const ExtensionCatalog> catalog_;
};

} // namespace

std::shared_ptr<ExtensionCatalogAccess> catalogAccess(std::shared_ptr<const ExtensionCatalog> catalog)
{
    return std::make_shared<NetworkCatalog>(std::move(catalog));
}

} // namespace lnh::extensions
