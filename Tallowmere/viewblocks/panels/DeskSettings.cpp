#include "viewblocks/panels/DeskSettings.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "model/Text.h"
#include "runtime/AgentOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/AgentModelPickers.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/TypedText.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int roleHeight = 130;
constexpr QColor fieldText(232, 230, 224);
// The department select's value for "Automatic by role".
constexpr int automaticDepartment = -1;

QString issueSymbol()
{
    return QStringLiteral("exclamationmark.circle");
}

QString newSessionSymbol()
{
    return QStringLiteral("arrow.counterclockwise");
}

QString archiveSymbol()
{
    return QStringLiteral("archivebox");
}

QString badgeText(AccountStatus::LoginBadge badge)
{
    switch (badge) {
    case AccountStatus::LoginBadge::checking:
        return u"Checking sign-in"_s;
    case AccountStatus::LoginBadge::signedIn:
        return u"Subscription connected"_s;
    case AccountStatus::LoginBadge::signedOut:
        return u"Sign-in required"_s;
    case AccountStatus::LoginBadge::accessUnavailable:
        return u"Signed in · access unavailable"_s;
    case AccountStatus::LoginBadge::missing:
        return u"CLI missing"_s;
    case AccountStatus::LoginBadge::checkFailed:
        break;
    }
    return u"Status unavailable"_s;
}

QList<OfficeSelectOption> departmentOptions()
{
    QList<OfficeSelectOption> options{{automaticDepartment, u"Automatic by role"_s}};
    for (const Department department : {Department::engineering, Department::design, Department::quality,
                                        Department::operations, Department::research})
        options.append({int(department), departmentTitle(department)});
    return options;
}

QVariant departmentValue(const std::optional<Department>& department)
{
    return department ? int(*department) : automaticDepartment;
}

// The length of the start two texts share, never ending inside a surrogate pair.
qsizetype commonPrefix(QStringView a, QStringView b)
{
    const auto mismatch = std::ranges::mismatch(a, b);
    qsizetype length = mismatch.in1 - a.begin();
    if (length > 0 && a[length - 1].isHighSurrogate())
        --length;
    return length;
}

// The length of the end two texts share after `prefix`, never starting inside a surrogate pair.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype prefix)
{
    const qsizetype room = std::min(a.size(), b.size()) - prefix;
    qsizetype length = 0;
    while (length < room && a[a.size() - 1 - length] == b[b.size() - 1 - length])
        ++length;
    if (length > 0 && a[a.size() - length].isLowSurrogate())
        --length;
    return length;
}

} // namespace

