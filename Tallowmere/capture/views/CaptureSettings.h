#pragma once

// The "Capture & dictation" section: the global capture hot key (on or off, its combination,
// whether the desktop accepted it, the keyboard test) and the way into quick capture, the
// microphone and dictation card, and how meeting transcripts are handled.

#include <QUuid>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;

namespace lnh {

class AppLifecycle;
class CaptureController;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
struct SectionMaking;

class CaptureSettings : public QWidget {
    Q_OBJECT
public:
    // The hot key's choice is kept in the app's preferences (`lifecycle`); its registration, its
    // test and the panel are the capture controller's. Either may be missing (none installed):
    // the capture card then shows the switched-off hot key and opens nothing.
    CaptureSettings(OfficeStore& store, AppLifecycle* lifecycle, CaptureController* capture, QUuid officeID,
                    QWidget* parent = nullptr);
    // With the store's own lifecycle and capture controllers.
    CaptureSettings(OfficeStore& store, QUuid officeID, QWidget* parent = nullptr);

private:
    void refresh();

    AppLifecycle* lifecycle_;
    CaptureController* capture_;
    QUuid officeID_;
    QCheckBox* enabled_;
    OfficeSelect* combination_;
    QHBoxLayout* status_;
    QLabel* statusSymbol_ = nullptr;
    QLabel* statusTitle_;
    QLabel* statusDetail_;
    OfficeQuietButton* retry_;
    OfficeQuietButton* test_;
    OfficeQuietButton* cancelTest_;
    QLabel* result_;
    QLabel* lastReceived_;
};

namespace capture {

// The settings' Capture & dictation section of the office whose settings are open.
QWidget* dictationSection(const SectionMaking& making);

} // namespace capture

} // namespace lnh
