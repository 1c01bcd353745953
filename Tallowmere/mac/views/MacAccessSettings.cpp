#include "mac/views/MacAccessSettings.h"

#include "mac/views/MacPermissionSettings.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/state/SettingsPageContext.h"
#include "workspaces/Folders.h"
#include "workspaces/views/ProviderProjectSettings.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr MacAccessMode listedModes[] = {MacAccessMode::project, MacAccessMode::folders, MacAccessMode::automation};

// A symbol before a selectable path of at most two lines, in the text colour `row` inherits, added
// to the row as one label that takes the room the row leaves.
QLabel* addPathLabel(QHBoxLayout* line, const QString& symbol, const QString& name, QWidget* row)
{
    auto* label = new QWidget(row);
    auto* parts = new QHBoxLayout(label);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(6);
    QLabel* path = kit::textLabel(name, QString(), OfficeFonts::system(11), QColor(), label, true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setMaximumHeight(path->fontMetrics().lineSpacing() * 2 + 2);
    // The symbol stands beside the first line, however many the path takes.
    auto* mark = kit::symbolLabel(symbol, row->palette().color(QPalette::WindowText), 12, label);
    auto* markColumn = new QVBoxLayout;
    markColumn->setContentsMargins(0, std::max(0, (path->fontMetrics().height() - mark->height()) / 2), 0, 0);
    markColumn->addWidget(mark);
    markColumn->addStretch(1);
    parts->addLayout(markColumn);
    parts->addWidget(path, 1, Qt::AlignTop);
    line->addWidget(label, 1, Qt::AlignVCenter);
    return path;
}

} // namespace

// ---- A mode's row -----------------------------------------------------------------------------

MacAccessModeRow::MacAccessModeRow(MacAccessMode mode, QWidget* parent) : QAbstractButton(parent), mode_(mode)
{
    setObjectName(u"mode-"_s + rawValue(mode));
    setCheckable(true);
    setAccessibleName(title(mode));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(10);
    mark_ = kit::symbolLabel(u"radioMark"_s, this);
    mark_->setFixedSize(14, 14);
    // The mark sits two points lower than the title's line.
    auto* markHolder = new QVBoxLayout;
    markHolder->setContentsMargins(0, 2, 0, 0);
    markHolder->addWidget(mark_);
    markHolder->addStretch(1);
    line->addLayout(markHolder);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    title_ = kit::textLabel(u"modeTitle"_s, title(mode), OfficeFonts::system(12, QFont::DemiBold), QColor(), this);
    texts->addWidget(title_);
    description_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, this);
    description_->setObjectName(u"modeDescription"_s);
    description_->setText(description(mode));
    texts->addWidget(description_);
    line->addLayout(texts, 1);
    // The row is one button: its parts take no clicks of their own.
    for (QWidget* part : {static_cast<QWidget*>(mark_), static_cast<QWidget*>(title_), static_cast<QWidget*>(description_)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    showLook();
}

QString MacAccessModeRow::title(MacAccessMode mode)
{
    switch (mode) {
    case MacAccessMode::project:
        return tr("Project only");
    case MacAccessMode::folders:
        return tr("Selected folders");
    case MacAccessMode::automation:
        return tr("Computer automation");
    }
    return {};
}

QString MacAccessModeRow::description(MacAccessMode mode)
{
    switch (mode) {
    case MacAccessMode::project:
        return tr("Agents work in the office project. The Managing Director coordinates their work.");
    case MacAccessMode::folders:
        return tr("The Managing Director can work with files in the project and folders you add.");
    case MacAccessMode::automation:
        return tr("Lets editing agents control computer apps. Save app permissions below to avoid repeated approval "
                  "requests for supported computer actions.");
    }
    return {};
}

void MacAccessModeRow::setCurrent(bool current)
{
    setChecked(current);
    showLook();
}

void MacAccessModeRow::paintEvent(QPaintEvent*)
{
    if (!isChecked())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(surface, OfficeColors::withAlpha(OfficeColors::mint(), 0.06));
}

void MacAccessModeRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        showLook();
}

void MacAccessModeRow::showLook()
{
    const bool current = isChecked();
    mark_->setPixmap(OfficeIcons::pixmap(current ? u"largecircle.fill.circle"_s : u"circle"_s,
                                         current ? OfficeColors::mint() : OfficeColors::muted(), 14, devicePixelRatioF()));
    // A row that cannot be chosen now is drawn faded, parts and all.
    if (isEnabled()) {
        setGraphicsEffect(nullptr);
    } else if (!graphicsEffect()) {
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.5);
        setGraphicsEffect(faded);
    }
    update();
}

// ---- The section ------------------------------------------------------------------------------

