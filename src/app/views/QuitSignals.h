#pragma once

// SIGTERM (logout, shutdown) and SIGINT (Ctrl-C in the terminal that started the window) end the window
// as Quit does: running analyses stop and their ffmpeg ends, scratch folders go, the workspace and any
// record waiting to be written are written. The handler only writes a byte to a pipe; the event loop
// reads it and quits, so nothing else runs inside the handler. A second signal ends the process at once.

#include <QObject>

class QSocketNotifier;

namespace trellmoor {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // One per process: installs the handlers, which stay until the object goes.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // The signal that asked to quit, 0 while none did.
    int received() const { return received_; }

signals:
    // Emitted once, in the event loop, after the first of the signals arrived; `quit` of the
    // application follows unless a slot connected here does it first.
    void quitRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

} // namespace trellmoor
