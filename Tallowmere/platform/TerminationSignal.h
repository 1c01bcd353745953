#pragma once

#include <QObject>

class QSocketNotifier;

namespace lnh {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread. They come from a service
// manager, a terminal or `timeout`, with nobody there to answer a question, so the application
// treats them as an already confirmed quit.
class TerminationSignal : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

Q_SIGNALS:
    void requested();

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace lnh
