#pragma once

// What the cards of the Team & cloud section share while the section is open: the one action of
// its own that may run at a time, and the last problem of one of its actions. Lost when the
// section closes.

#include <QObject>
#include <QString>

#include <optional>

namespace lnh {

class CloudTeamSettingsState final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // On while one of the section's single-flight actions runs; a second one does not start.
    bool operation() const { return operation_; }
    void setOperation(bool on)
    {
        if (operation_ == on)
            return;
        operation_ = on;
        Q_EMIT operationChanged();
    }

    const std::optional<QString>& issue() const { return issue_; }
    void setIssue(std::optional<QString> issue)
    {
        if (issue_ == issue)
            return;
        issue_ = std::move(issue);
        Q_EMIT issueChanged();
    }

Q_SIGNALS:
    void operationChanged();
    void issueChanged();

private:
    bool operation_ = false;
    std::optional<QString> issue_;
};

} // namespace lnh