MacAccessSettings::MacAccessSettings(SettingsPageContext& context, QWidget* parent, ChooseFolder chooseFolder,
                                     std::optional<MacComputerStatus> computerStatus)
    : QWidget(parent),
      context_(&context),
      store_(context.store()),
      officeID_(context.office().id),
      initialAgentID_(context.macPermissionAgentID()),
      chooseFolder_(std::move(chooseFolder))
{
    setObjectName(u"macAccessSettings"_s);
    if (!chooseFolder_)
        chooseFolder_ = [this] { return FolderPicker::choose(false, this); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    if (context.isRemote())
        buildRemote(column);
    else
        buildLocal(column);
    const MacComputerStatus status = computerStatus.value_or(MacComputerStatus::thisComputer());
    toolCard_ = new MacToolStatusCard(status, this);
    column->addWidget(toolCard_);
    permissionCard_ = new MacPermissionStatusCard(status, this);
    column->addWidget(permissionCard_);
    // Whether the helper is usable follows what the parts read now, after a refresh or a button.
    connect(permissionCard_, &MacPermissionStatusCard::refreshed, toolCard_, &MacToolStatusCard::refresh);
    column->addStretch(1);

    if (!context.isRemote()) {
        connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
            if (property == OfficeStore::Property::state)
                refresh();
        });
        refresh();
    }
}

void MacAccessSettings::buildLocal(QVBoxLayout* column)
{
    providerProjects_ = new ProviderProjectSettings(context_->current(), store_, this, chooseFolder_);
    column->addWidget(providerProjects_);
    column->addWidget(buildAccessCard());
    column->addWidget(buildFolderCard());
    // The window scrolls to the saved app permissions by this name.
    savedPermissions_ = new MacPermissionSettings(context_->current(), store_, initialAgentID_, this);
    savedPermissions_->setObjectName(u"savedMacPermissions"_s);
    column->addWidget(savedPermissions_);
}

