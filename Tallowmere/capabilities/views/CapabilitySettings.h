#pragma once

// The capabilities page of one office: the role templates a managing director may staff, found by
// text and department, with a chosen template's brief for the director; and the office's skills
// and MCP servers on the capabilities screen of the extensions. The office window shows it as a
// page, the settings page as a section. Its own state (tab, search, department, chosen template,
// grid columns) starts from the defaults whenever it is made.

#include "director/RoleTemplates.h"
#include "model/Office.h"
#include "viewblocks/kit/OfficeSelectOption.h"
#include "viewblocks/state/SettingsSection.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QGridLayout;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace lnh {

class CapabilityTemplateDetail;
class ManagedExtensionsView;
class OfficeSegmentedControl;
class OfficeSelect;
class OfficeStore;

class CapabilitySettings : public QWidget {
    Q_OBJECT

public:
    enum class Tab { templates, extensions };

    // `configure` shows another settings section ("Open integrations"), `openOffice` opens an
    // office (true: on its connection form), `askDirector` puts a brief into the managing
    // director's draft. Each may be unset; its control then does nothing.
    CapabilitySettings(Office office, OfficeStore& store, std::function<void(SettingsSection)> configure,
                       std::function<void(const QUuid& officeID, bool connect)> openOffice,
                       std::function<void(const QString& brief)> askDirector, QWidget* parent = nullptr);

    // The department choices: every department first (the value "all"), then each department by
    // its raw value.
    static QList<OfficeSelectOption> departmentOptions();
    // The department a choice stands for; none, meaning every department, for any value that is
    // no department's raw value.
    static std::optional<Department> departmentOf(const QString& choice);

    const Office& office() const { return office_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QString department() const { return department_; }
    void setDepartment(const QString& choice);
    // The templates listed for the search and the department, in catalogue order.
    const QList<AgentRoleTemplate>& templates() const { return shown_; }
    // Chooses a template by id, or none; the detail shows it while it is listed.
    void selectTemplate(const std::optional<QString>& id);
    std::optional<AgentRoleTemplate> selectedTemplate() const;
    // The columns of the template grid at the grid's width now.
    int gridColumns() const { return columns_; }

    // Controls, for tests and the gallery.
    OfficeSegmentedControl* tabs() const { return tabs_; }
    QLineEdit* searchField() const { return search_; }
    OfficeSelect* departmentSelect() const { return departmentSelect_; }
    // What stands in the grid's place while nothing matches.
    QWidget* emptyState() const { return empty_; }
    QAbstractButton* templateCard(const QString& id) const;
    CapabilityTemplateDetail* detail() const;
    QAbstractButton* openIntegrationsButton() const { return openIntegrations_; }
    // Only for an office that is not local.
    QAbstractButton* openConnectionButton() const { return openConnection_; }
    // Made when the extensions tab is first shown.
    ManagedExtensionsView* extensions() const { return extensions_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildTemplates();
    void refreshTemplates();
    void placeCards();
    void refreshDetail();

    Office office_;
    OfficeStore& store_;
    std::function<void(SettingsSection)> configure_;
    std::function<void(const QUuid&, bool)> openOffice_;
    std::function<void(const QString&)> askDirector_;

    Tab tab_ = Tab::templates;
    QString query_;
    QString department_ = QStringLiteral("all");
    QList<AgentRoleTemplate> shown_;
    std::optional<QString> selected_;
    int columns_ = 1;

    OfficeSegmentedControl* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* search_ = nullptr;
    OfficeSelect* departmentSelect_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    QScrollArea* gridScroll_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QList<QPair<QString, QAbstractButton*>> cards_;
    QWidget* empty_ = nullptr;
    QWidget* detailPane_ = nullptr;
    QPointer<CapabilityTemplateDetail> detail_;
    QAbstractButton* openIntegrations_ = nullptr;
    QAbstractButton* openConnection_ = nullptr;
    QWidget* extensionsHolder_ = nullptr;
    ManagedExtensionsView* extensions_ = nullptr;
};

} // namespace lnh
