#include "capture/DictationSettings.h"

#include "platform/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace lnh::dictation {

namespace {

const QString languageKey = u"capture.dictationLanguage"_s;
const QString inputKey = u"LNH.SelectedVoiceInput"_s;

} // namespace

QString language()
{
    return QSettings().value(languageKey, u"en-US"_s).toString();
}

void setLanguage(const QString& locale)
{
    QSettings().setValue(languageKey, locale);
}

std::optional<QString> selectedInput()
{
    const QVariant value = QSettings().value(inputKey);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void setSelectedInput(const std::optional<QString>& id)
{
    QSettings settings;
    if (id)
        settings.setValue(inputKey, *id);
    else
        settings.remove(inputKey);
}

QString samplePath(const QString& locale)
{
    const QDir programFolder = QFileInfo(platform::runningExecutablePath()).absoluteDir();
    const QString installed = programFolder.absoluteFilePath(u"../share/lanternhall"_s);
    const QString resources = QFileInfo(installed).isDir() ? QDir::cleanPath(installed) : programFolder.absolutePath();
    return resources + u"/Diagnostics/Dictation-"_s + locale + u".aiff"_s;
}

} // namespace lnh::dictation
