#include "lifecycle/views/SetupDirectorPage.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupPageParts.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/AgentModelPickers.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace lnh {

namespace {

// The accent at a low opacity, behind the director's figure and the recommendation.
std::function<QColor()> faintAccent(qreal opacity)
{
    return [opacity] { return OfficeColors::withAlpha(OfficeColors::mint(), opacity); };
}

} // namespace

SetupStepper::SetupStepper(const QString& caption, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), caption_(caption), minimum_(minimum), maximum_(maximum), value_(minimum)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_ = setupPage::label(QStringLiteral("caption"), {}, OfficeFonts::system(12), this);
    row->addWidget(label_);
    // The buttons stand at the trailing edge, where they stay whatever the value's width.
    row->addStretch(1);
    auto* decrease = new OfficeQuietButton(QString(), true, this);
    decrease->setObjectName(QStringLiteral("decrease"));
    decrease->setSymbol(QStringLiteral("minus"));
    // The caption without its trailing colon names what the buttons step.
    QString named = caption;
    named.remove(u':');
    named = named.trimmed();
    decrease->setAccessibleName(tr("Decrease %1").arg(named));
    auto* increase = new OfficeQuietButton(QString(), true, this);
    increase->setObjectName(QStringLiteral("increase"));
    increase->setSymbol(QStringLiteral("plus"));
    increase->setAccessibleName(tr("Increase %1").arg(named));
    decrease_ = decrease;
    increase_ = increase;
    row->addWidget(decrease);
    row->addWidget(increase);
    connect(decrease, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(increase, &QAbstractButton::clicked, this, [this] { step(1); });
    refresh();
}

void SetupStepper::setValue(int value)
{
    if (value == value_)
        return;
    value_ = value;
    refresh();
}

void SetupStepper::step(int by)
{
    // A value outside the range (an old draft) steps back into it.
    const int next = std::clamp(value_ + by, minimum_, maximum_);
    if (next == value_)
        return;
    value_ = next;
    refresh();
    Q_EMIT stepped(value_);
}

void SetupStepper::refresh()
{
    label_->setText(caption_ + QString::number(value_));
    kit::setEnabledOr(decrease_, value_ > minimum_ ? QString() : tr("This is the fewest there can be."));
    kit::setEnabledOr(increase_, value_ < maximum_ ? QString() : tr("This is the most there can be."));
}

SetupDirectorPage::SetupDirectorPage(OfficeStore& store, CompanySetupDraftModel& draft,
                                     std::function<void()> clearIssue, QWidget* parent)
    : QWidget(parent), store_(store), draft_(draft), clearIssue_(std::move(clearIssue))
{
    setObjectName(QStringLiteral("setupDirectorPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    buildNameRow(column);
    buildAccountField(column);
    buildModelField(column);
    buildLeadershipSection(column);
    column->addStretch(1);

    setupPage::follow(this, store_, draft_, [this] { refresh(); });
    refresh();
}

// The director's figure and personal name.
void SetupDirectorPage::buildNameRow(QVBoxLayout* column)
{
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(19);
    auto* plate = new SetupSurface(faintAccent(0.055), 12, this);
    plate->setObjectName(QStringLiteral("directorFigure"));
    plate->setFixedSize(79, 85);
    auto* plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(0, 0, 0, 0);
    figure_ = new AgentGlyph(65, std::nullopt, plate);
    plateLayout->addWidget(figure_, 0, Qt::AlignCenter);
    nameRow->addWidget(plate, 0, Qt::AlignTop);
    OfficeFieldSurface* surface = nullptr;
    nameField_ = setupPage::lineField(QStringLiteral("directorName"), tr("Give them a personal name"),
                                      tr("Director's personal name"), surface, this);
    auto* nameBlock = new SetupField(tr("Director\u2019s name"), false, this);
    nameBlock->addContent(surface);
    nameBlock->addContent(setupPage::note(QStringLiteral("nameNote"),
                                          tr("Their role appears separately as Managing director."), 11, 0, this));
    nameRow->addWidget(nameBlock, 1, Qt::AlignTop);
    column->addLayout(nameRow);
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.leadName = text; });
        clearIssue_();
    });
}

