#include "window/settings/ModelSettings.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "lifecycle/CompanySetup.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/Text.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/DeskSettings.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

OfficePreferences storedPreferences(const OfficeStore& store)
{
    return store.state().preferences.value_or(OfficePreferences{});
}

// The desk has work that is queued, running or waiting for the owner.
bool hasOpenWork(const OfficeStore& store, const QUuid& deskID)
{
    return std::ranges::any_of(store.openJobs(), [&](const Job& job) { return job.deskID == deskID; });
}

// Spaces the editor's lines apart, for the text it holds and what is typed after it.
void spaceLines(QPlainTextEdit* editor, qreal gap)
{
    QTextCursor all(editor->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spaced;
    spaced.setLineHeight(gap, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spaced);
}

} // namespace

ModelDefaultRow::ModelDefaultRow(OfficeStore& store, const EngineInfo& provider, QWidget* parent)
    : QWidget(parent), store_(store), provider_(provider)
{
    setObjectName(u"modelDefaultRow"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    label_ = kit::textLabel(u"account"_s, QString(), OfficeFonts::system(12), QColor(), this);
    label_->setFixedWidth(145);
    row->addWidget(label_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit;
    field_->setObjectName(u"defaultModel"_s);
    field_->setPlaceholderText(tr("Provider default"));
    auto* surface = new OfficeFieldSurface(field_, this);
    row->addWidget(surface, 1, Qt::AlignVCenter);

    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(u"saveDefaultModel"_s);
    save_->setFlat(true);
    save_->setCursor(Qt::PointingHandCursor);
    save_->setStyleSheet(u"QPushButton { border: none; background: transparent; }"_s);
    row->addWidget(save_, 0, Qt::AlignVCenter);

    connect(field_, &QLineEdit::textEdited, this, [this] { refresh(); });
    connect(save_, &QPushButton::clicked, this, &ModelDefaultRow::save);
    setProvider(provider);
    load();
}

void ModelDefaultRow::setProvider(const EngineInfo& provider)
{
    provider_ = provider;
    label_->setText(provider.label);
    field_->setAccessibleName(tr("Default model for ") + provider.label);
}

QString ModelDefaultRow::savedModel(const OfficeStore& store, const QString& accountID)
{
    return storedPreferences(store).defaultModels.value(accountID);
}

QString ModelDefaultRow::model() const
{
    return field_->text();
}

void ModelDefaultRow::load()
{
    field_->setText(savedModel(store_, provider_.id));
    refresh();
}

void ModelDefaultRow::save()
{
    OfficePreferences preferences = storedPreferences(store_);
    // The empty text is kept as such: it asks for the provider's own default.
    preferences.defaultModels.insert(provider_.id, model().trimmed());
    store::setPreferences(store_, preferences);
    refresh();
}

void ModelDefaultRow::refresh()
{
    kit::setEnabledOr(save_, model() != savedModel(store_, provider_.id) ? QString() : tr("This model is saved already."));
}

void ModelDefaultRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

ModelSettings::ModelSettings(SettingsPageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), store_(context.store())
{
    setObjectName(u"modelSettings"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);

    buildFixedModels(column);
    buildHiringDefaults(column);
    buildResponseStyle(column);
    buildOrchestrator(column);
    column->addStretch(1);

    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    whenChanged(accounts::status(store_), this, {AccountStatus::Property::identities}, [this] { refresh(); });

    refresh();
}

QString ModelSettings::countText(const QString& style)
{
    return QLocale().toString(text::characterCount(style)) + tr(" / 2,000 characters");
}

bool ModelSettings::canSaveStyle() const
{
    const QString& style = context_.state().style;
    return text::characterCount(style) <= styleLimit && style != storedPreferences(store_).responseStyle;
}

void ModelSettings::saveStyle()
{
    if (!canSaveStyle())
        return;
    OfficePreferences preferences = storedPreferences(store_);
    preferences.responseStyle = context_.state().style;
    store::setPreferences(store_, preferences);
    refreshStyle();
}

QList<ModelDefaultRow*> ModelSettings::defaultRows() const
{
    QList<ModelDefaultRow*> rows;
    for (int i = 0; i < defaultRows_->count(); ++i) {
        if (auto* row = qobject_cast<ModelDefaultRow*>(defaultRows_->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void ModelSettings::buildFixedModels(QVBoxLayout* column)
{
    auto* card = new SettingCard(
        tr("Fixed agent models"),
        tr("The managing director chooses a model when hiring each agent. It stays with that person across "
           "assignments and can be changed in their configuration while they are idle. Codex provides a verified "
           "catalogue; other providers use an explicitly configured model. Remote offices manage their own models."),
        this);
    card->setObjectName(u"fixedModelsCard"_s);
    auto* label = new QWidget(card);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(kit::symbolLabel(u"cpu"_s, OfficeColors::mint(), 12, label));
    row->addWidget(kit::textLabel(u"fixedModels"_s, tr("A consistent model for each role"), OfficeFonts::system(12),
                                  OfficeColors::mint(), label));
    row->addStretch(1);
    card->setContent(label);
    column->addWidget(card);
}

void ModelSettings::buildHiringDefaults(QVBoxLayout* column)
{
    auto* card = new SettingCard(tr("Hiring defaults"),
                                 tr("Initial model for new agents. A blank Codex default is resolved from its verified "
                                    "catalogue and saved on the agent. Changing these defaults does not change "
                                    "existing agents."),
                                 this);
    card->setObjectName(u"hiringDefaultsCard"_s);
    auto* rows = new QWidget(card);
    defaultRows_ = new QVBoxLayout(rows);
    defaultRows_->setContentsMargins(0, 0, 0, 0);
    defaultRows_->setSpacing(10);
    card->setContent(rows);
    column->addWidget(card);
}

void ModelSettings::buildResponseStyle(QVBoxLayout* column)
{
    auto* card = new SettingCard(tr("Shared response style"),
                                 tr("Included with the next task sent to each agent and the orchestrator."), this);
    card->setObjectName(u"responseStyleCard"_s);
    auto* content = new QWidget(card);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    styleField_ = new QPlainTextEdit;
    styleField_->setObjectName(u"responseStyle"_s);
    styleField_->setAccessibleName(tr("Shared response style"));
    styleField_->setPlainText(context_.state().style);
    auto* surface = new OfficeFieldSurface(styleField_, content);
    // The surface hands the field its own font; the editor's type is set after it.
    styleField_->setFont(OfficeFonts::system(13));
    spaceLines(styleField_, 4);
    surface->setFixedHeight(115);
    stack->addWidget(surface);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    QFont caption = OfficeFonts::system(11);
    styleCount_ = kit::textLabel(u"styleCount"_s, caption, OfficeColors::muted(), content);
    footer->addWidget(styleCount_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    styleSave_ = new OfficePrimaryButton(tr("Save"), content);
    styleSave_->setObjectName(u"saveResponseStyle"_s);
    footer->addWidget(styleSave_, 0, Qt::AlignVCenter);
    stack->addLayout(footer);
    card->setContent(content);

    connect(styleField_, &QPlainTextEdit::textChanged, this, [this] {
        context_.state().style = styleField_->toPlainText();
        refreshStyle();
    });
    connect(styleSave_, &QPushButton::clicked, this, &ModelSettings::saveStyle);
    column->addWidget(card);
}

void ModelSettings::buildOrchestrator(QVBoxLayout* column)
{
    orchestratorCard_ = new SettingCard(tr("Your orchestrator"), tr("Name, model, goal and role for your team\u2019s lead."),
                                        this);
    orchestratorCard_->setObjectName(u"orchestratorCard"_s);
    // The form is swapped inside a holder of its own, so that the one going may finish its call.
    auto* holder = new QWidget(orchestratorCard_);
    orchestratorHolder_ = new QVBoxLayout(holder);
    orchestratorHolder_->setContentsMargins(0, 0, 0, 0);
    orchestratorCard_->setContent(holder);
    column->addWidget(orchestratorCard_);
}

void ModelSettings::refresh()
{
    refreshDefaults();
    refreshStyle();
    refreshOrchestrator();
}

void ModelSettings::refreshDefaults()
{
    const QList<EngineInfo> accounts = accounts::providers(store_);
    QStringList ids;
    for (const EngineInfo& account : accounts)
        ids.append(account.id);
    // A row is kept while its account stays, so that a field being typed in is not rebuilt.
    if (ids != shownAccounts_) {
        QHash<QString, ModelDefaultRow*> kept;
        for (ModelDefaultRow* row : defaultRows())
            defaultRows_->removeWidget(row);
        for (const EngineInfo& account : accounts) {
            ModelDefaultRow* row = rowsByAccount_.take(account.id);
            if (!row)
                row = new ModelDefaultRow(store_, account, defaultRows_->parentWidget());
            defaultRows_->addWidget(row);
            kept.insert(account.id, row);
        }
        for (ModelDefaultRow* gone : std::as_const(rowsByAccount_)) {
            gone->hide();
            gone->deleteLater();
        }
        rowsByAccount_ = kept;
        shownAccounts_ = ids;
    }
    for (const EngineInfo& account : accounts) {
        ModelDefaultRow* row = rowsByAccount_.value(account.id);
        row->setProvider(account);
        row->refresh();
    }
}

void ModelSettings::refreshStyle()
{
    styleCount_->setText(countText(context_.state().style));
    kit::setEnabledOr(styleSave_, canSaveStyle()                                               ? QString()
                                  : text::characterCount(context_.state().style) > styleLimit ? tr("Shorten the style to fit the limit first.")
                                                                                             : tr("Nothing has changed yet."));
}

void ModelSettings::refreshOrchestrator()
{
    const Desk* coordinator = lifecycle::coordinator(store_, context_.office().id);
    orchestratorCard_->setVisible(coordinator != nullptr);
    if (!coordinator)
        return;
    const bool busy = hasOpenWork(store_, coordinator->id);
    if (orchestratorForm_ && orchestratorForm_->desk().id == coordinator->id) {
        orchestratorForm_->setInputs(*coordinator, busy);
        return;
    }
    // Another director gets a fresh form; the old one may be the one whose save called this.
    if (orchestratorForm_) {
        orchestratorForm_->hide();
        orchestratorForm_->deleteLater();
    }
    // The page scrolls: the form is as tall as its fields.
    orchestratorForm_ = new DeskSettings(store_, *coordinator, busy, nullptr, DeskSettings::Placement::scrollingPage);
    orchestratorHolder_->addWidget(orchestratorForm_);
}

} // namespace lnh
