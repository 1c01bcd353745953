#pragma once

// The microphone block that the capture panel and the dictation settings card both show, and the
// level meter of a running dictation or microphone test. Neither keeps state of its own: both
// show their controller and follow its changes.

#include "capture/VoiceTypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace lnh {

class OfficeQuietButton;
class OfficeSelect;
class SpacedLabel;
class VoiceCapture;

// The word shown for a permission.
QString permissionWord(VoicePermissionStatus status);

class VoiceInputControls : public QWidget {
    Q_OBJECT

public:
    // `language` is the dictation language that Refresh passes on.
    VoiceInputControls(VoiceCapture& voice, const QString& language, QWidget* parent = nullptr);

    void setLanguage(const QString& language) { language_ = language; }
    const QString& language() const { return language_; }

private:
    void update();

    QPointer<VoiceCapture> voice_;
    QString language_;
    OfficeSelect* picker_;
    OfficeQuietButton* refresh_;
    QWidget* noMicrophone_;
    QLabel* microphonePermission_;
    QLabel* speechPermission_;
    SpacedLabel* availability_;
};

class VoiceLevelView : public QWidget {
    Q_OBJECT

public:
    explicit VoiceLevelView(VoiceCapture& voice, QWidget* parent = nullptr);

    // What the bar shows, 0 to 1.
    double level() const { return level_; }

private:
    void update();

    QPointer<VoiceCapture> voice_;
    QLabel* caption_;
    QLabel* arrival_;
    QWidget* bar_;
    double level_ = 0;
};

} // namespace lnh
