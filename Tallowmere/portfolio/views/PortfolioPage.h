#pragma once

// The office window's Projects and Results pages. Projects and results belong to local offices,
// so a remote office's are those of the first local office, narrowed to the remote office's own;
// with no local office at all a notice says what is needed.

#include "portfolio/views/PortfolioSheet.h"
#include "viewblocks/panels/OfficePageView.h"

#include <QPointer>

namespace lnh {

class PortfolioWorkspace;

class PortfolioPage : public OfficePageView {
    Q_OBJECT

public:
    PortfolioPage(OfficePageContext& context, PortfolioWorkspaceMode mode, QWidget* parent = nullptr);
    void refresh() override;
    // The records name a task by its title, agent and status, never by its live fields.
    bool refreshLive(const QSet<QUuid>&) override { return true; }

    QWidget* notice() const { return notice_; }
    PortfolioWorkspace* workspace() const;

private:
    OfficePageContext& context_;
    PortfolioWorkspaceMode mode_;
    QWidget* notice_ = nullptr;
    QPointer<PortfolioWorkspace> workspace_;
};

namespace portfolio {

// The Projects page or the Results page, as the window's table of pages makes them.
OfficePageView* portfolioPage(const PageMaking& making);

} // namespace portfolio

} // namespace lnh
