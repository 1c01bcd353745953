#pragma once

// The sheet in which the owner hires an agent by hand into the office the window shows: its name,
// the account that runs it, optionally its model, its access to the project and its role. The
// sheet gathers and checks the values; the window's `save` hires.

#include "model/Access.h"
#include "model/EngineTypes.h"
#include "model/ModelCatalogue.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace lnh {

class AgentModelPicker;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;

class NewDeskSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 660;
    // UTF-8 bytes of the role as typed, before trimming.
    static constexpr qsizetype roleLimit = 8000;
    static inline const QString roleTooLong = QStringLiteral("Role description: 8 KB maximum.");
    static inline const QString hireRefused =
        QStringLiteral("This agent could not be hired. Check its account, then try again.");

    // Hires with the trimmed name, the account id, the trimmed model (empty leaves the choice to
    // the hire), the trimmed role and the access; true when an agent was hired.
    using Save = std::function<bool(const QString& name, const QString& provider, const QString& model,
                                    const QString& role, Access access)>;
    // Why the store refused the last hire, when it knows.
    using Issue = std::function<std::optional<QString>()>;

    // The account choice starts at `provider`.
    NewDeskSheet(const QList<EngineInfo>& providers, const QMap<QString, QList<AvailableModel>>& modelCatalogs,
                 const QString& provider, Save save, Issue issue, QWidget* parent = nullptr);

    bool canHire() const;
    // Hires when the values allow it. The sheet closes after a hire; a refused hire keeps it open
    // with everything typed and says why.
    void hire();

    QString provider() const { return provider_; }
    QString model() const { return model_; }
    Access access() const { return access_; }
    // The orange line's text; empty while it is hidden.
    QString shownIssue() const;

    QLineEdit* nameField() const { return nameField_; }
    OfficeSelect* accountSelect() const { return accountSelect_; }
    AgentModelPicker* modelPicker() const { return modelPicker_; }
    QAbstractButton* accessButton(Access access) const;
    QPlainTextEdit* roleField() const { return roleField_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    OfficePrimaryButton* hireButton() const { return hireButton_; }

private:
    void chooseProvider(const QString& provider);
    void refresh();
    void fitHeight();

    QList<EngineInfo> providers_;
    QMap<QString, QList<AvailableModel>> modelCatalogs_;
    Save save_;
    Issue issue_;

    QString provider_;
    QString name_;
    QString model_;
    QString role_;
    Access access_ = Access::review;
    std::optional<QString> refusal_;

    QLineEdit* nameField_;
    OfficeSelect* accountSelect_;
    AgentModelPicker* modelPicker_;
    QAbstractButton* readOnlyButton_;
    QAbstractButton* editButton_;
    QPlainTextEdit* roleField_;
    QLabel* issueText_;
    OfficeQuietButton* cancelButton_;
    OfficePrimaryButton* hireButton_;
};

} // namespace lnh
