// Writes the office document that bench/host_cpu_probe.sh starts the application on: the
// benchmarks' synthetic office with as many finished tasks as asked, each cut down to the size of
// an average real one (about 1.6 kB: a title, a short prompt and answer, a few steps), and its
// managing director on an account of the Claude Code tool whose home and executable are given.
//
//     host_cpu_office FILE TASKS ACCOUNT_HOME TOOL
//
// The document is written as this build writes it, so the application reads it without a
// migration and without keeping a copy of the original, and finds nothing to write at its start.
// Prints the document's size.

#include "CoreApplication.h"
#include "SyntheticOffice.h"
#include "model/Json.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    lnh::bench::application();
    if (argc != 5) {
        std::fprintf(stderr, "usage: host_cpu_office FILE TASKS ACCOUNT_HOME TOOL\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    bool numeric = false;
    const int tasks = QString::fromLocal8Bit(argv[2]).toInt(&numeric);
    if (!numeric || tasks < 0) {
        std::fprintf(stderr, "host_cpu_office: the number of tasks must be a whole number of at least 0\n");
        return 2;
    }

    lnh::OfficeState document = lnh::bench::averageSizedDocument(tasks);
    const lnh::AccountProfile account{.id = u"claude-probe"_s, .provider = u"claude"_s, .name = u"Claude (probe)"_s,
                                      .home = QString::fromLocal8Bit(argv[3])};
    document.accounts = QList<lnh::AccountProfile>{account};
    document.executableOverrides.insert(account.id, QString::fromLocal8Bit(argv[4]));
    // As the application wrote it after its first start: the defaults of the first builds are
    // upgraded, which would otherwise be a migration that rewrites the whole document at the start.
    document.preferences->englishDefaultsMigrated = true;
    // The first desk of a new office is its managing director; the office chooses its model.
    document.desks.first().provider = account.id;
    document.desks.first().model.clear();

    const QByteArray bytes = lnh::encodeDocument(document);
    QFile out(file);
    // Private to its user, as the application keeps it: a file that others may read is written
    // again at the start to make it private.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(bytes) != bytes.size() || !out.flush()) {
        std::fprintf(stderr, "host_cpu_office: cannot write %s: %s\n", argv[1], qPrintable(out.errorString()));
        return 1;
    }
    std::printf("%lld bytes, %d tasks\n", static_cast<long long>(bytes.size()), tasks);
    return 0;
}
