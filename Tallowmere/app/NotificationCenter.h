#pragma once

// The application's default notification centre: named requests that one part of the app posts
// and another answers, without either knowing the other.

#include <QObject>
#include <QString>

namespace lnh {

// Asks the office window to show its settings page.
inline const QString openSettingsNotification = QStringLiteral("quillonOpenSettings");

class NotificationCenter : public QObject {
    Q_OBJECT

public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name) { Q_EMIT posted(name); }

Q_SIGNALS:
    void posted(const QString& name);
};

} // namespace lnh
