#include "mac/views/MacStatusCards.h"

#include "mac/MacAutomationTools.h"

#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeColors.h"
#include "ui/kit/OfficeFonts.h"
#include "ui/kit/Rules.h"
#include "ui/kit/SettingCard.h"
#include "ui/kit/SpacedLabel.h"
#include "ui/kit/SymbolViews.h"
#include "ui/kit/TextLabel.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr MacSystemPermission listedKinds[] = {MacSystemPermission::accessibility, MacSystemPermission::screenRecording,
                                             MacSystemPermission::automation, MacSystemPermission::fullDiskAccess};

const QString granted = u"Granted to this app"_s;

SpacedLabel* mutedParagraph(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

} // namespace

MacComputerStatus MacComputerStatus::thisComputer()
{
    MacComputerStatus status;
    status.tool = [] { return MacAutomationTools::peekaboo(); };
    status.toolVersion = [](std::function<void(std::optional<QString>)> done) {
        [](std::function<void(std::optional<QString>)> done) -> QCoro::Task<void> {
            const std::optional<QString> version = co_await MacAutomationTools::peekabooVersion();
            done(version);
        }(std::move(done));
    };
    status.status = macSystemPermission::status;
    status.openSettings = macSystemPermission::openSettings;
    return status;
}

// ---- The automation tool -------------------------------------------------------------------------

MacToolStatusCard::MacToolStatusCard(MacComputerStatus status, QWidget* parent)
    : QWidget(parent), status_(std::move(status))
{
    setObjectName(u"automationToolCard"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new SettingCard(u"Computer control with Peekaboo"_s,
                            u"Uses your existing agent subscription to reason about windows and actions. Lanternhall "
                            "discovers the local CLI; the tool is not bundled."_s,
                            this);
    outer->addWidget(card_);
    QVBoxLayout* column = card_->setColumnContent(8);
    QWidget* content = column->parentWidget();

    const std::optional<QString> tool = status_.tool ? status_.tool() : std::nullopt;
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    if (!tool) {
        line->addWidget(panels::symbolLabel(u"puzzlepiece.extension"_s, content->palette().color(QPalette::WindowText),
                                            12, content));
        headline_ = panels::textLabel(u"toolHeadline"_s, u"Not installed"_s, OfficeFonts::system(12), QColor(), content);
        line->addWidget(headline_, 1);
        column->addLayout(line);
        column->addWidget(mutedParagraph(
            u"toolAbsent"_s,
            u"AppleScript and Shortcuts remain available. Install Peekaboo to add screen and accessibility inspection, "
            "clicks, typing and window controls."_s,
            content));
        return;
    }
    line->addWidget(panels::symbolLabel(u"checkmark.circle.fill"_s, OfficeColors::green(), 12, content));
    headline_ = panels::textLabel(u"toolHeadline"_s, u"Peekaboo detected"_s, OfficeFonts::system(12, QFont::Medium),
                                  QColor(), content);
    line->addWidget(headline_, 1);
    column->addLayout(line);
    path_ = panels::textLabel(u"toolPath"_s, *tool,
                              OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10), QColor(),
                              content, true);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(path_);
    column->addWidget(mutedParagraph(u"toolAvailable"_s,
                                     u"Available to editing agents in computer automation mode. The runtime checks the "
                                     "actual Peekaboo host and its permissions before use."_s,
                                     content));
    if (status_.toolVersion) {
        QPointer<QLabel> headline = headline_;
        status_.toolVersion([headline](std::optional<QString> version) {
            if (headline && version)
                headline->setText(*version);
        });
    }
}

QString MacToolStatusCard::headline() const
{
    return headline_->text();
}

QString MacToolStatusCard::path() const
{
    return path_ ? path_->text() : QString();
}

// ---- The system permissions ----------------------------------------------------------------------

