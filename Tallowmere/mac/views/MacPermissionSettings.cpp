#include "mac/views/MacPermissionSettings.h"

#include "mac/MacTools.h"

#include "mac/DesktopApps.h"
#include "mac/views/MacAppPermissionRow.h"
#include "runtime/Approvals.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString officeScope = u"office"_s;

QString scopeOf(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

SpacedLabel* paragraph(const QString& name, qreal size, const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(size), OfficeColors::muted(), 3, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

QString modeTitle(MacAgentPermissionMode mode)
{
    switch (mode) {
    case MacAgentPermissionMode::inheritOffice:
        return u"Use office defaults"_s;
    case MacAgentPermissionMode::custom:
        return u"Custom permissions"_s;
    case MacAgentPermissionMode::alwaysAsk:
        return u"Always ask"_s;
    }
    return {};
}

// Opens the modal file dialog on the applications folders for one desktop entry.
std::optional<QString> chooseDesktopEntry(QWidget* parent)
{
    QString start = u"/usr/share/applications"_s;
    for (const QString& folder : mac::applicationFolders()) {
        if (QFileInfo(folder).isDir()) {
            start = folder;
            break;
        }
    }
    const QStringList chosen = FolderPicker::choose({.kind = FolderPicker::Kind::app,
                                                     .choice = FolderPicker::Choice::file,
                                                     .title = u"Choose an app"_s,
                                                     .accept = u"Add app"_s,
                                                     .nameFilter = u"Applications (*.desktop)"_s,
                                                     .start = start,
                                                     .windowModal = true},
                                                    parent);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.constFirst();
}

} // namespace

// ---- The empty state ------------------------------------------------------------------------------

MacPermissionEmptyState::MacPermissionEmptyState(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"permissionEmptyState"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    mark_ = new QLabel(this);
    mark_->setFixedWidth(30);
    mark_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(mark_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    title_ = kit::textLabel(u"emptyTitle"_s, QString(), OfficeFonts::system(12, QFont::Medium), QColor(), this, true);
    texts->addWidget(title_);
    detail_ = paragraph(u"emptyDetail"_s, 11, QString(), this);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
}

void MacPermissionEmptyState::present(const QString& symbol, const QString& title, const QString& detail)
{
    symbol_ = symbol;
    mark_->setPixmap(OfficeIcons::pixmap(symbol, OfficeColors::muted(), 20, devicePixelRatioF()));
    title_->setText(title);
    detail_->setText(detail);
    setVisible(true);
}

QString MacPermissionEmptyState::title() const
{
    return title_->text();
}

QString MacPermissionEmptyState::detail() const
{
    return detail_->text();
}

void MacPermissionEmptyState::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(surface, OfficeColors::withAlpha(OfficeColors::desk(), 0.65));
}

// ---- The card -------------------------------------------------------------------------------------

MacPermissionSettings::MacPermissionSettings(const Office& office, OfficeStore& store,
                                             const std::optional<QUuid>& initialAgentID, QWidget* parent,
                                             ChooseApp chooseApp)
    : QWidget(parent),
      office_(office),
      store_(store),
      chooseApp_(std::move(chooseApp)),
      selectedScope_(initialAgentID ? scopeOf(*initialAgentID) : officeScope)
{
    if (!chooseApp_)
        chooseApp_ = [this] { return chooseDesktopEntry(this); };
    build();
    for (const Desk& desk : agents())
        shownAgentIDs_.append(desk.id);
    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    refresh();
}

void MacPermissionSettings::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new SettingCard(u"Saved computer permissions"_s,
                            u"Choose apps and actions that can run without asking again. Permissions belong to this "
                            "office and can be narrowed for each agent."_s,
                            this);
    outer->addWidget(card_);
    QVBoxLayout* column = card_->setColumnContent(18);
    QWidget* content = column->parentWidget();

    // 1. Whose permissions.
    auto* scope = new QWidget(content);
    auto* scopeColumn = new QVBoxLayout(scope);
    scopeColumn->setContentsMargins(0, 0, 0, 0);
    scopeColumn->setSpacing(7);
    scopeColumn->addWidget(kit::textLabel(u"scopeCaption"_s, u"Permissions for"_s,
                                          OfficeFonts::system(11, QFont::Medium), OfficeColors::muted(), scope));
    scopePicker_ = new OfficeSelect(u"Permissions for"_s, false, scope);
    scopePicker_->setObjectName(u"scopePicker"_s);
    scopePicker_->setPlaceholder(u"Choose an option"_s);
    connect(scopePicker_, &OfficeSelect::chosen, this, [this](const QVariant& value) { selectScope(value.toString()); });
    scopeColumn->addWidget(scopePicker_);
    column->addWidget(scope);

    // 2. Saved permissions wait for app control.
    noticeRow_ = kit::symbolLine(u"automationNotice"_s, u"pause.circle"_s, OfficeColors::muted(), 11, automationNotice_, content);
    automationNotice_->setText(u"Saved permissions take effect when computer automation is enabled above."_s);
    column->addWidget(noticeRow_);

    // 3. What the scope means.
    officeExplanation_ = paragraph(u"officeExplanation"_s, 11,
                                   u"Office defaults apply to current and future agents using \u201cUse office "
                                   "defaults\u201d. Custom agent permissions replace these defaults."_s,
                                   content);
    column->addWidget(officeExplanation_);
    agentBlock_ = new QWidget(content);
    agentBlock_->setObjectName(u"agentMode"_s);
    auto* agentColumn = new QVBoxLayout(agentBlock_);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(10);
    modePicker_ = new OfficeSelect(u"Permission policy"_s, false, agentBlock_);
    modePicker_->setObjectName(u"modePicker"_s);
    modePicker_->setPlaceholder(u"Choose an option"_s);
    QList<OfficeSelectOption> modes;
    for (const MacAgentPermissionMode mode :
         {MacAgentPermissionMode::inheritOffice, MacAgentPermissionMode::custom, MacAgentPermissionMode::alwaysAsk})
        modes.append({QString(rawValue(mode)), modeTitle(mode)});
    modePicker_->setOptions(modes);
    connect(modePicker_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (const std::optional<MacAgentPermissionMode> mode = enumFromRaw<MacAgentPermissionMode>(value.toString()))
            chooseMode(*mode);
    });
    agentColumn->addWidget(modePicker_);
    modeSentence_ = paragraph(u"modeSentence"_s, 11, QString(), agentBlock_);
    agentColumn->addWidget(modeSentence_);
    readOnlyNote_ = paragraph(u"readOnlyNote"_s, 10.5,
                              u"This agent is read-only. Saved permissions do not change its execution access."_s,
                              agentBlock_);
    agentColumn->addWidget(readOnlyNote_);
    column->addWidget(agentBlock_);

    // 4. The grants, or what stands in their place.
    emptyState_ = new MacPermissionEmptyState(content);
    column->addWidget(emptyState_);
    rowsHolder_ = new QWidget(content);
    rowsColumn_ = new QVBoxLayout(rowsHolder_);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(10);
    column->addWidget(rowsHolder_);

    // 5. Adding and revoking.
    buttonRow_ = new QWidget(content);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    addApp_ = new OfficeQuietButton(u"Add app\u2026"_s, false, buttonRow_);
    addApp_->setObjectName(u"addApp"_s);
    addApp_->setSymbol(u"plus"_s);
    addApp_->setAutoDefault(false);
    connect(addApp_, &QAbstractButton::clicked, this, &MacPermissionSettings::addApp);
    buttons->addWidget(addApp_);
    buttons->addStretch(1);
    revokeAll_ = new OfficeQuietButton(u"Revoke all actions"_s, true, buttonRow_);
    revokeAll_->setObjectName(u"revokeAll"_s);
    revokeAll_->setAutoDefault(false);
    connect(revokeAll_, &QAbstractButton::clicked, this, &MacPermissionSettings::revokeAll);
    buttons->addWidget(revokeAll_);
    column->addWidget(buttonRow_);

    // 6. The one message line.
    errorRow_ = kit::symbolLine(u"pickerError"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), 11, error_, content);
    column->addWidget(errorRow_);

    // 7. What the switches mean.
    auto* closing = new QWidget(content);
    auto* closingColumn = new QVBoxLayout(closing);
    closingColumn->setContentsMargins(0, 0, 0, 0);
    closingColumn->setSpacing(7);
    closingColumn->addWidget(paragraph(
        u"actionsExplanation"_s, 10.5,
        u"Observe reads an app\u2019s interface. Capture takes screenshots. Control allows clicks and typing, including "
        "commands in terminal apps. Your assignment still defines what the agent may do."_s,
        closing));
    closingColumn->addWidget(paragraph(
        u"foldersExplanation"_s, 10.5,
        u"Manage task folders above; these switches do not change them. System privacy grants and terminal approvals "
        "remain separate. Sending, publishing and purchases still need authorization in your task."_s,
        closing));
    column->addWidget(closing);
}

