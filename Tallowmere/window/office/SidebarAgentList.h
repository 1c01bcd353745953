#pragma once

// The last section of the sidebar while a local office is shown: how many agents it has, a button
// that hires one, a row per agent with its figure, name, role, model and live status, and the
// button that chooses the office's project folder. It keeps no state of its own: refresh() shows
// the document and the window's state again.

#include "model/Desk.h"
#include "viewblocks/state/AgentStatus.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class AgentModelLabel;
class OfficeStore;
class OfficeTaskIndex;
class OfficeWindowState;

namespace office {

// What an agent row's model line shows: the model, the symbol and name of the account it runs on,
// and the agent's status with its colour.
struct SidebarAgentModel {
    QString model;
    QString symbol;
    QString account;
    QString status;
    QColor colour;
};

// `own` is what the agent's status reads of its tasks. An account no engine serves shows "cpu" and
// the account id itself.
SidebarAgentModel sidebarAgentModel(const OfficeStore& store, const AgentTasks& own, const Desk& desk);

} // namespace office

// The model line of an agent row: the model, then the status text at the trailing edge while both
// fit at their natural widths; where they do not, a ring in the status colour stands for the text,
// which becomes the ring's help, and the model gives way.
class SidebarAgentModelLine : public QWidget {
    Q_OBJECT

public:
    explicit SidebarAgentModelLine(QWidget* parent = nullptr);

    void setModel(const office::SidebarAgentModel& model);
    const office::SidebarAgentModel& model() const { return model_; }
    // The status shows as text (true) or as the ring (false) at the current width.
    bool isWide() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int wideWidth() const;
    void placeParts();

    office::SidebarAgentModel model_;
    AgentModelLabel* label_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* ring_ = nullptr;
};

class AgentListButton;
class SidebarAgentRow;
template <typename Row>
class KeyedRows;

class SidebarAgentList : public QWidget {
    Q_OBJECT

public:
    // Chooses a project folder; none when the owner cancels.
    using ChooseFolder = std::function<std::optional<QString>()>;

    // `changed` runs after every change a click makes. Without `chooseFolder` the folder button
    // opens the modal folder picker.
    SidebarAgentList(OfficeWindowState& state, std::function<void()> changed, QWidget* parent = nullptr,
                     ChooseFolder chooseFolder = {});
    ~SidebarAgentList() override;

    // Shows the section only for a local office while no cloud office is chosen, and updates its
    // rows in place.
    void refresh();
    // Closer parts and rows, for a short column.
    void setCompact(bool compact);

private:
    void act(const std::function<void()>& change);
    void chooseFolder();
    void refreshRows(const QList<Desk>& agents, const OfficeTaskIndex& tasks);

    OfficeWindowState& state_;
    std::function<void()> changed_;
    ChooseFolder chooseFolder_;

    QVBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QVBoxLayout* rowLayout_ = nullptr;
    std::unique_ptr<KeyedRows<SidebarAgentRow>> rows_;
    AgentListButton* folder_ = nullptr;
};

} // namespace lnh
