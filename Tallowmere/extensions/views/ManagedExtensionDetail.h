#pragma once

// The owner's view of one managed extension of one office: header, sections and footer, read from
// the extension centre on every refresh.

#include "model/Office.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QProgressBar;
class QScrollArea;

namespace lnh {

class ExtensionActivitySection;
class ExtensionBadge;
class ExtensionDetailState;
class ExtensionEmpty;
class ExtensionGrantsSection;
class ExtensionMessage;
class ExtensionToolMarksSection;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;

namespace extensionDetail {
class ApprovalSection;
class ConfigurationSection;
class CredentialsSection;
class ResearchSetupSection;
} // namespace extensionDetail

class ManagedExtensionDetail : public QWidget {
    Q_OBJECT

public:
    // `close`, when given, adds the header's close button; a removal runs it too.
    ManagedExtensionDetail(OfficeStore& store, Office office, QString id, std::function<void()> close = {},
                           QWidget* parent = nullptr);

    const QString& id() const;
    ExtensionDetailState& state() const { return *state_; }

    // The sheets open now, if any.
    QDialog* configurationSheet() const { return editing_; }
    QDialog* removalSheet() const { return removing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    void refresh();
    void configure();
    void remove();

    ExtensionDetailState* state_;
    std::function<void()> close_;

    ExtensionEmpty* removed_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* kindSymbol_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* kind_ = nullptr;
    ExtensionBadge* status_ = nullptr;
    ExtensionMessage* message_ = nullptr;
    SpacedLabel* summary_ = nullptr;
    extensionDetail::ResearchSetupSection* research_ = nullptr;
    extensionDetail::ApprovalSection* approval_ = nullptr;
    extensionDetail::ConfigurationSection* configuration_ = nullptr;
    extensionDetail::CredentialsSection* credentials_ = nullptr;
    ExtensionGrantsSection* grants_ = nullptr;
    ExtensionToolMarksSection* toolMarks_ = nullptr;
    ExtensionActivitySection* activity_ = nullptr;
    OfficeQuietButton* remove_ = nullptr;
    QProgressBar* progress_ = nullptr;
    OfficeQuietButton* update_ = nullptr;
    OfficeQuietButton* configure_ = nullptr;
    OfficePrimaryButton* test_ = nullptr;
    QPointer<QDialog> editing_;
    QPointer<QDialog> removing_;
};

} // namespace lnh
