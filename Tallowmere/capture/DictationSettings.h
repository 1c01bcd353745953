#pragma once

// The two dictation choices kept in the application's settings: the dictation language, which
// the capture panel and the settings card share, and the chosen microphone; and where the
// recorded samples of the transcription test are.

#include <QString>

#include <optional>

namespace lnh::dictation {

// "en-US" until the owner chooses.
QString language();
void setLanguage(const QString& locale);

std::optional<QString> selectedInput();
// None removes the stored choice.
void setSelectedInput(const std::optional<QString>& id);

// The recorded sample for `locale` among the application's resources:
// Diagnostics/Dictation-<locale>.aiff beside the program in the build tree, or under
// share/lanternhall when installed.
QString samplePath(const QString& locale);

} // namespace lnh::dictation
