#pragma once

#include <QLatin1StringView>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lnh::test {

// What the code under test logs, from any thread, while a capture lives: the messages of the
// logging categories whose names start with `category` ("lanternhall.store", or "lanternhall." for
// all of ours), or of every category without one. One capture at a time.
class LogCapture {
public:
    explicit LogCapture(std::optional<QString> category = std::nullopt) : category_(std::move(category))
    {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages of one kind, oldest first.
    QStringList of(QtMsgType type) const
    {
        QMutexLocker lock(&mutex_);
        QStringList lines;
        for (const auto& [kind, text] : lines_) {
            if (kind == type)
                lines.append(text);
        }
        return lines;
    }
    // The same as standard strings, for matchers.
    std::vector<std::string> strings(QtMsgType type) const
    {
        std::vector<std::string> lines;
        for (const QString& line : of(type))
            lines.push_back(line.toStdString());
        return lines;
    }
    // Every message, of every kind.
    QStringList all() const
    {
        QMutexLocker lock(&mutex_);
        QStringList lines;
        for (const auto& line : lines_)
            lines.append(line.second);
        return lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        LogCapture* capture = current_;
        if (!capture)
            return;
        if (capture->category_ && !QLatin1StringView(context.category).startsWith(*capture->category_))
            return;
        QMutexLocker lock(&capture->mutex_);
        capture->lines_.append({type, text});
    }

    static inline LogCapture* current_ = nullptr;
    std::optional<QString> category_;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QList<std::pair<QtMsgType, QString>> lines_;
};

} // namespace lnh::test
