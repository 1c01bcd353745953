#pragma once

#include "store/StateFile.h"
#include "support/Tasks.h"

#include <QFileInfo>
#include <QList>
#include <QString>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace lnh::test {

// Holds the next writes of the state file at their last step, the flush of the temporary file on
// the thread that writes, until the test lets each go on: to be written, or to fail as a full disk
// fails. Meanwhile the main thread changes the document and asks for more saves, as the app does
// while a save runs. Writes after the held ones go through. One at a time in the process; made
// after the store, so that it lets what it holds go before the store, which waits for its writes,
// goes.
class HeldWrites {
public:
    explicit HeldWrites(int held = 1)
    {
        Shared& s = shared();
        const std::lock_guard lock(s.lock);
        s.held = held;
        s.reached = 0;
        s.outcomes.clear();
        s.open = false;
        s.writes = 0;
        StateFile::syncToDisk = &flush;
    }
    ~HeldWrites()
    {
        Shared& s = shared();
        {
            const std::lock_guard lock(s.lock);
            s.open = true;
            s.changed.notify_all();
        }
        StateFile::syncToDisk = ::fsync;
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    // Waits, blocking the main thread, until `count` writes have come to be held.
    bool reached(int count = 1)
    {
        Shared& s = shared();
        std::unique_lock lock(s.lock);
        return s.changed.wait_for(lock, std::chrono::milliseconds(kGenerousWaitMs), [&] { return s.reached >= count; });
    }
    // Lets the earliest write still held go on, to be written or to fail.
    void letGo(bool written)
    {
        Shared& s = shared();
        const std::lock_guard lock(s.lock);
        s.outcomes.append(written);
        s.changed.notify_all();
    }
    // The writes of the document that came to their last step since this was made.
    int writes() const
    {
        Shared& s = shared();
        const std::lock_guard lock(s.lock);
        return s.writes;
    }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        int held = 0;
        int reached = 0;
        QList<bool> outcomes; // of the held writes, in turn
        bool open = false;    // every held write goes on, written
        int writes = 0;
    };
    static Shared& shared()
    {
        static Shared s;
        return s;
    }

    static int flush(int fd)
    {
        const QString path = QFileInfo(QStringLiteral("/proc/self/fd/") + QString::number(fd)).symLinkTarget();
        if (!path.contains(QStringLiteral(".lnh-tmp-")))
            return ::fsync(fd);
        Shared& s = shared();
        std::unique_lock lock(s.lock);
        ++s.writes;
        if (s.reached < s.held) {
            const int turn = s.reached++;
            s.changed.notify_all();
            s.changed.wait(lock, [&] { return s.open || s.outcomes.size() > turn; });
            if (!s.open && !s.outcomes[turn]) {
                errno = EIO;
                return -1;
            }
        }
        lock.unlock();
        return ::fsync(fd);
    }
};

} // namespace lnh::test
