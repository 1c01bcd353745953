#pragma once

// The two choices of an agent's model: the model from its account's verified catalogue (a free
// model-ID field when the account has none) and the reasoning effort of that model. Both only edit
// a text that the embedding view owns: it passes the text in after every change of its own and
// hears the owner's edits through selectionEdited(); saving and checking belong to it.

#include "model/ModelCatalogue.h"
#include "viewblocks/kit/OfficeSelectOption.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace lnh {

class OfficeFieldSurface;
class OfficeSelect;
class SpacedLabel;

class AgentModelPicker : public QWidget {
    Q_OBJECT

public:
    static inline const QString notInCatalogueWarning =
        QStringLiteral("This model is not in this account\u2019s current catalogue. Choose an available model before saving.");
    static inline const QString noCatalogueHint = QStringLiteral(
        "A model catalogue is not available for this account. Enter the model ID you want this agent to use.");

    explicit AgentModelPicker(QWidget* parent = nullptr);

    // `selection` is the chosen model id, empty for none; `models` the account's catalogue in its
    // order, empty when the store holds none; `unresolvedLabel` what shows while nothing is chosen.
    void setInputs(const QString& selection, const QList<AvailableModel>& models, const QString& unresolvedLabel);
    QString selection() const { return selection_; }

    // What the pop-up shows as its placeholder: the chosen model's name, else the raw id, else
    // the unresolved label.
    static QString title(const QString& selection, const QList<AvailableModel>& models, const QString& unresolvedLabel);

    OfficeSelect* select() const { return select_; }
    QLineEdit* idField() const { return idField_; }

Q_SIGNALS:
    // The owner chose a model or typed in the model-ID field.
    void selectionEdited(const QString& selection);

private:
    void refresh();
    void edit(const QString& selection);

    QString selection_;
    QList<AvailableModel> models_;
    QString unresolvedLabel_;

    OfficeSelect* select_;
    SpacedLabel* warning_;
    SpacedLabel* description_;
    QLineEdit* idField_;
    OfficeFieldSurface* idSurface_;
    SpacedLabel* hint_;
};

class AgentReasoningPicker : public QWidget {
    Q_OBJECT

public:
    explicit AgentReasoningPicker(QWidget* parent = nullptr);

    // `selection` is the chosen effort, empty for the model's default; `model` the model whose
    // efforts are offered. Without a model or efforts the picker shows nothing.
    void setInputs(const QString& selection, const std::optional<AvailableModel>& model);
    QString selection() const { return selection_; }

    // The pop-up's options: the model's default first, then each effort in catalogue order.
    static QList<OfficeSelectOption> options(const AvailableModel& model);

    OfficeSelect* select() const { return select_; }
    // Whether anything shows: false without a model or efforts.
    bool showsChoice() const;

Q_SIGNALS:
    // The owner chose an effort; the empty text is the model's default.
    void selectionEdited(const QString& selection);

private:
    void refresh();

    QString selection_;
    std::optional<AvailableModel> model_;
    QWidget* body_;
    OfficeSelect* select_;
};

} // namespace lnh