// ---- What the card reads ---------------------------------------------------------------------------

Office MacPermissionSettings::current() const
{
    const Office* stored = store_.state().office(office_.id);
    return stored ? *stored : office_;
}

MacPermissionPolicy MacPermissionSettings::policy() const
{
    return current().macPermissions.value_or(MacPermissionPolicy{});
}

QList<Desk> MacPermissionSettings::agents() const
{
    QList<Desk> listed;
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == office_.id && !desk.archived.value_or(false))
            listed.append(desk);
    }
    // The order a file manager lists names in: letter case ignored, numbers by value.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(u"en_GB"_s) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(listed.begin(), listed.end(), [&](const Desk& a, const Desk& b) {
        if (a.isCoordinator() != b.isCoordinator())
            return a.isCoordinator();
        return collator.compare(a.name, b.name) < 0;
    });
    return listed;
}

std::optional<Desk> MacPermissionSettings::agent() const
{
    if (selectedScope_ == officeScope)
        return std::nullopt;
    for (const Desk& desk : agents()) {
        if (scopeOf(desk.id) == selectedScope_)
            return desk;
    }
    return std::nullopt;
}

MacAgentPermissionMode MacPermissionSettings::mode() const
{
    const std::optional<Desk> shown = agent();
    return shown ? policy().override(shown->id).mode : MacAgentPermissionMode::inheritOffice;
}

