#pragma once

// One role template as the owner reads it before asking the managing director about it: what the
// role does and delivers, and the staffing brief itself under "Brief for your director", which the
// ask action hands over word for word. A template grants nothing and hires nobody.

#include "director/RoleTemplates.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace lnh {

class CapabilityTemplateDetail : public QWidget {
    Q_OBJECT

public:
    // `askTitle` names the ask action ("Ask Nora"); without `askDirector` the action is shown
    // disabled. `close` puts the detail away; without it there is no close button.
    CapabilityTemplateDetail(AgentRoleTemplate role, const QString& askTitle,
                             std::function<void(const QString& brief)> askDirector, std::function<void()> close = {},
                             QWidget* parent = nullptr);

    const AgentRoleTemplate& role() const { return role_; }
    QLabel* briefLabel() const { return brief_; }
    QAbstractButton* askButton() const { return ask_; }
    QAbstractButton* closeButton() const { return close_; }

private:
    AgentRoleTemplate role_;
    QLabel* brief_ = nullptr;
    QAbstractButton* ask_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

} // namespace lnh
