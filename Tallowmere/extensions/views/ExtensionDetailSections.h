#pragma once

// The agent access, tool marks and activity sections of an extension's detail. Each reads the
// detail's shared state on refresh() and changes the entry only through the extension centre.

#include "extensions/ExtensionRecords.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace lnh {

class DisclosureToggle;
class ExtensionDetailState;
class ExtensionMessage;
class KeyedWidgets;
class OfficeStore;
class SpacedLabel;
struct Desk;

// The name under which an agent's account is shown beside it: the owner's name for the
// subscription, else the label of the engine that serves it, else the account id as stored.
QString extensionAgentProvider(const OfficeStore& store, const Desk& desk);

// The audit entries of one extension of one office, newest first; entries of the same moment keep
// the order in which they were recorded.
QList<ExtensionEvent> extensionActivity(const QList<ExtensionEvent>& events, const QUuid& officeID,
                                        const QString& id);

// Which agents may use the extension: one switch per agent of the office. A new grant needs an
// extension that is switched on, approved and ready; a grant held can always be revoked.
class ExtensionGrantsSection : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionGrantsSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    ~ExtensionGrantsSection() override;
    void refresh();

    // The switch of an agent's row; none when the agent has no row.
    QCheckBox* grantSwitch(const QUuid& deskID) const;
    QLabel* noAgentsLabel() const { return noAgents_; }

private:
    void grant(Desk desk, bool enabled);

    ExtensionDetailState& state_;
    QLabel* noAgents_;
    QVBoxLayout* rows_;
    std::unique_ptr<KeyedWidgets> keyed_;
    QList<QWidget*> shown_;
};

// The tools the last check found, each with the owner's read-only mark. Shown by the detail only
// while the entry has tools.
class ExtensionToolMarksSection : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionToolMarksSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    ~ExtensionToolMarksSection() override;
    void refresh();

    DisclosureToggle* toggle() const { return toggle_; }
    QWidget* content() const { return content_; }
    ExtensionMessage* waitingMessage() const { return waiting_; }
    // The read-only switch of a tool's card; none when the tool has no card.
    QCheckBox* markSwitch(const QString& tool) const;

private:
    void mark(const QString& tool, bool trusted);

    ExtensionDetailState& state_;
    DisclosureToggle* toggle_;
    QWidget* content_;
    ExtensionMessage* waiting_;
    QVBoxLayout* cards_;
    std::unique_ptr<KeyedWidgets> keyed_;
    QList<QWidget*> shown_;
};

// What the extension centre recorded for this extension, the 30 newest entries listed; folded
// until the owner opens it.
class ExtensionActivitySection : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype shownEntries = 30;

    explicit ExtensionActivitySection(ExtensionDetailState& state, QWidget* parent = nullptr);
    ~ExtensionActivitySection() override;
    void refresh();

    DisclosureToggle* toggle() const { return toggle_; }
    QWidget* content() const { return content_; }
    QLabel* emptyLabel() const { return empty_; }
    // The listed entries, top to bottom.
    QList<QWidget*> entryRows() const;

private:
    ExtensionDetailState& state_;
    DisclosureToggle* toggle_;
    QWidget* content_;
    QLabel* empty_;
    QVBoxLayout* entries_;
    std::unique_ptr<KeyedWidgets> keyed_;
    QList<QWidget*> shown_;
};

} // namespace lnh
