#pragma once

// The settings page's section on agents and their models: how models are chosen, the initial
// model of each account for agents hired from now on, the response style that goes with every
// task, and the configuration form of the office's managing director. The response style edits
// the page's buffer; every "Save" writes the whole preferences through the store.

#include "model/EngineTypes.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace lnh {

class DeskSettings;
class OfficePrimaryButton;
class OfficeStore;
class SettingCard;
class SettingsPageContext;

// One account's model for newly hired agents: the field starts from the saved default each time
// the row is shown, and "Save" stores it trimmed while it differs from the saved one as typed.
class ModelDefaultRow : public QWidget {
    Q_OBJECT

public:
    ModelDefaultRow(OfficeStore& store, const EngineInfo& provider, QWidget* parent = nullptr);

    const EngineInfo& provider() const { return provider_; }
    // The account as the store lists it now, under the owner's name for it.
    void setProvider(const EngineInfo& provider);
    // The saved default of the account; the empty text when there is none.
    static QString savedModel(const OfficeStore& store, const QString& accountID);

    QString model() const;
    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    // Takes the field from the saved default.
    void load();
    void save();
    // Whether "Save" may be pressed, as the document holds the default now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    OfficeStore& store_;
    EngineInfo provider_;
    QLabel* label_;
    QLineEdit* field_;
    QPushButton* save_;
};

class ModelSettings : public QWidget {
    Q_OBJECT

public:
    // User-perceived characters of the response style that may be saved.
    static constexpr qsizetype styleLimit = 2000;

    ModelSettings(SettingsPageContext& context, QWidget* parent = nullptr);

    // "<length> / 2,000 characters".
    static QString countText(const QString& style);
    // The style fits its limit and differs from the saved one.
    bool canSaveStyle() const;
    // Stores the page's buffer as typed as the response style.
    void saveStyle();

    QPlainTextEdit* styleField() const { return styleField_; }
    QLabel* styleCount() const { return styleCount_; }
    OfficePrimaryButton* styleSaveButton() const { return styleSave_; }
    QList<ModelDefaultRow*> defaultRows() const;
    // Present only while the office has a managing director.
    SettingCard* orchestratorCard() const { return orchestratorCard_; }
    DeskSettings* orchestratorForm() const { return orchestratorForm_; }

private:
    void buildFixedModels(QVBoxLayout* column);
    void buildHiringDefaults(QVBoxLayout* column);
    void buildResponseStyle(QVBoxLayout* column);
    void buildOrchestrator(QVBoxLayout* column);
    void refresh();
    void refreshDefaults();
    void refreshStyle();
    void refreshOrchestrator();

    SettingsPageContext& context_;
    OfficeStore& store_;

    QVBoxLayout* defaultRows_ = nullptr;
    QHash<QString, ModelDefaultRow*> rowsByAccount_;
    QStringList shownAccounts_;
    QPlainTextEdit* styleField_ = nullptr;
    QLabel* styleCount_ = nullptr;
    OfficePrimaryButton* styleSave_ = nullptr;
    SettingCard* orchestratorCard_ = nullptr;
    QVBoxLayout* orchestratorHolder_ = nullptr;
    DeskSettings* orchestratorForm_ = nullptr;
};

} // namespace lnh
