#include "portfolio/views/PortfolioPage.h"

#include "portfolio/views/PortfolioWorkspace.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lnh {

PortfolioPage::PortfolioPage(OfficePageContext& context, PortfolioWorkspaceMode mode, QWidget* parent)
    : OfficePageView(parent), context_(context), mode_(mode)
{
    setObjectName(QStringLiteral("portfolioPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* notice = new QLabel(tr("Set up a local Managing Director to coordinate this office's project records."), this);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setWordWrap(true);
    notice->setContentsMargins(28, 28, 28, 28);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    OfficeColors::setTextColour(notice, OfficeColors::muted());
    notice_ = notice;
    column->addWidget(notice_, 1);
    refresh();
}

PortfolioWorkspace* PortfolioPage::workspace() const
{
    return workspace_;
}

void PortfolioPage::refresh()
{
    const std::optional<Office> local = context_.state().portfolioOffice();
    notice_->setVisible(!local);
    if (!local) {
        if (workspace_) {
            workspace_->hide();
            workspace_->deleteLater();
            workspace_ = nullptr;
        }
        return;
    }
    if (workspace_) {
        // The first local office may change while a remote office is shown.
        workspace_->setOfficeID(local->id);
        return;
    }
    const std::optional<Office> shown = context_.state().office();
    const std::optional<QUuid> viewed = shown && !shown->isLocal() ? std::optional(shown->id) : std::nullopt;
    QPointer<OfficePageContext> host = &context_;
    workspace_ = new PortfolioWorkspace(
        context_.store(), local->id, mode_, viewed,
        [host](const Job& job) {
            if (!host)
                return;
            host->state().modal = OfficeModal{OfficeModal::Kind::job, job};
            Q_EMIT host->changed();
        },
        [host](const QString& text) {
            if (!host)
                return;
            host->state().askPortfolioDirector(text);
            Q_EMIT host->changed();
        },
        this);
    layout()->addWidget(workspace_);
}

OfficePageView* portfolio::portfolioPage(const PageMaking& making)
{
    return new PortfolioPage(making.context, making.page.kind == OfficePage::Kind::projects
                                                 ? PortfolioWorkspaceMode::projects
                                                 : PortfolioWorkspaceMode::results);
}

} // namespace lnh
