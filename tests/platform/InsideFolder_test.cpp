// Whether a path lies inside a folder, under the hostile spellings and links that make a plain
// prefix comparison say the wrong thing.

#include "platform/InsideFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;
using platform::FolderItself;

constexpr FolderItself in = FolderItself::included;
constexpr FolderItself ex = FolderItself::excluded;

} // namespace

// One tree in a temporary folder ("@" in the cases): the folder a/b, with a sibling a/bc whose name
// begins with the folder's, a link a/to-b to the folder itself, and inside the folder links that
// lead out of it, nowhere and in a circle. The three answers are those of the plain rule, of the
// rule on real paths and of the one that ignores case and composition.
TEST(InsideFolder, TheRuleAndItsVariantsAnswerEachHostileCase)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString base = QFileInfo(temporary.path()).canonicalFilePath();
    for (const QString& folder : {u"a/b/inner"_s, u"a/bc"_s, u"elsewhere/deep"_s, u"caf\u00e9"_s})
        ASSERT_TRUE(QDir(base).mkpath(folder));
    const auto link = [&](const QString& target, const QString& at) {
        ASSERT_TRUE(QFile::link(base + target, base + at)) << qPrintable(at);
    };
    link(u"/a/b"_s, u"/a/to-b"_s);
    link(u"/elsewhere"_s, u"/a/b/out"_s);
    link(u"/elsewhere/deep"_s, u"/a/b/deep"_s);
    link(u"/nowhere"_s, u"/a/b/dangling"_s);
    link(u"/a/b/loop"_s, u"/a/b/loop"_s);

    struct Case {
        const char* name;
        QString path;
        QString folder;
        FolderItself itself;
        bool lexical;
        bool resolved;
        bool ignoringCase;
    };
    const QString nul(QChar(0));
    const QList<Case> cases{
        {"the folder itself, counted", u"@/a/b"_s, u"@/a/b"_s, in, true, true, true},
        {"the folder itself, not counted", u"@/a/b"_s, u"@/a/b"_s, ex, false, false, false},
        {"a folder inside", u"@/a/b/inner"_s, u"@/a/b"_s, ex, true, true, true},
        {"a file not made yet", u"@/a/b/new/file.txt"_s, u"@/a/b"_s, ex, true, true, true},
        {"'..' that leads out", u"@/a/b/../c"_s, u"@/a/b"_s, in, false, false, false},
        {"'..' to the folder above", u"@/a/b/.."_s, u"@/a/b"_s, in, false, false, false},
        {"'..' that stays inside", u"@/a/b/inner/../x"_s, u"@/a/b"_s, ex, true, true, true},
        {"'..' back to the folder itself", u"@/a/b/inner/.."_s, u"@/a/b"_s, ex, false, false, false},
        {"'.' names", u"@/a/./b/./x"_s, u"@/a/b/."_s, ex, true, true, true},
        {"'..' above '/'", u"/.."_s + u"@/a/b/x"_s, u"@/a/b"_s, ex, true, true, true},
        {"a sibling with the folder's name as prefix", u"@/a/bc"_s, u"@/a/b"_s, in, false, false, false},
        {"inside a sibling with the folder's name as prefix", u"@/a/bc/x"_s, u"@/a/b"_s, in, false, false, false},
        {"the folder above", u"@/a/b"_s, u"@/a/b/inner"_s, in, false, false, false},
        {"a separator after the path", u"@/a/b/"_s, u"@/a/b"_s, ex, false, false, false},
        {"a separator after the folder", u"@/a/b/x"_s, u"@/a/b/"_s, ex, true, true, true},
        {"repeated separators", u"@//a//b//x"_s, u"@/a//b"_s, ex, true, true, true},
        // A link is a name in the folder to the plain rule, and where it leads to the resolved one.
        {"a link inside that leads out", u"@/a/b/out/x"_s, u"@/a/b"_s, ex, true, false, true},
        {"'..' after a link that leads out", u"@/a/b/deep/../x"_s, u"@/a/b"_s, ex, true, false, true},
        {"a link that leads nowhere", u"@/a/b/dangling/x"_s, u"@/a/b"_s, ex, true, false, true},
        {"a link in a circle", u"@/a/b/loop"_s, u"@/a/b"_s, ex, true, false, true},
        {"a link to the folder as the folder", u"@/a/b/inner"_s, u"@/a/to-b"_s, ex, false, true, false},
        {"a link to the folder as the path", u"@/a/to-b"_s, u"@/a/b"_s, in, false, true, false},
        {"a link to the folder, not counted", u"@/a/to-b"_s, u"@/a/b"_s, ex, false, false, false},
        {"a folder that leads nowhere", u"@/a/b/dangling/x"_s, u"@/a/b/dangling"_s, in, true, false, true},
        {"'/' holds every absolute path", u"@/a/b"_s, u"/"_s, ex, true, true, true},
        {"'/' itself, counted", u"/"_s, u"/"_s, in, true, true, true},
        {"'/' itself, not counted", u"/"_s, u"/"_s, ex, false, false, false},
        {"'..' above '/' is '/'", u"/.."_s, u"//"_s, ex, false, false, false},
        {"a relative path", u"a/b/x"_s, u"a/b"_s, in, false, false, false},
        {"a relative path in '/'", u"a/b"_s, u"/"_s, in, false, false, false},
        {"a relative folder", u"@/a/b/x"_s, u"a/b"_s, in, false, false, false},
        {"an empty path", u""_s, u"@/a/b"_s, in, false, false, false},
        {"an empty folder", u"@/a/b"_s, u""_s, in, false, false, false},
        {"both empty", u""_s, u""_s, in, false, false, false},
        {"a NUL in the path", u"@/a/b/x"_s + nul + u"/../../../etc"_s, u"@/a/b"_s, in, false, false, false},
        {"a NUL in the folder", u"@/a/b/x"_s, u"@/a/b"_s + nul, in, false, false, false},
        // Linux compares names byte for byte: other letters or another composition name another
        // folder, which only the variant for every spelling takes as the same.
        {"other letter case", u"@/A/B/x"_s, u"@/a/b"_s, ex, false, false, true},
        {"composed folder, decomposed path", u"@/cafe\u0301/x"_s, u"@/caf\u00e9"_s, ex, false, false, true},
        {"decomposed folder, composed path", u"@/caf\u00e9/x"_s, u"@/cafe\u0301"_s, ex, false, false, true},
    };
    const auto at = [&](QString path) { return path.replace(u'@', base); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = at(c.path);
        const QString folder = at(c.folder);
        EXPECT_EQ(platform::liesInside(path, folder, c.itself), c.lexical);
        EXPECT_EQ(platform::liesInsideResolved(path, folder, c.itself), c.resolved);
        EXPECT_EQ(platform::liesInsideIgnoringCase(path, folder, c.itself), c.ignoringCase);
    }
}

} // namespace lnh