void MacAccessSettings::buildRemote(QVBoxLayout* column)
{
    remoteCard_ = new SettingCard(tr("Managed on the remote computer"),
                                  context_->current().name
                                      + tr(" uses its OpenClaw instance's tools and permissions. These controls cannot "
                                           "change permissions on that computer."),
                                  this);
    remoteCard_->setObjectName(u"remoteMacAccess"_s);
    auto* row = new QWidget(remoteCard_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(kit::symbolLabel(u"desktopcomputer"_s, row->palette().color(QPalette::WindowText), 12, row), 0,
                    Qt::AlignVCenter);
    line->addWidget(kit::textLabel(u"localChecks"_s, tr("Local permission checks below refer to this computer only."),
                                   OfficeFonts::system(12), QColor(), row, true),
                    1, Qt::AlignVCenter);
    remoteCard_->setContent(row);
    column->addWidget(remoteCard_);
}

SettingCard* MacAccessSettings::buildAccessCard()
{
    auto* card = new SettingCard(tr("What this office can do"),
                                 tr("Applies to new tasks. Changing access starts fresh agent sessions. System privacy "
                                    "permissions still apply."),
                                 this);
    card->setObjectName(u"accessCard"_s);
    QVBoxLayout* rows = card->setColumnContent(6);
    for (const MacAccessMode mode : listedModes) {
        auto* row = new MacAccessModeRow(mode, rows->parentWidget());
        connect(row, &QAbstractButton::clicked, this, [this, mode] { chooseMode(mode); });
        rows->addWidget(row);
        modeRows_.append(row);
    }
    busyNotice_ = kit::textLabel(u"busyNotice"_s, tr("Finish or stop queued and running tasks before changing access."),
                                 OfficeFonts::system(10), OfficeColors::orange(), rows->parentWidget(), true);
    rows->addWidget(busyNotice_);
    return card;
}

SettingCard* MacAccessSettings::buildFolderCard()
{
    folderCard_ = new SettingCard(tr("Additional task folders"),
                                  tr("The project is always included. These folders are writable by the Managing "
                                     "Director and editing agents; read-only agents stay read-only. Provider tools may "
                                     "still read other files permitted by the system."),
                                  this);
    folderCard_->setObjectName(u"folderCard"_s);
    QVBoxLayout* column = folderCard_->setColumnContent(10);
    QWidget* content = column->parentWidget();

    auto* officeRow = new QWidget(content);
    auto* line = new QHBoxLayout(officeRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    officeFolder_ = addPathLabel(line, u"folder.fill"_s, u"officeFolder"_s, officeRow);
    auto* reveal = new OfficeQuietButton(tr("Show in file manager"), false, officeRow);
    reveal->setObjectName(u"revealOfficeFolder"_s);
    reveal->setAutoDefault(false);
    connect(reveal, &QAbstractButton::clicked, this, [this] { store::revealProject(store_, officeID_); });
    line->addWidget(reveal, 0, Qt::AlignVCenter);
    column->addWidget(officeRow);

    auto* listed = new QWidget(content);
    folderRows_ = new QVBoxLayout(listed);
    folderRows_->setContentsMargins(0, 0, 0, 0);
    folderRows_->setSpacing(4);
    column->addWidget(listed);

    addFolder_ = new OfficePrimaryButton(tr("Add folder \u2026"), content);
    addFolder_->setObjectName(u"addFolder"_s);
    addFolder_->setAutoDefault(false);
    connect(addFolder_, &QAbstractButton::clicked, this, &MacAccessSettings::addFolder);
    column->addWidget(addFolder_, 0, Qt::AlignLeft);
    return folderCard_;
}

MacAccessPolicy MacAccessSettings::policy() const
{
    const Office* office = store_.state().office(officeID_);
    const Office shown = office ? *office : context_->current();
    return shown.macAccess.value_or(MacAccessPolicy{});
}

MacAccessModeRow* MacAccessSettings::modeRow(MacAccessMode mode) const
{
    for (MacAccessModeRow* row : modeRows_) {
        if (row->mode() == mode)
            return row;
    }
    return nullptr;
}

QList<QAbstractButton*> MacAccessSettings::removeButtons() const
{
    return removeButtons_;
}

void MacAccessSettings::chooseMode(MacAccessMode mode)
{
    write({mode, policy().folders});
}

void MacAccessSettings::addFolder()
{
    const std::optional<QString> chosen = chooseFolder_();
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = workspaces::canonicalPath(*chosen);
    MacAccessPolicy current = policy();
    if (current.folders.contains(path))
        return;
    current.folders.append(path);
    write(current);
}

void MacAccessSettings::removeFolder(const QString& path)
{
    MacAccessPolicy current = policy();
    current.folders.removeAll(path);
    write(current);
}

void MacAccessSettings::write(const MacAccessPolicy& policy)
{
    store::setMacAccess(store_, policy, officeID_);
    // A refused change leaves the document as it was; the rows show that again.
    refresh();
}

void MacAccessSettings::refresh()
{
    if (modeRows_.isEmpty())
        return;
    const MacAccessPolicy current = policy();
    const bool busy = context_->officeBusy();
    for (MacAccessModeRow* row : std::as_const(modeRows_)) {
        row->setCurrent(row->mode() == current.mode);
        kit::setEnabledOr(row, busy ? busyNotice_->text() : QString());
    }
    busyNotice_->setVisible(busy);

    folderCard_->setVisible(current.mode != MacAccessMode::project);
    const Office* office = store_.state().office(officeID_);
    const std::optional<QString> folder = office ? office->folder : context_->current().folder;
    officeFolder_->setText(folder.value_or(tr("Office workspace")));
    refreshFolders(current.folders, busy);
    kit::setEnabledOr(addFolder_, busy ? busyNotice_->text() : QString());
}

void MacAccessSettings::refreshFolders(const QList<QString>& folders, bool busy)
{
    if (folders != shownFolders_) {
        shownFolders_ = folders;
        removeButtons_.clear();
        while (QLayoutItem* item = folderRows_->takeAt(0)) {
            // Out of the card at once, deleted later: the row's own button may be what asked for
            // the change.
            if (QWidget* row = item->widget()) {
                row->hide();
                row->setParent(nullptr);
                row->deleteLater();
            }
            delete item;
        }
        for (const QString& path : folders) {
            auto* row = new QWidget(folderRows_->parentWidget());
            row->setObjectName(u"folderRow"_s);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            addPathLabel(line, u"folder"_s, u"folderPath"_s, row)->setText(path);
            auto* remove = new OfficeSymbolButton(u"minus.circle"_s, 14, QSize(28, 28), row);
            remove->setObjectName(u"removeFolder"_s);
            remove->setHelp(tr("Remove folder"));
            remove->setAccessibleName(tr("Remove ") + path);
            remove->setCursor(Qt::PointingHandCursor);
            connect(remove, &QAbstractButton::clicked, this, [this, path] { removeFolder(path); });
            line->addWidget(remove, 0, Qt::AlignVCenter);
            folderRows_->addWidget(row);
            removeButtons_.append(remove);
        }
        folderRows_->parentWidget()->setVisible(!folders.isEmpty());
    }
    for (QAbstractButton* remove : std::as_const(removeButtons_))
        kit::setEnabledOr(remove, busy ? busyNotice_->text() : QString());
}

} // namespace lnh
