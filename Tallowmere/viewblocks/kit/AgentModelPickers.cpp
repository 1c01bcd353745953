#include "viewblocks/kit/AgentModelPickers.h"

#include "model/Text.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace lnh {

namespace {

// The first model with the id; the first wins when the catalogue repeats one.
const AvailableModel* modelWithID(const QList<AvailableModel>& models, const QString& id)
{
    const auto found = std::find_if(models.cbegin(), models.cend(), [&](const AvailableModel& model) { return model.id == id; });
    return found == models.cend() ? nullptr : &*found;
}

} // namespace

AgentModelPicker::AgentModelPicker(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    select_ = new OfficeSelect(QStringLiteral("Agent model"), false, this);
    warning_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::orange(), 3, this);
    warning_->setObjectName(QStringLiteral("modelWarning"));
    warning_->setText(notInCatalogueWarning);
    description_ = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, this);
    description_->setObjectName(QStringLiteral("modelDescription"));
    description_->setMaximumLines(3);

    idField_ = new QLineEdit(this);
    idField_->setPlaceholderText(QStringLiteral("Model ID"));
    idField_->setAccessibleName(QStringLiteral("Agent model ID"));
    idSurface_ = new OfficeFieldSurface(idField_, this);
    hint_ = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, this);
    hint_->setObjectName(QStringLiteral("catalogueHint"));
    hint_->setText(noCatalogueHint);

    for (QWidget* part : {static_cast<QWidget*>(select_), static_cast<QWidget*>(warning_), static_cast<QWidget*>(description_),
                          static_cast<QWidget*>(idSurface_), static_cast<QWidget*>(hint_)})
        column->addWidget(part);

    connect(select_, &OfficeSelect::chosen, this, [this](const QVariant& value) { edit(value.toString()); });
    // The typed text is the model id as it stands: no trimming, no check.
    connect(idField_, &QLineEdit::textEdited, this, [this](const QString& text) { edit(text); });
    refresh();
}

void AgentModelPicker::setInputs(const QString& selection, const QList<AvailableModel>& models, const QString& unresolvedLabel)
{
    if (selection == selection_ && models == models_ && unresolvedLabel == unresolvedLabel_)
        return;
    selection_ = selection;
    models_ = models;
    unresolvedLabel_ = unresolvedLabel;
    refresh();
}

QString AgentModelPicker::title(const QString& selection, const QList<AvailableModel>& models, const QString& unresolvedLabel)
{
    if (const AvailableModel* model = modelWithID(models, selection))
        return model->name;
    return selection.isEmpty() ? unresolvedLabel : selection;
}

void AgentModelPicker::edit(const QString& selection)
{
    if (selection == selection_)
        return;
    selection_ = selection;
    refresh();
    Q_EMIT selectionEdited(selection_);
}

void AgentModelPicker::refresh()
{
    const bool catalogue = !models_.isEmpty();
    const AvailableModel* chosen = modelWithID(models_, selection_);

    select_->setVisible(catalogue);
    warning_->setVisible(catalogue && !selection_.isEmpty() && !chosen);
    description_->setVisible(catalogue && chosen && !chosen->description.isEmpty());
    idSurface_->setVisible(!catalogue);
    hint_->setVisible(!catalogue);

    if (catalogue) {
        QList<OfficeSelectOption> options;
        options.reserve(models_.size());
        for (const AvailableModel& model : models_)
            options.append({model.id, model.name, true, model.description});
        select_->setOptions(options);
        select_->setPlaceholder(title(selection_, models_, unresolvedLabel_));
        select_->setSelection(selection_);
        if (chosen)
            description_->setText(chosen->description);
    } else if (idField_->text() != selection_) {
        // Only a change from outside reaches the field, so typing keeps its cursor.
        idField_->setText(selection_);
    }
}

AgentReasoningPicker::AgentReasoningPicker(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    outer->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    QLabel* label = kit::textLabel(QStringLiteral("reasoningLabel"), OfficeFonts::system(11, QFont::Medium),
                                   OfficeColors::muted(), body_);
    label->setText(QStringLiteral("Reasoning effort"));
    column->addWidget(label);
    select_ = new OfficeSelect(QStringLiteral("Reasoning effort"), false, body_);
    select_->setPlaceholder(QStringLiteral("Choose an option"));
    column->addWidget(select_);
    connect(select_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const QString effort = value.toString();
        if (effort == selection_)
            return;
        selection_ = effort;
        refresh();
        Q_EMIT selectionEdited(selection_);
    });
    refresh();
}

void AgentReasoningPicker::setInputs(const QString& selection, const std::optional<AvailableModel>& model)
{
    if (selection == selection_ && model == model_)
        return;
    selection_ = selection;
    model_ = model;
    refresh();
}

QList<OfficeSelectOption> AgentReasoningPicker::options(const AvailableModel& model)
{
    QString defaultTitle = QStringLiteral("Model default");
    if (model.defaultEffort)
        defaultTitle += QStringLiteral(" \u00B7 ") + text::capitalized(*model.defaultEffort);
    QList<OfficeSelectOption> options{{QString(), defaultTitle, true, std::nullopt}};
    for (const AvailableModel::Effort& effort : model.efforts)
        options.append({effort.reasoningEffort, text::capitalized(effort.reasoningEffort), true, effort.description});
    return options;
}

bool AgentReasoningPicker::showsChoice() const
{
    return model_ && !model_->efforts.isEmpty();
}

void AgentReasoningPicker::refresh()
{
    // Nothing at all, not even the label, without efforts to choose from.
    const bool shown = showsChoice();
    body_->setVisible(shown);
    if (!shown)
        return;
    select_->setOptions(options(*model_));
    select_->setSelection(selection_);
}

} // namespace lnh
