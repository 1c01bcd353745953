#pragma once

#include "model/OfficeState.h"
#include "model/RunFailure.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace lnh {

// The one owner of the office document while the app runs, on the main thread. Every view and
// controller reads the office through it and changes it only through its operations, which live
// in the folders of the parts that own them.
class OfficeStore : public QObject {
    Q_OBJECT

public:
    // The observable properties; `changed` names the one that changed.
    enum class Property { state, saveIssue };
    Q_ENUM(Property)

    // Loads the state file (a missing file gives a fresh office), migrates it, settles work that
    // was interrupted, and writes it once. An unreadable file gives a fresh office and blocks every
    // write for the rest of the process.
    explicit OfficeStore(QString file, QObject* parent = nullptr);
    ~OfficeStore() override;

    // office.json in the app's data folder; creates nothing.
    static QString defaultFile();

    const QString& file() const { return file_; }
    const OfficeState& state() const { return state_; }
    // Replaces the whole document; always tells observers.
    void setState(OfficeState state);

    const Job* job(const QUuid& id) const { return state_.job(id); }
    const Desk* desk(const QUuid& id) const { return state_.desk(id); }

    const std::optional<QString>& saveIssue() const { return saveIssue_; }
    bool diskReadable() const { return diskReadable_; }
    // Jobs that coordinated other offices' work when the app last stopped.
    const QList<QUuid>& interruptedLiaisonRoots() const { return interruptedRoots_; }

    // Writes the document now; false (with saveIssue set) when it could not be written.
    bool persist();
    // Makes sure a write follows within 0.35 seconds; changes made before it are included.
    void queueSave();
    bool savePending() const { return saveTimer_.isActive(); }
    // Writes a pending debounced save at once (before sleep, on quit).
    void flushPendingSave();
    // Tries a failed write again; the runtime calls it on every tick while saveIssue is set. Does
    // nothing when nothing failed or the file could not be read at start.
    bool retryFailedSave();

    // Applies an edit to a copy of the document and saves it, or leaves everything as it was.
    Expected<void> mutatePortfolio(const std::function<Expected<void>(OfficeState&)>& edit);

Q_SIGNALS:
    void changed(lnh::OfficeStore::Property property);

private:
    void load();
    void setSaveIssue(std::optional<QString> issue);

    QString file_;
    OfficeState state_;
    std::optional<QString> saveIssue_;
    bool diskReadable_ = true;
    bool writeFailed_ = false;
    QList<QUuid> interruptedRoots_;
    QTimer saveTimer_;
};

} // namespace lnh
