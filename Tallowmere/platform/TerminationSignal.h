#pragma once

#include <QObject>

class QSocketNotifier;

namespace lnh {

// Turns SIGTERM and SIGINT into a signal on the main thread, so that a termination request from
// outside goes through the same quit decision as the owner's quit command.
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