// The account the director works with.
void SetupDirectorPage::buildAccountField(QVBoxLayout* column)
{
    auto* accountBlock = new SetupField(tr("Subscription"), false, this);
    accountSelect_ = new OfficeSelect(tr("Director subscription"), false, this);
    accountSelect_->setObjectName(QStringLiteral("directorSubscription"));
    accountSelect_->setPlaceholder(tr("Choose a connected account"));
    accountBlock->addContent(accountSelect_);
    column->addWidget(accountBlock);
    connect(accountSelect_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { chooseAccount(value.toString()); });
}

// The director's model and effort.
void SetupDirectorPage::buildModelField(QVBoxLayout* column)
{
    auto* modelBlock = new SetupField(tr("Director model"), false, this);
    modelPicker_ = new AgentModelPicker(this);
    modelBlock->addContent(modelPicker_);
    connect(modelPicker_, &AgentModelPicker::selectionEdited, this, &SetupDirectorPage::chooseModel);
    modelBlock->addContent(buildRecommendationCard());
    effortPicker_ = new AgentReasoningPicker(this);
    modelBlock->addContent(effortPicker_);
    connect(effortPicker_, &AgentReasoningPicker::selectionEdited, this, [this](const QString& effort) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.reasoningEffort = effort; });
    });
    modelBlock->addContent(setupPage::note(QStringLiteral("modelNote"),
                                           tr("This model belongs to your director. It stays fixed across assignments "
                                              "until you change their configuration."),
                                           11, 3, this));
    column->addWidget(modelBlock);
}

// The account's recommended model and effort, with the button that goes back to them.
QWidget* SetupDirectorPage::buildRecommendationCard()
{
    auto* card = new SetupSurface(faintAccent(0.045), 9, this);
    card->setObjectName(QStringLiteral("recommendation"));
    recommendationCard_ = card;
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(13, 13, 13, 13);
    cardRow->setSpacing(12);
    cardRow->addWidget(setupPage::accentSymbol(QStringLiteral("seal"), QStringLiteral("checkmark.seal"), 15, card), 0, Qt::AlignTop);
    auto* cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(4);
    recommendationTitle_ = setupPage::label(QStringLiteral("recommendedModel"), {},
                                            OfficeFonts::system(11.5, QFont::Medium), card);
    recommendationDetail_ = setupPage::note(QStringLiteral("recommendationExplanation"), {}, 10.5, 3, card);
    cardTexts->addWidget(recommendationTitle_);
    cardTexts->addWidget(recommendationDetail_);
    cardRow->addLayout(cardTexts, 1);
    auto* useRecommended = new OfficeQuietButton(tr("Use recommended"), false, card);
    useRecommended->setObjectName(QStringLiteral("useRecommended"));
    useRecommended_ = useRecommended;
    cardRow->addWidget(useRecommended, 0, Qt::AlignTop);
    // Going back to the recommendation corrects nothing the issue line names.
    connect(useRecommended, &QAbstractButton::clicked, this, [this] {
        draft_.edit([](CompanySetupDraft& draft) {
            draft.model.clear();
            draft.reasoningEffort.reset();
        });
    });
    return card;
}

// Leadership and the rules for workers, folded away.
void SetupDirectorPage::buildLeadershipSection(QVBoxLayout* column)
{
    leadershipSection_ = new SetupDisclosure(
        tr("Leadership & working rules"), tr("Optional \u00B7 Hiring, worker permissions and your leadership brief"),
        false, this);
    QVBoxLayout* rules = leadershipSection_->contentLayout();
    buildBriefField(rules);
    buildHiringSwitch(rules);
    buildPermissions(rules);
    buildLimits(rules);
    column->addWidget(leadershipSection_);
}