DeskSettings::DeskSettings(OfficeStore& store, const Desk& desk, bool busy, QWidget* parent, Placement placement)
    : QWidget(parent), store_(&store), desk_(desk), busy_(busy), name_(desk.name), provider_(desk.provider),
      model_(desk.model), role_(desk.role), goal_(desk.goal.value_or(QString())), department_(desk.department),
      reasoningEffort_(desk.reasoningEffort.value_or(QString()))
{
    setObjectName(u"deskSettings"_s);
    setMaximumWidth(maximumWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QScrollArea* scroll = nullptr;
    if (placement == Placement::ownPage) {
        scroll = new QScrollArea(this);
        scroll->setObjectName(u"settingsScroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
    }
    auto* form = new QWidget(this);
    form->setAutoFillBackground(false);
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(1, 4, 1, 22);
    fields->setSpacing(16);

    nameField_ = new QLineEdit(form);
    nameField_->setObjectName(u"agentName"_s);
    nameField_->setPlaceholderText(tr("Agent name"));
    nameField_->setAccessibleName(tr("Name"));
    auto* nameSurface = new OfficeFieldSurface(nameField_, form);
    fields->addWidget(field(tr("Name"), std::nullopt, nameSurface, form));

    accountSelect_ = new OfficeSelect(tr("Account"), false, form);
    accountSelect_->setObjectName(u"agentAccount"_s);
    accountSelect_->setPlaceholder(tr("Choose an option"));
    fields->addWidget(field(tr("Account"), tr("The subscription this agent uses to work."), accountSelect_, form));

    if (!desk_.isCoordinator()) {
        departmentSelect_ = new OfficeSelect(tr("Department"), false, form);
        departmentSelect_->setObjectName(u"agentDepartment"_s);
        departmentSelect_->setPlaceholder(tr("Choose an option"));
        departmentSelect_->setOptions(departmentOptions());
        fields->addWidget(field(tr("Department"), std::nullopt, departmentSelect_, form));
        connect(departmentSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
            const int chosen = value.toInt();
            department_ = chosen == automaticDepartment ? std::nullopt : std::optional(Department(chosen));
            refresh();
        });
    }

    fields->addWidget(field(tr("Agent model"),
                            tr("This model stays with the agent across assignments. Change it here when the agent is "
                               "idle."),
                            makeModelGroup(form), form));

    goalField_ = new MessageComposerField(form);
    goalField_->setObjectName(u"agentGoal"_s);
    goalField_->setFontSize(13);
    goalField_->setLineRange(2, 4);
    goalField_->setTextColor(fieldText);
    goalField_->setPlaceholderColor(OfficeColors::muted());
    goalField_->setPlaceholder(tr("Describe a goal …"));
    goalField_->setAccessibleName(tr("Ongoing goal"));
    auto* goalSurface = new OfficeFieldSurface(goalField_, form);
    fields->addWidget(
        field(tr("Ongoing goal"), tr("Optional · What should this agent achieve over time?"), goalSurface, form));

    roleField_ = new QPlainTextEdit(form);
    roleField_->setObjectName(u"agentRole"_s);
    roleField_->setAccessibleName(tr("Role description"));
    roleField_->setFont(OfficeFonts::system(13));
    roleField_->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab into the role.
    roleField_->setTabChangesFocus(true);
    auto* roleSurface = new OfficeFieldSurface(roleField_, form);
    roleSurface->setFixedHeight(roleHeight);
    fields->addWidget(field(tr("Role & working style"), std::nullopt, roleSurface, form));

    roleTooLong_ = kit::textLabel(u"roleTooLong"_s, OfficeFonts::system(10), OfficeColors::orange(), form);
    roleTooLong_->setText(roleTooLong);
    roleTooLong_->setWordWrap(true);
    fields->addWidget(roleTooLong_);
    if (scroll) {
        fields->addStretch(1);
        scroll->setWidget(form);
        column->addWidget(scroll, 1);
    } else {
        column->addWidget(form);
    }

    auto* divider = new Divider(this);
    divider->setObjectName(u"divider"_s);
    column->addWidget(divider);
    column->addWidget(makeFooter());

    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == name_)
            return;
        name_ = text;
        refresh();
    });
    connect(accountSelect_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { chooseProvider(value.toString()); });
    connect(goalField_, &MessageComposerField::edited, this, &DeskSettings::editGoal);
    connect(roleField_, &QPlainTextEdit::textChanged, this, [this] {
        const QString typed = kit::typedText(*roleField_);
        if (typed == role_)
            return;
        role_ = typed;
        refresh();
    });
    // Catalogues, sign-in badges and accounts change while the form is open.
    connect(store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(*store_), this, {Account::modelCatalogs, Account::login}, [this] { refresh(); });

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        recommendationText_->setColour(OfficeColors::muted());
        goalField_->setPlaceholderColor(OfficeColors::muted());
        for (SpacedLabel* hint : findChildren<SpacedLabel*>(u"hint"_s))
            hint->setColour(OfficeColors::muted());
        OfficeColors::setTextColour(busyNote_, OfficeColors::muted());
        discardButton_->setForeground(OfficeColors::muted());
    });

    refresh();
}

QWidget* DeskSettings::field(const QString& title, const std::optional<QString>& hint, QWidget* content,
                             QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* caption = kit::textLabel(u"fieldTitle"_s, OfficeFonts::system(11, QFont::DemiBold),
                                     OfficeColors::withAlpha(Qt::white, 0.8), block);
    caption->setText(title);
    column->addWidget(caption);
    content->setParent(block);
    column->addWidget(content);
    fieldContents_.append(content);
    if (hint) {
        auto* note = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, block);
        note->setObjectName(u"hint"_s);
        note->setText(*hint);
        column->addWidget(note);
    }
    return block;
}

