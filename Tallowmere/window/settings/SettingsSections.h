#pragma once

// The sections of the settings page, one row each: what the page's list, its title block, the
// section's view and the way to a section with a page of its own read. A new section is a value of
// `SettingsSection` and its row here; a feature's section is made in its views folder from a
// `SectionMaking` (viewblocks/state/SettingsPageContext.h), and its row names that maker.

#include "viewblocks/state/OfficePage.h"
#include "viewblocks/state/SettingsSection.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace lnh {

class OfficeWindowState;
class SettingsPageContext;
struct SectionMaking;

struct SettingsSectionInfo {
    SettingsSection section;
    // The section's identity, also where other views name it.
    QString id;
    QString title;
    QString symbol;
    QString subtitle;
    // The office page that shows the section on its own, none for most. Such a section fills the
    // settings page's whole area without a title, and asking the window for it opens its page.
    std::optional<OfficePage::Kind> page;
    // Makes the section's view for the page's office.
    QWidget* (*make)(const SectionMaking& making) = nullptr;
    // Makes the section's view for a remote office where that differs from a local office's: a card
    // that says the remote office keeps what the section sets locally. None: the same view.
    QWidget* (*remote)(SettingsPageContext& context, QWidget* parent) = nullptr;
};

namespace office {

const SettingsSectionInfo& sectionInfo(SettingsSection section);
// Every section, in the list's order, which is that of the enumeration.
const QList<SettingsSectionInfo>& settingsSections();
// The section of an identity; none for one that is not a section.
std::optional<SettingsSection> settingsSection(const QString& id);

// Opens settings at a section, or the page of a section that has one of its own (capabilities,
// integrations); the computer permissions of an agent are let go.
void showSettings(OfficeWindowState& state, SettingsSection section);

} // namespace office

} // namespace lnh
