#include "accounts/views/SubscriptionNaming.h"

#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "model/APIProvider.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString kSaveFailed = u"The name could not be saved. Please try again."_s;

// Control characters, line breaks among them, and the Unicode line and paragraph separators.
bool holdsLineBreakOrControl(const QString& name)
{
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

} // namespace

bool accounts::validSubscriptionName(const QString& name)
{
    const QString trimmed = text::trimmed(name);
    return !trimmed.isEmpty() && !text::exceedsCharacters(trimmed, subscriptionNameLimit) && !holdsLineBreakOrControl(trimmed);
}

QString accounts::subscriptionFamilyLine(const EngineInfo& provider)
{
    const QString& family = provider.family();
    if (family == u"codex")
        return u"Codex"_s;
    if (family == u"claude")
        return u"Claude Code"_s;
    if (family == u"gemini")
        return u"Gemini CLI"_s;
    if (family == u"grok")
        return u"Grok Build"_s;
    if (family == u"antigravity")
        return u"Antigravity"_s;
    if (const auto api = apiProviderOfFamily(family))
        return label(*api) + u" API key"_s;
    return u"Connected account"_s;
}

SubscriptionNameEditor::SubscriptionNameEditor(const EngineInfo& provider, OfficeStore& store, QWidget* parent)
    : QDialog(parent), provider_(provider), store_(&store)
{
    setObjectName(u"subscriptionNameEditor"_s);
    // An account reached with an API key is paid per use, not a subscription.
    const bool apiKey = provider.isAPI();
    const QString title = apiKey ? u"Rename account"_s : u"Rename subscription"_s;
    const QString fieldName = apiKey ? u"Account name"_s : u"Subscription name"_s;
    setWindowTitle(title);
    setFixedWidth(500);
    OfficeColors::fillBackground(this, OfficeColors::desk());
    // The window is always dark: text the sheet does not colour itself is light.
    OfficeColors::setTextColour(this, QColor(255, 255, 255, qRound(0.92 * 255)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(20);

    column->addWidget(new OfficeDialogHeading(title, accounts::subscriptionFamilyLine(provider), provider.symbol, this));

    // The field with its counter row under it.
    auto* fieldBlock = new QWidget(this);
    auto* fieldColumn = new QVBoxLayout(fieldBlock);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(8);
    field_ = new QLineEdit(fieldBlock);
    field_->setPlaceholderText(u"For example: Personal Pro"_s);
    field_->setAccessibleName(fieldName);
    surface_ = new OfficeFieldSurface(field_, fieldBlock);
    fieldColumn->addWidget(surface_);
    auto* counterRow = new QHBoxLayout;
    counterRow->setSpacing(5);
    hint_ = kit::textLabel(u"nameHint"_s, OfficeFonts::system(10), OfficeColors::muted(), fieldBlock);
    hint_->setText(u"Shown in your team, account picker and usage display."_s);
    counter_ = kit::textLabel(u"nameCounter"_s, OfficeFonts::system(10), OfficeColors::muted(), fieldBlock);
    // Room for a three-digit count, so that the hint does not move as the count grows.
    counter_->setMinimumWidth(QFontMetrics(counter_->font()).horizontalAdvance(u"000 / 80"_s));
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counterRow->addWidget(hint_);
    counterRow->addStretch(1);
    counterRow->addWidget(counter_);
    fieldColumn->addLayout(counterRow);
    column->addWidget(new OfficeDialogField(fieldName, fieldBlock, this));

    issueRow_ = new QWidget(this);
    auto* issueLine = new QHBoxLayout(issueRow_);
    issueLine->setContentsMargins(0, 0, 0, 0);
    issueLine->setSpacing(6);
    issueSymbol_ = new QLabel(issueRow_);
    issueSymbol_->setPixmap(OfficeIcons::pixmap(u"exclamationmark.circle"_s, OfficeColors::orange(), 12, devicePixelRatioF()));
    issueText_ = kit::textLabel(u"issueText"_s, OfficeFonts::system(12), OfficeColors::orange(), issueRow_);
    issueText_->setWordWrap(true);
    issueLine->addWidget(issueSymbol_, 0, Qt::AlignTop);
    issueLine->addWidget(issueText_, 1);
    column->addWidget(issueRow_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancelButton_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    saveButton_ = new OfficePrimaryButton(u"Save name"_s, this);
    for (QPushButton* button : {static_cast<QPushButton*>(cancelButton_), static_cast<QPushButton*>(saveButton_)})
        button->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);
    column->addLayout(buttons);

    // Escape rejects the dialog by itself; Return in the field saves.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &SubscriptionNameEditor::save);
    connect(field_, &QLineEdit::returnPressed, this, &SubscriptionNameEditor::save);
    connect(field_, &QLineEdit::textChanged, this, &SubscriptionNameEditor::nameEdited);

    field_->setText(currentName());
    issue_.reset();
    refresh();
    field_->setFocus();
}

QString SubscriptionNameEditor::currentName() const
{
    if (store_) {
        if (const auto info = accounts::providerInfo(*store_, provider_.id))
            return info->label;
    }
    return provider_.label;
}

QString SubscriptionNameEditor::counterText() const
{
    return QString::number(text::characterCount(text::trimmed(field_->text()))) + u" / 80"_s;
}

bool SubscriptionNameEditor::counterWarns() const
{
    return text::exceedsCharacters(text::trimmed(field_->text()), accounts::subscriptionNameLimit);
}

void SubscriptionNameEditor::nameEdited()
{
    issue_.reset();
    refresh();
}

void SubscriptionNameEditor::save()
{
    const QString trimmed = text::trimmed(field_->text());
    if (!accounts::validSubscriptionName(trimmed) || trimmed == currentName())
        return;
    if (!store_ || saving_)
        return;
    saving_ = true;
    whenFinished(this, accounts::renameSubscription(*store_, provider_.id, trimmed),
                 [](SubscriptionNameEditor& editor, bool renamed) {
                     editor.saving_ = false;
                     if (renamed) {
                         editor.accept();
                         return;
                     }
                     editor.issue_ = editor.store_ ? accounts::status(*editor.store_).accountIssue().value_or(kSaveFailed) : kSaveFailed;
                     editor.refresh();
                 });
}

void SubscriptionNameEditor::refresh()
{
    const QString trimmed = text::trimmed(field_->text());
    counter_->setText(counterText());
    const QColor rowColour = counterWarns() ? OfficeColors::orange() : OfficeColors::muted();
    OfficeColors::setTextColour(hint_, rowColour);
    OfficeColors::setTextColour(counter_, rowColour);
    kit::setEnabledOr(saveButton_, trimmed == currentName()                    ? u"This is the name already."_s
                                   : trimmed.isEmpty()                         ? u"Enter a name first."_s
                                   : text::exceedsCharacters(trimmed, accounts::subscriptionNameLimit)
                                       ? u"Shorten the name to fit the limit first."_s
                                   : !accounts::validSubscriptionName(trimmed) ? u"Use a name on one line, without control characters."_s
                                                                               : QString());
    issueRow_->setVisible(issue_.has_value());
    issueText_->setText(issue_.value_or(QString()));
}

SubscriptionRenameButton::SubscriptionRenameButton(const EngineInfo& provider, OfficeStore& store, QWidget* parent)
    : OfficeQuietButton(u"Rename"_s, true, parent), store_(&store)
{
    setObjectName(u"renameSubscription"_s);
    setSymbol(u"pencil"_s);
    setProvider(provider);
    connect(this, &QPushButton::clicked, this, &SubscriptionRenameButton::showEditor);
}

void SubscriptionRenameButton::setProvider(const EngineInfo& provider)
{
    provider_ = provider;
    setAccessibleName(u"Rename "_s + provider.label);
    // An account reached with an API key is paid per use, not a subscription.
    setToolTip(provider.isAPI() ? u"Change the name shown for this account"_s
                                : u"Change the name shown for this subscription"_s);
}

bool SubscriptionRenameButton::showingEditor() const
{
    return editor_ && editor_->isVisible();
}

void SubscriptionRenameButton::showEditor()
{
    if (!store_ || showingEditor())
        return;
    // Each presentation starts again from the current name, with no issue.
    editor_ = new SubscriptionNameEditor(provider_, *store_, window());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

} // namespace lnh
