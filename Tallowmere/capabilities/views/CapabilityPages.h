#pragma once

// The office window's capabilities and integrations pages: the capabilities and integrations
// views of the shown office, whose links go through the window (another settings section, an
// office and its connection form, the new-office sheet, the managing director's draft); and the
// settings' two sections that show the same views, whose links go through the settings page.

#include "viewblocks/panels/OfficePageView.h"

class QWidget;

namespace lnh {

class CapabilitySettings;
class IntegrationSettings;
struct SectionMaking;

class CapabilitiesPage : public OfficePageView {
    Q_OBJECT

public:
    explicit CapabilitiesPage(const PageMaking& making, QWidget* parent = nullptr);
    // The view follows the document itself.
    void refresh() override {}

    CapabilitySettings* view() const { return view_; }

private:
    CapabilitySettings* view_ = nullptr;
};

class IntegrationsPage : public OfficePageView {
    Q_OBJECT

public:
    explicit IntegrationsPage(const PageMaking& making, QWidget* parent = nullptr);
    void refresh() override {}

    IntegrationSettings* view() const { return view_; }

private:
    IntegrationSettings* view_ = nullptr;
};

namespace capabilities {

// The pages as the window's table of pages makes them.
OfficePageView* capabilitiesPage(const PageMaking& making);
OfficePageView* integrationsPage(const PageMaking& making);

// The sections as the settings page's table of sections makes them.
QWidget* capabilitiesSection(const SectionMaking& making);
QWidget* integrationsSection(const SectionMaking& making);

} // namespace capabilities

} // namespace lnh
