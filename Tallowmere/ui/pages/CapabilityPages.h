#pragma once

// The office window's capabilities and integrations pages: the capabilities and integrations
// views of the shown office, whose links go through the window (another settings section, an
// office and its connection form, the new-office sheet, the managing director's draft).

#include "ui/pages/OfficePageView.h"

namespace lnh {

class CapabilitySettings;
class IntegrationSettings;
class OfficePageContext;

class CapabilitiesPage : public OfficePageView {
    Q_OBJECT

public:
    explicit CapabilitiesPage(OfficePageContext& context, QWidget* parent = nullptr);
    // The view follows the document itself.
    void refresh() override {}

    CapabilitySettings* view() const { return view_; }

private:
    CapabilitySettings* view_ = nullptr;
};

class IntegrationsPage : public OfficePageView {
    Q_OBJECT

public:
    explicit IntegrationsPage(OfficePageContext& context, QWidget* parent = nullptr);
    void refresh() override {}

    IntegrationSettings* view() const { return view_; }

private:
    IntegrationSettings* view_ = nullptr;
};

} // namespace lnh