QList<MacAppGrant> MacPermissionSettings::grants() const
{
    const MacPermissionPolicy saved = policy();
    if (selectedScope_ == officeScope)
        return saved.officeGrants;
    const std::optional<Desk> shown = agent();
    if (!shown)
        return {};
    const MacAgentPermissionOverride entry = saved.override(shown->id);
    if (entry.mode == MacAgentPermissionMode::custom)
        return entry.grants;
    return saved.effectiveGrants(shown->id);
}

bool MacPermissionSettings::canEdit() const
{
    if (selectedScope_ == officeScope)
        return true;
    return agent() && mode() == MacAgentPermissionMode::custom;
}

// ---- Showing it ------------------------------------------------------------------------------------

void MacPermissionSettings::setInitialAgentID(const std::optional<QUuid>& agentID)
{
    selectScope(agentID ? scopeOf(*agentID) : officeScope);
    setPickerError(std::nullopt);
}

void MacPermissionSettings::selectScope(const QString& scope)
{
    const bool changed = scope != selectedScope_;
    selectedScope_ = scope;
    if (changed)
        pickerError_.reset();
    refresh();
}

void MacPermissionSettings::setPickerError(const std::optional<QString>& error)
{
    pickerError_ = error;
    refresh();
}

void MacPermissionSettings::refresh()
{
    const Office shownOffice = current();
    const QList<Desk> listed = agents();

    // An agent that left the list takes the card back to the office defaults.
    QList<QUuid> ids;
    for (const Desk& desk : listed)
        ids.append(desk.id);
    if (ids != shownAgentIDs_) {
        shownAgentIDs_ = ids;
        if (selectedScope_ != officeScope && !agent()) {
            selectedScope_ = officeScope;
            pickerError_.reset();
        }
    }

    QList<OfficeSelectOption> scopes{{officeScope, u"Office defaults \u00b7 "_s + shownOffice.name}};
    for (const Desk& desk : listed)
        scopes.append({scopeOf(desk.id), desk.name + (desk.isCoordinator() ? u" \u00b7 Managing Director"_s : QString())});
    scopePicker_->setOptions(scopes);
    scopePicker_->setSelection(selectedScope_);

    noticeRow_->setVisible(!(shownOffice.macAccess && shownOffice.macAccess->mode == MacAccessMode::automation));

    const std::optional<Desk> shown = agent();
    const MacAgentPermissionMode shownMode = mode();
    officeExplanation_->setVisible(!shown);
    agentBlock_->setVisible(shown.has_value());
    if (shown) {
        modePicker_->setSelection(QString(rawValue(shownMode)));
        switch (shownMode) {
        case MacAgentPermissionMode::inheritOffice:
            modeSentence_->setText(shown->name + u" follows office defaults, including future changes."_s);
            break;
        case MacAgentPermissionMode::custom:
            modeSentence_->setText(u"Only the permissions below apply to "_s + shown->name
                                   + u". Changes to office defaults do not add permissions here."_s);
            break;
        case MacAgentPermissionMode::alwaysAsk:
            modeSentence_->setText(shown->name
                                   + u" asks for each action, even when the office has saved permissions."_s);
            break;
        }
        readOnlyNote_->setVisible(!shown->isCoordinator() && shown->access == Access::review);
    }

    const QList<MacAppGrant> list = grants();
    const bool editable = canEdit();
    if (shown && shownMode == MacAgentPermissionMode::alwaysAsk) {
        emptyState_->present(u"hand.raised"_s, u"Ask before each computer action"_s,
                          u"This agent does not use saved office permissions. You can still approve a specific action "
                          "when it is requested."_s);
        showRows({}, false);
    } else if (!list.isEmpty()) {
        emptyState_->hide();
        showRows(list, editable);
    } else {
        if (editable)
            emptyState_->present(u"app.dashed"_s, u"No apps approved yet"_s,
                              u"Add an app, then enable the actions you want to allow. Everything else continues to "
                              "ask first."_s);
        else
            emptyState_->present(u"app.dashed"_s, u"No office permissions to inherit"_s,
                              u"Add permissions under Office defaults, or choose Custom permissions for this agent."_s);
        showRows({}, false);
    }

    buttonRow_->setVisible(editable);
    revokeAll_->setVisible(std::any_of(list.cbegin(), list.cend(),
                                       [](const MacAppGrant& grant) { return !grant.actions.empty(); }));

    errorRow_->setVisible(pickerError_.has_value());
    error_->setText(pickerError_.value_or(QString()));
}

