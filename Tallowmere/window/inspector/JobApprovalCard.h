#pragma once

// The inspector's card through which the owner answers one pending approval of a running task:
// the request, its details, and the answers that fit its kind. A request for a computer-app
// permission may be allowed once, always allowed for the agent, or denied; any other request may
// only be allowed once or denied. The card keeps no office state: each answer calls `respond`
// once, and the card stays until the store drops the approval.

#include "model/EngineTypes.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QLabel;

namespace lnh {

class Disclosure;
class OfficeStore;
class SpacedLabel;
struct Job;
class WrappingRow;

namespace inspector {

// The inline preview of a request's detail: its first 280 characters.
QString approvalPreview(const QString& detail);
// The word that names what a permission lets the agent do.
QString grantActionWord(MacGrantAction action);
} // namespace inspector

class JobApprovalCard : public QWidget {
    Q_OBJECT

public:
    // Called with (approved, remember).
    using Respond = std::function<void(bool approved, bool remember)>;

    JobApprovalCard(const Approval& approval, const QString& agentName, Respond respond, QWidget* parent = nullptr);

    // Shows the approval as the store has it now; the details stay open for the same approval.
    void setInputs(const Approval& approval, const QString& agentName);
    const Approval& approval() const { return approval_; }
    const QString& agentName() const { return agentName_; }

    bool detailsShown() const;
    void setDetailsShown(bool shown);

    // The answers in their order: "Deny", "Allow once", and for a permission "Always allow for …".
    QList<QAbstractButton*> buttons() const;
    // Whether the answers stand one under the other because the card is too narrow for a row.
    bool buttonsStacked() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showApproval();
    void answer(bool approved, bool remember);

    Approval approval_;
    QString agentName_;
    Respond respond_;
    // The kind the buttons were made for: with a permission or without.
    std::optional<bool> buttonsForPermission_;

    QLabel* title_;
    QLabel* permission_;
    SpacedLabel* remember_;
    QLabel* scope_;
    QLabel* preview_;
    Disclosure* details_;
    QLabel* detail_;
    WrappingRow* answers_;
    QList<QAbstractButton*> buttons_;
};

// The inspector's section of a task's pending approvals: one card each, in the store's order, whose
// answers go to the runtime; hidden while none waits.
class JobApprovalList : public QWidget {
    Q_OBJECT

public:
    explicit JobApprovalList(OfficeStore& store, QWidget* parent = nullptr);

    // Shows the task's approvals as the store has them now: a card stays for the same approval.
    void refresh(const Job& job);
    const QList<QWidget*>& cards() const { return cards_; }

private:
    QPointer<OfficeStore> store_;
    QList<QWidget*> cards_;
};

} // namespace lnh