QWidget* DeskSettings::makeModelGroup(QWidget* parent)
{
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    modelPicker_ = new AgentModelPicker(group);
    modelPicker_->setObjectName(u"agentModel"_s);
    column->addWidget(modelPicker_);
    connect(modelPicker_, &AgentModelPicker::selectionEdited, this, [this](const QString& selection) {
        model_ = selection;
        reasoningEffort_.clear();
        refresh();
    });

    recommendation_ = new QWidget(group);
    recommendation_->setObjectName(u"directorRecommendation"_s);
    auto* recommendationColumn = new QVBoxLayout(recommendation_);
    recommendationColumn->setContentsMargins(0, 0, 0, 0);
    recommendationColumn->setSpacing(8);
    recommendationText_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, recommendation_);
    recommendationText_->setObjectName(u"recommendationExplanation"_s);
    recommendationColumn->addWidget(recommendationText_);
    recommendationButton_ = new OfficeQuietButton(tr("Use recommended director model"), true, recommendation_);
    recommendationButton_->setObjectName(u"useRecommendation"_s);
    recommendationColumn->addWidget(recommendationButton_, 0, Qt::AlignLeft);
    connect(recommendationButton_, &QAbstractButton::clicked, this, &DeskSettings::useRecommendation);
    column->addWidget(recommendation_);

    reasoningPicker_ = new AgentReasoningPicker(group);
    reasoningPicker_->setObjectName(u"agentReasoning"_s);
    column->addWidget(reasoningPicker_);
    connect(reasoningPicker_, &AgentReasoningPicker::selectionEdited, this, [this](const QString& selection) {
        reasoningEffort_ = selection;
        refresh();
    });
    return group;
}

QWidget* DeskSettings::makeFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(u"settingsFooter"_s);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 14, 0, 2);
    column->setSpacing(10);

    issue_ = new QWidget(footer);
    issue_->setObjectName(u"configurationIssue"_s);
    auto* issueRow = new QHBoxLayout(issue_);
    issueRow->setContentsMargins(0, 0, 0, 0);
    issueRow->setSpacing(6);
    auto* issueIcon = new QLabel(issue_);
    issueIcon->setPixmap(OfficeIcons::pixmap(issueSymbol(), OfficeColors::orange(), 12, devicePixelRatioF()));
    issueRow->addWidget(issueIcon, 0, Qt::AlignTop);
    issueText_ = kit::textLabel(u"configurationIssueText"_s, OfficeFonts::system(11), OfficeColors::orange(), issue_);
    issueText_->setWordWrap(true);
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueRow->addWidget(issueText_, 1);
    column->addWidget(issue_, 0, Qt::AlignHCenter);

    busyNote_ = kit::textLabel(u"busyNote"_s, OfficeFonts::system(11), OfficeColors::muted(), footer);
    busyNote_->setText(busyNote);
    busyNote_->setWordWrap(true);
    busyNote_->setAlignment(Qt::AlignHCenter);
    column->addWidget(busyNote_);

    saveButton_ = new OfficePrimaryButton(tr("Save changes"), footer);
    saveButton_->setObjectName(u"saveChanges"_s);
    saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(saveButton_, &QAbstractButton::clicked, this, &DeskSettings::save);
    column->addWidget(saveButton_);

    auto* actions = new QWidget(footer);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    moreActions_ = new OfficeActionMenu(tr("More actions"), true, actions);
    moreActions_->setObjectName(u"moreActions"_s);
    moreActions_->setFixedSize(145, 30);
    row->addWidget(moreActions_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    discardButton_ = new OfficeQuietButton(tr("Discard"), true, actions);
    discardButton_->setObjectName(u"discard"_s);
    discardButton_->setFont(OfficeFonts::sized(discardButton_->font(), 11));
    discardButton_->setForeground(OfficeColors::muted());
    connect(discardButton_, &QAbstractButton::clicked, this, &DeskSettings::reset);
    row->addWidget(discardButton_, 0, Qt::AlignVCenter);
    column->addWidget(actions);
    return footer;
}

void DeskSettings::setInputs(const Desk& desk, bool busy)
{
    desk_ = desk;
    busy_ = busy;
    refresh();
}