void SetupDirectorPage::buildBriefField(QVBoxLayout* rules)
{
    OfficeFieldSurface* surface = nullptr;
    auto* briefBlock = new SetupField(tr("Leadership brief"), true, this);
    briefField_ = setupPage::textArea(QStringLiteral("leadershipBrief"), tr("How should your director lead?"),
                                      tr("Leadership brief, optional"), 3, 6, surface, this);
    briefBlock->addContent(surface);
    briefBlock->addContent(setupPage::note(QStringLiteral("briefNote"),
                                           tr("Leave this empty to use the built-in leadership brief."), 11, 0, this));
    rules->addWidget(briefBlock);
    connect(briefField_, &MessageComposerField::edited, this, [this](const QString& text) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.mandate = text; });
        clearIssue_();
    });
}

void SetupDirectorPage::buildHiringSwitch(QVBoxLayout* rules)
{
    hiringSwitch_ = new QCheckBox(tr("Let the director hire and name new agents"), this);
    hiringSwitch_->setObjectName(QStringLiteral("hiring"));
    hiringSwitch_->setFont(OfficeFonts::system(12));
    OfficeColors::setTextColour(hiringSwitch_, setupPage::light());
    rules->addWidget(hiringSwitch_);
    connect(hiringSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (on == draft_.draft().hiring)
            return; // the page showing the draft, not the owner
        draft_.edit([on](CompanySetupDraft& draft) { draft.hiring = on; });
        clearIssue_();
    });
}

// The choice between read-only and editing workers, a card each.
void SetupDirectorPage::buildPermissions(QVBoxLayout* rules)
{
    auto* permissions = new SetupField(tr("Worker permissions"), false, this);
    const struct {
        Access access;
        QString title;
        QString description;
    } cards[] = {
        {Access::review, tr("Read & advise"),
         tr("Workers inspect and recommend; editing worker assignments wait until this setting changes.")},
        {Access::edit, tr("Allow editing workers"),
         tr("The director may assign editing workers within the office\u2019s approved folders and permissions.")},
    };
    for (const auto& permission : cards) {
        auto* button = new SetupChoiceCard(9, setupPage::choiceLook, this);
        button->setObjectName(QStringLiteral("access-") + rawValue(permission.access));
        button->setAccessibleName(permission.title);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(13, 13, 13, 13);
        row->setSpacing(12);
        auto* markBox = new QVBoxLayout;
        markBox->setContentsMargins(0, 2, 0, 0);
        markBox->addWidget(new SetupSelectionMark(false, button));
        markBox->addStretch(1);
        row->addLayout(markBox);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(setupPage::label(QStringLiteral("title"), permission.title,
                                          OfficeFonts::system(12, QFont::DemiBold), button,
                                          SetupCardButton::labelColour()));
        texts->addWidget(setupPage::note(QStringLiteral("description"), permission.description, 11, 3, button));
        row->addLayout(texts, 1);
        // The workers' permissions correct nothing the issue line names.
        connect(button, &QAbstractButton::clicked, this, [this, access = permission.access] {
            draft_.edit([access](CompanySetupDraft& draft) { draft.workerAccess = access; });
            refresh();
        });
        (permission.access == Access::review ? reviewCard_ : editCard_) = button;
        permissions->addContent(button);
    }
    permissions->addContent(setupPage::note(QStringLiteral("permissionsNote"),
                                            tr("These rules apply to workers. The director keeps its own configured "
                                               "access; computer controls and folder permissions are managed in Settings."),
                                            11, 4, this));
    rules->addWidget(permissions);
}

