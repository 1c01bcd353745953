#pragma once

// Whether the desktop asks applications for less motion. Desktops publish it through the settings
// portal as the GNOME interface key `enable-animations`; the answer is read once and then followed
// as the owner changes it. Where no portal answers (a bare X session, a test machine), motion stays
// on.

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace lnh {

class MotionPreference : public QObject {
    Q_OBJECT

public:
    // Reads the preference on `bus`; until the portal answers, motion is on.
    explicit MotionPreference(const QDBusConnection& bus, QObject* parent = nullptr);

    // The one the application's views read: the session bus's.
    static MotionPreference& shared();

    // True when the desktop has animations switched off.
    bool reduceMotion() const { return reduceMotion_; }
    // Sets the value as if the desktop had sent it, for previews and tests.
    void setReduceMotion(bool reduce);

Q_SIGNALS:
    void reduceMotionChanged(bool reduceMotion);

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& enableAnimations);

    QDBusConnection bus_;
    bool reduceMotion_ = false;
};

} // namespace lnh