bool DeskSettings::changed() const
{
    return name_ != desk_.name || provider_ != desk_.provider || model_ != desk_.model || role_ != desk_.role
        || goal_ != desk_.goal.value_or(QString()) || department_ != desk_.department
        || reasoningEffort_ != desk_.reasoningEffort.value_or(QString());
}

bool DeskSettings::valid() const
{
    return !text::isBlank(name_) && text::utf8Length(role_) <= roleLimit;
}

std::optional<QString> DeskSettings::effortToSend(const Desk& desk, const QString& provider,
                                                  const QString& trimmedModel, const QString& reasoningEffort)
{
    if (reasoningEffort != desk.reasoningEffort.value_or(QString()) || provider != desk.provider
        || trimmedModel != desk.model)
        return reasoningEffort;
    return std::nullopt;
}

void DeskSettings::chooseProvider(const QString& provider)
{
    if (!store_)
        return;
    provider_ = provider;
    const std::optional<DirectorModelRecommendation> recommendation =
        desk_.isCoordinator() ? accounts::directorModelRecommendation(*store_, provider) : std::nullopt;
    if (recommendation) {
        model_ = recommendation->model.id;
        reasoningEffort_ = recommendation->reasoningEffort.value_or(QString());
    } else {
        const std::optional<OfficePreferences>& preferences = store_->state().preferences;
        model_ = preferences.value_or(OfficePreferences{}).defaultModels.value(provider);
        reasoningEffort_.clear();
    }
    refresh();
}

void DeskSettings::editGoal(const QString& typed)
{
    if (!text::exceedsCharacters(typed, goalLimit)) {
        goal_ = typed;
        refresh();
        return;
    }
    // Past the limit: what was there stays, and of what was typed or pasted only as much as fits.
    const qsizetype prefix = commonPrefix(goal_, typed);
    const qsizetype suffix = commonSuffix(goal_, typed, prefix);
    const QStringView typedView(typed);
    const QString head = typedView.first(prefix).toString();
    const QString tail = typedView.last(suffix).toString();
    const QStringView inserted = typedView.sliced(prefix, typed.size() - prefix - suffix);
    const qsizetype room = std::max<qsizetype>(0, goalLimit - text::characterCount(QString(head + tail)));
    const QString kept = head + text::prefixCharacters(inserted, room);
    QString goal = kept + tail;
    // Characters that join across the seams may still count differently.
    if (text::exceedsCharacters(goal, goalLimit))
        goal = text::prefixCharacters(goal, goalLimit);
    goal_ = goal;
    goalField_->showText(goal_);
    QTextCursor caret = goalField_->textCursor();
    caret.setPosition(int(std::min(kept.size(), goal_.size())));
    goalField_->setTextCursor(caret);
    refresh();
}

void DeskSettings::useRecommendation()
{
    if (!desk_.isCoordinator() || !store_)
        return;
    if (const auto recommendation = accounts::directorModelRecommendation(*store_, provider_)) {
        model_ = recommendation->model.id;
        reasoningEffort_ = recommendation->reasoningEffort.value_or(QString());
        refresh();
    }
}

void DeskSettings::save()
{
    if (busy_ || saving_ || !valid() || !store_)
        return;
    name_ = text::trimmed(name_);
    model_ = text::trimmed(model_);
    role_ = text::trimmed(role_);
    const std::optional<QString> effort = effortToSend(desk_, provider_, model_, reasoningEffort_);
    const QUuid deskID = desk_.id;
    saving_ = true;
    whenFinished(this, runtime::configureDesk(*store_, deskID, name_, provider_, model_, role_, effort),
                 [deskID](DeskSettings& settings, bool configured) { settings.configured(deskID, configured); });
}

void DeskSettings::configured(const QUuid& deskID, bool configured)
{
    saving_ = false;
    if (!store_)
        return;
    if (configured) {
        configurationIssue_.reset();
        runtime::setGoal(*store_, goal_, deskID);
        runtime::setDepartment(*store_, department_, deskID);
        if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
    } else {
        const std::optional<QString> issue = store_->saveIssue();
        configurationIssue_ = issue ? *issue : saveFailed;
    }
    // The saved agent is stored now; the page passes it on again, but comparing with it is right
    // at once.
    if (const Desk* stored = store_->desk(deskID))
        desk_ = *stored;
    refresh();
}