QString MacPermissionStatusCard::title(MacSystemPermission kind)
{
    switch (kind) {
    case MacSystemPermission::accessibility:
        return u"Accessibility"_s;
    case MacSystemPermission::screenRecording:
        return u"Screen Recording"_s;
    case MacSystemPermission::automation:
        return u"Automation"_s;
    case MacSystemPermission::fullDiskAccess:
        return u"Full Disk Access"_s;
    }
    return {};
}

QString MacPermissionStatusCard::description(MacSystemPermission kind)
{
    switch (kind) {
    case MacSystemPermission::accessibility:
        return u"Needed for UI scripting. The system may also ask for permission for the provider process."_s;
    case MacSystemPermission::screenRecording:
        return u"Needed to capture the screen. This checks Lanternhall, not every provider executable."_s;
    case MacSystemPermission::automation:
        return u"The system asks when a command first controls another app. Each target app has its own permission."_s;
    case MacSystemPermission::fullDiskAccess:
        return u"Optional, for protected files. Folder access does not bypass system privacy permissions."_s;
    }
    return {};
}

MacPermissionStatusCard::MacPermissionStatusCard(MacComputerStatus status, QWidget* parent)
    : QWidget(parent), status_(std::move(status))
{
    setObjectName(u"systemPermissionCard"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new SettingCard(u"System permissions"_s,
                            u"Open the relevant system settings page to grant access yourself. No permissions are "
                            "changed automatically."_s,
                            this);
    outer->addWidget(card_);
    QVBoxLayout* column = card_->setColumnContent(0);
    QWidget* content = column->parentWidget();
    for (const MacSystemPermission kind : listedKinds) {
        auto* row = new QWidget(content);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(16);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(panels::textLabel(u"permissionTitle"_s, title(kind), OfficeFonts::system(12, QFont::Medium),
                                           QColor(), row));
        QLabel* statusLabel = panels::textLabel(u"permissionStatus"_s, QString(), OfficeFonts::system(10),
                                                OfficeColors::muted(), row);
        statuses_.append(statusLabel);
        texts->addWidget(statusLabel);
        texts->addWidget(mutedParagraph(u"permissionDescription"_s, description(kind), row));
        line->addLayout(texts, 1);
        line->addSpacing(5);
        auto* open = new OfficeQuietButton(u"Open settings"_s, false, row);
        open->setObjectName(u"openSettings"_s);
        open->setAutoDefault(false);
        connect(open, &QAbstractButton::clicked, this, [this, kind] {
            if (status_.openSettings)
                status_.openSettings(kind);
        });
        openButtons_.append(open);
        line->addWidget(open, 0, Qt::AlignTop);
        column->addWidget(row);
        if (kind != MacSystemPermission::fullDiskAccess)
            column->addWidget(new Divider(content));
    }
    column->addSpacing(8);
    refresh_ = new OfficeQuietButton(u"Refresh status"_s, false, content);
    refresh_->setObjectName(u"refreshStatus"_s);
    refresh_->setAutoDefault(false);
    connect(refresh_, &QAbstractButton::clicked, this, &MacPermissionStatusCard::refresh);
    column->addWidget(refresh_, 0, Qt::AlignLeft);

    // Statuses changed in the system's settings show on return to the application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
    refresh();
}

void MacPermissionStatusCard::refresh()
{
    for (int i = 0; i < statuses_.size(); ++i) {
        const MacSystemPermission kind = listedKinds[i];
        const QString text = status_.status ? status_.status(kind) : QString();
        statuses_[i]->setText(text);
        const bool readable = kind == MacSystemPermission::accessibility || kind == MacSystemPermission::screenRecording;
        OfficeColors::setTextColour(statuses_[i], readable && text == granted ? OfficeColors::green() : OfficeColors::muted());
    }
}

QString MacPermissionStatusCard::statusText(MacSystemPermission kind) const
{
    for (int i = 0; i < statuses_.size(); ++i) {
        if (listedKinds[i] == kind)
            return statuses_[i]->text();
    }
    return {};
}

} // namespace lnh
