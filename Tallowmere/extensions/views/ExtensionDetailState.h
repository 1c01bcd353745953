#pragma once

// What the sections of one extension's detail share: the office and the entry's id, the detail's
// own message and long action, and the values derived from the store and the extension centre as
// they are now. The detail owns it; each section reads it on every refresh and never keeps a copy
// of the entry.

#include "extensions/ExtensionRecords.h"
#include "model/Desk.h"
#include "model/Office.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace lnh {

class ExtensionCenter;
class OfficeStore;

class ExtensionDetailState : public QObject {
    Q_OBJECT

public:
    // `center` is the store's extension centre; both outlive the state.
    ExtensionDetailState(OfficeStore& store, ExtensionCenter& center, Office office, QString id,
                         QObject* parent = nullptr);

    OfficeStore& store() const { return store_; }
    ExtensionCenter& center() const { return *center_; }
    const Office& office() const { return office_; }
    const QString& id() const { return id_; }

    // The entry as the centre holds it now; none once it was removed.
    std::optional<ManagedExtension> item() const;
    // The office's agents that may be granted extensions: not archived, not office liaisons, in
    // the stored order.
    QList<Desk> agents() const;
    // The centre works on the entry, or the detail runs one of its long actions.
    bool busy() const;

    // The last problem an action of this detail reported; wins over the centre's message.
    const std::optional<QString>& issue() const { return issue_; }
    void setIssue(std::optional<QString> issue);
    // The long action in progress: empty, "test", "update" or "signin".
    const QString& action() const { return action_; }
    void setAction(QString action);
    // The tool list is unfolded; starts unfolded with every new detail.
    bool toolsExpanded() const { return toolsExpanded_; }
    void setToolsExpanded(bool expanded);

Q_SIGNALS:
    // The detail's own state, the centre or the store changed: read again.
    void changed();

private:
    OfficeStore& store_;
    QPointer<ExtensionCenter> center_;
    Office office_;
    QString id_;
    std::optional<QString> issue_;
    QString action_;
    bool toolsExpanded_ = true;
};

} // namespace lnh
