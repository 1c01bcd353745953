#pragma once

// The file side of installed skills: resolving paths that may not exist yet, and writing one
// verified file so that nobody else can read it and no reader sees it half written. Also the
// folders of the server packages that entries installed.

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace lnh::extensions {

// The absolute path with every symbolic link resolved, also where its last components do not
// exist yet (they are appended as they are). Nothing when that cannot be told: a dangling link or a
// loop on the way.
std::optional<QString> resolvedPath(const QString& path);

// Writes `bytes` to `file` inside `root`: folders between them are made 0700, the file is 0600 from
// its first moment and replaces what was there in one step. The error is a sentence.
std::expected<void, QString> writeSkillFile(const QString& root, const QString& file, const QByteArray& bytes);

// Removes a skill folder with everything in it; a failure is ignored.
void removeSkillFolder(const QString& folder);

// Servers/<id> of the Extensions folder `root`: the entry's own copy of its server package.
QString serverFolder(const QString& root, const QString& id);

// Removes the entry's Servers/<id> with everything in it, and nothing else: an id that is not a
// single name, or a Servers folder that a link takes elsewhere, removes nothing; a link in the
// entry's place is removed itself, never followed. A failure is ignored.
void removeServerFolder(const QString& root, const QString& id);

// A skill folder that nothing records yet: removed when this goes unless kept by then. Held in
// the frame of an installing coroutine, it also removes the folder when the coroutine ends early,
// for example because the centre that would have recorded it went away during the download.
class UnrecordedSkillFolder {
public:
    UnrecordedSkillFolder() = default;
    ~UnrecordedSkillFolder();
    UnrecordedSkillFolder(const UnrecordedSkillFolder&) = delete;
    UnrecordedSkillFolder& operator=(const UnrecordedSkillFolder&) = delete;

    // From now on `folder` goes with this.
    void hold(QString folder) { folder_ = std::move(folder); }
    // The folder is recorded: it stays.
    void keep() { folder_.reset(); }

private:
    std::optional<QString> folder_;
};

} // namespace lnh::extensions
