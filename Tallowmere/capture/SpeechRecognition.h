#pragma once

// Speech recognition on this computer: the system's pocketsphinx decoder with its US English
// model, run on a thread of its own for each session. Its headers stay in the source file.

#include "capture/VoiceTypes.h"

namespace lnh::speech {

// Whether a model for the language is installed here ("en-US" and its variants only).
bool available(const QString& locale);

// A running recognition of live audio, or of the audio file at `file`. Events arrive on the
// session's thread: partial transcriptions as the audio goes on, then one final event (or one
// carrying an error).
std::expected<std::shared_ptr<VoiceRecognitionSession>, VoiceCaptureFailure> recognize(
    const QString& locale, const std::optional<QString>& file, VoiceCaptureServices::RecognitionHandler handler);

// The failure text of a language without a model here.
QString unavailableText();

} // namespace lnh::speech
