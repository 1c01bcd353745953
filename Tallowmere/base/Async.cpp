#include "base/Async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace lnh {

bool postToMainThread(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void resumeOnMainThread(std::coroutine_handle<> handle)
{
    postToMainThread([handle] { handle.resume(); });
}

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace lnh