void DeskSettings::reset()
{
    name_ = desk_.name;
    provider_ = desk_.provider;
    model_ = desk_.model;
    role_ = desk_.role;
    goal_ = desk_.goal.value_or(QString());
    department_ = desk_.department;
    reasoningEffort_ = desk_.reasoningEffort.value_or(QString());
    configurationIssue_.reset();
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    refresh();
}

void DeskSettings::refresh()
{
    if (!store_)
        return;
    const OfficeStore& store = *store_;

    QList<OfficeSelectOption> accounts;
    const QMap<QString, AccountStatus::LoginBadge>& badges = accounts::status(store).login();
    for (const EngineInfo& info : accounts::providers(store)) {
        const auto badge = badges.constFind(info.id);
        accounts.append({info.id, info.label, true,
                         badge == badges.constEnd() ? std::nullopt : std::optional(badgeText(*badge))});
    }
    accountSelect_->setOptions(accounts);
    accountSelect_->setSelection(provider_);
    if (departmentSelect_)
        departmentSelect_->setSelection(departmentValue(department_));

    const QList<AvailableModel> catalogue = accounts::status(store).modelCatalogs().value(provider_);
    modelPicker_->setInputs(model_, catalogue, tr("Choose a model"));
    const std::optional<DirectorModelRecommendation> recommendation =
        desk_.isCoordinator() ? accounts::directorModelRecommendation(store, provider_) : std::nullopt;
    recommendation_->setVisible(recommendation.has_value());
    if (recommendation) {
        recommendationText_->setText(recommendation->explanation);
        kit::setEnabledOr(recommendationButton_, model_ != recommendation->model.id
                                                         || reasoningEffort_ != recommendation->reasoningEffort.value_or(QString())
                                                     ? QString()
                                                     : u"The recommended model is chosen already."_s);
    }
    const auto entry = std::ranges::find_if(catalogue, [this](const AvailableModel& m) { return m.id == model_; });
    reasoningPicker_->setInputs(reasoningEffort_,
                                entry == catalogue.end() ? std::nullopt : std::optional<AvailableModel>(*entry));

    // Only a change from outside reaches the fields, so typing keeps the caret.
    if (nameField_->text() != name_)
        nameField_->setText(name_);
    goalField_->showText(goal_);
    if (kit::typedText(*roleField_) != role_)
        roleField_->setPlainText(role_);
    for (QWidget* content : std::as_const(fieldContents_))
        content->setEnabled(!busy_);
    roleTooLong_->setVisible(text::utf8Length(role_) > roleLimit);

    issue_->setVisible(configurationIssue_.has_value());
    issueText_->setText(configurationIssue_.value_or(QString()));
    busyNote_->setVisible(busy_);
    const QString held = busy_ ? busyNote_->text()
        : !changed()           ? u"Nothing has changed yet."_s
                               : QString();
    kit::setEnabledOr(saveButton_, !held.isEmpty()          ? held
                                   : text::isBlank(name_) ? u"Give the agent a name first."_s
                                   : !valid()             ? u"Shorten the role to fit the limit first."_s
                                                          : QString());
    kit::setEnabledOr(discardButton_, held);

    const QUuid deskID = desk_.id;
    QList<OfficeMenuAction> actions{{tr("Start a new session"), newSessionSymbol(), desk_.sessionID.has_value(),
                                     [this, deskID] {
                                         if (store_)
                                             runtime::resetSession(*store_, deskID);
                                     }}};
    if (!desk_.isCoordinator()) {
        const bool archived = desk_.archived == true;
        actions.append({archived ? tr("Restore agent") : tr("Archive agent"), archiveSymbol(), true,
                        [this, deskID, archived] {
                            if (store_)
                                runtime::archiveDesk(*store_, deskID, !archived);
                        }});
    }
    moreActions_->setActions(actions);
    kit::setEnabledOr(moreActions_, busy_ ? busyNote_->text() : QString());
}

} // namespace lnh