// The follow-up rounds and the workers that may run at once.
void SetupDirectorPage::buildLimits(QVBoxLayout* rules)
{
    roundsStepper_ = new SetupStepper(tr("Follow-up rounds: "), 1, 8, this);
    roundsStepper_->setObjectName(QStringLiteral("followUpRounds"));
    rules->addWidget(roundsStepper_);
    connect(roundsStepper_, &SetupStepper::stepped, this, [this](int value) {
        draft_.edit([value](CompanySetupDraft& draft) { draft.rounds = value; });
        clearIssue_();
    });
    workersStepper_ = new SetupStepper(tr("Worker capacity: "), 1, 6, this);
    workersStepper_->setObjectName(QStringLiteral("workerCapacity"));
    rules->addWidget(workersStepper_);
    connect(workersStepper_, &SetupStepper::stepped, this, [this](int value) {
        draft_.edit([value](CompanySetupDraft& draft) { draft.workers = value; });
        clearIssue_();
    });
    workerNote_ = setupPage::note(QStringLiteral("workerNote"), {}, 11, 4, this);
    rules->addWidget(workerNote_);
}

QString SetupDirectorPage::shownEffort(const OfficeStore& store, const CompanySetupDraft& draft)
{
    if (draft.reasoningEffort)
        return *draft.reasoningEffort;
    // The preferred effort of the model in use, never the one the recommendation came with.
    if (const auto entry = lifecycle::catalogueEntry(store, draft)) {
        if (const auto effort = DirectorModelRecommendation::recommendedEffort(*entry))
            return *effort;
    }
    return {};
}

QString SetupDirectorPage::workerNote(qint64 workers)
{
    return tr("Up to %1 workers can run together when their work does not conflict. Connected OpenClaw offices keep "
              "their own tools and permissions.")
        .arg(workers);
}

QAbstractButton* SetupDirectorPage::accessCard(Access access) const
{
    return access == Access::review ? reviewCard_ : editCard_;
}

void SetupDirectorPage::chooseAccount(const QString& accountID)
{
    // A new account starts on its own recommendation.
    draft_.edit([&](CompanySetupDraft& draft) {
        draft.provider = accountID;
        draft.model.clear();
        draft.reasoningEffort.reset();
    });
    clearIssue_();
}

void SetupDirectorPage::chooseModel(const QString& model)
{
    // The effort falls back to the preferred one of the newly chosen model.
    draft_.edit([&](CompanySetupDraft& draft) {
        draft.model = model;
        draft.reasoningEffort.reset();
    });
    clearIssue_();
}

void SetupDirectorPage::refresh()
{
    const CompanySetupDraft& draft = draft_.draft();
    figure_->setAgent(lifecycle::previewDirector(store_, draft), OfficeColors::mint());
    setupPage::show(nameField_, draft.leadName);

    QList<OfficeSelectOption> accounts;
    for (const EngineInfo& info : accounts::providers(store_)) {
        const bool signedIn = accounts::status(store_).login().value(info.id, AccountStatus::LoginBadge::signedOut)
            == AccountStatus::LoginBadge::signedIn;
        accounts.append({info.id, info.label, signedIn, std::nullopt});
    }
    accountSelect_->setOptions(accounts);
    accountSelect_->setSelection(draft.provider);

    const QString model = lifecycle::effectiveModel(store_, draft);
    modelPicker_->setInputs(model, accounts::status(store_).modelCatalogs().value(draft.provider),
                            tr("Choose a model"));
    const auto recommendation = accounts::directorModelRecommendation(store_, draft.provider);
    recommendationCard_->setVisible(recommendation.has_value());
    if (recommendation) {
        recommendationTitle_->setText(tr("Recommended: %1").arg(recommendation->model.name));
        recommendationDetail_->setText(recommendation->explanation);
    }
    useRecommended_->setVisible(!draft.model.isEmpty() || draft.reasoningEffort.has_value());
    effortPicker_->setInputs(shownEffort(store_, draft), lifecycle::catalogueEntry(store_, draft));

    briefField_->showText(draft.mandate);
    hiringSwitch_->setChecked(draft.hiring);
    for (auto* card : {reviewCard_, editCard_}) {
        static_cast<SetupChoiceCard*>(card)->setSelected((card == reviewCard_) == (draft.workerAccess == Access::review));
    }
    roundsStepper_->setValue(int(draft.rounds));
    workersStepper_->setValue(int(draft.workers));
    workerNote_->setText(workerNote(draft.workers));
}

} // namespace lnh