void MacPermissionSettings::showRows(const QList<MacAppGrant>& list, bool editable)
{
    if (shownRows_ && shownRows_->first == list && shownRows_->second == editable)
        return;
    shownRows_ = std::pair{list, editable};
    rows_.clear();
    while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
        // Out of the card at once, deleted later: the row's own button may be what asked for the
        // change.
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    for (const MacAppGrant& grant : list) {
        const QString appID = grant.appID;
        auto* row = new MacAppPermissionRow(
            grant, editable, [this, appID](MacGrantAction action) { toggle(action, appID); },
            [this, appID] { remove(appID); }, rowsHolder_);
        rowsColumn_->addWidget(row);
        rows_.append(row);
    }
    rowsHolder_->setVisible(!list.isEmpty());
}

// ---- Changing it -----------------------------------------------------------------------------------

void MacPermissionSettings::addApp()
{
    setPickerError(std::nullopt);
    const std::optional<QString> chosen = chooseApp_();
    if (!chosen || chosen->isEmpty())
        return;
    const std::optional<mac::DesktopApp> app = mac::readDesktopApp(*chosen);
    const std::optional<QString> appID = app ? MacPermissionPolicy::canonicalAppID(app->id) : std::nullopt;
    if (!appID) {
        setPickerError(u"This app has no valid bundle identifier. Choose a different app."_s);
        return;
    }
    for (const MacAppGrant& grant : grants()) {
        if (MacPermissionPolicy::canonicalAppID(grant.appID) == appID) {
            setPickerError(u"This app is already listed. Change its permissions below."_s);
            return;
        }
    }
    // Without a name of its own, the file's name stands for the app.
    const QString name = app->name.isEmpty() ? QFileInfo(*chosen).completeBaseName() : app->name;
    changeGrants([&](QList<MacAppGrant>& list) { list.append(MacAppGrant{*appID, name, {}}); });
}

void MacPermissionSettings::toggle(MacGrantAction action, const QString& appID)
{
    changeGrants([&](QList<MacAppGrant>& list) {
        for (MacAppGrant& grant : list) {
            if (grant.appID != appID)
                continue;
            if (grant.actions.contains(action))
                grant.actions.erase(action);
            else if (action != MacGrantAction::control || !MacTools::controlRestriction(appID))
                grant.actions.insert(action);
            return;
        }
    });
}

void MacPermissionSettings::remove(const QString& appID)
{
    changeGrants([&](QList<MacAppGrant>& list) {
        list.removeIf([&](const MacAppGrant& grant) { return grant.appID == appID; });
    });
}

void MacPermissionSettings::revokeAll()
{
    changeGrants([](QList<MacAppGrant>& list) {
        for (MacAppGrant& grant : list)
            grant.actions.clear();
    });
}

void MacPermissionSettings::changeGrants(FunctionRef<void(QList<MacAppGrant>&)> edit)
{
    if (!canEdit())
        return;
    MacPermissionPolicy edited = policy();
    if (selectedScope_ == officeScope) {
        edit(edited.officeGrants);
    } else {
        const std::optional<Desk> shown = agent();
        if (!shown)
            return;
        MacAgentPermissionOverride entry = edited.override(shown->id);
        if (entry.mode != MacAgentPermissionMode::custom)
            return;
        edit(entry.grants);
        edited.setOverride(MacAgentPermissionOverride{MacAgentPermissionMode::custom, entry.grants}, shown->id);
    }
    save(edited);
}

void MacPermissionSettings::chooseMode(MacAgentPermissionMode chosenMode)
{
    const std::optional<Desk> shown = agent();
    if (!shown)
        return;
    MacPermissionPolicy edited = policy();
    const QList<MacAppGrant> copied =
        chosenMode == MacAgentPermissionMode::custom ? edited.effectiveGrants(shown->id) : QList<MacAppGrant>{};
    edited.setOverride(MacAgentPermissionOverride{chosenMode, copied}, shown->id);
    save(edited);
}

void MacPermissionSettings::save(const MacPermissionPolicy& edited)
{
    whenFinished(this, runtime::saveMacPermissions(store_, edited, office_.id), [](MacPermissionSettings& view, bool saved) {
        if (saved)
            view.setPickerError(std::nullopt);
        else
            view.setPickerError(u"Could not save computer permissions. Your previous permissions are still in effect."_s);
    });
}

} // namespace lnh
