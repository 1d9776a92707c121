/*
 * Lets one process own the window and passes the files of later launches to it. A launch first
 * tries to send its paths over a local socket; if nobody answers, it tries for the lock file, and
 * with the lock it starts to listen. The running side collects each connection's bytes until a
 * message is whole, answers with one byte and then announces the files. The sender counts the
 * hand-over as done only when that byte arrives.
 */
#include "app/views/SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <memory>

namespace trellmoor {

namespace fs = std::filesystem;

namespace {

// A hand-over is a 32-bit length and a list of paths; nothing a launch sends comes near this.
constexpr quint32 largestMessage = 16u << 20;
constexpr char accepted = '1';

// The length counts the body alone. For the single path "/a" the body is 12 bytes (4 for the
// number of strings, 4 for the string's length, 4 for two UTF-16 characters), and the whole
// message is 16. An empty list still sends a body of 4 bytes.
QByteArray message(const std::vector<fs::path>& files) {
    QStringList paths;
    for (const auto& file : files)
        paths << QFile::decodeName(file.c_str());
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out << paths;
    }
    QByteArray whole;
    QDataStream head(&whole, QIODevice::WriteOnly);
    head << static_cast<quint32>(body.size());
    whole.append(body);
    return whole;
}

} // namespace

QString SingleInstance::defaultSocket() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/trellmoor.socket");
}

QString SingleInstance::defaultLock() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/Trellmoor/trellmoor.lock");
}

SingleInstance::SingleInstance(QString socketPath, QString lockPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), lockPath_(std::move(lockPath)) {
    // Limits access to the socket to the user who runs the process; it has to be set before
    // listening starts.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::~SingleInstance() {
    server_.close();
}

SingleInstance::Claim SingleInstance::claim(const std::vector<fs::path>& files, int patienceMs) {
    QDeadlineTimer deadline(patienceMs);
    // The lock file cannot be created in a folder that does not exist, as on a first start.
    QDir().mkpath(QFileInfo(lockPath_).absolutePath());
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // A lock whose process is gone is stale however young it is.
    lock_->setStaleLockTime(0);
    for (;;) {
        // Tried again on each turn, because the process that holds the lock may have begun to
        // listen since the last one. Only when this fails is the lock tried, without waiting.
        if (handOver(files))
            return Claim::handedOver;
        if (lock_->tryLock(0))
            break;
        // The folder cannot hold a lock, or the process holding it never answers: run without it rather
        // than not at all.
        if (lock_->error() != QLockFile::LockFailedError) {
            qWarning("Trellmoor: cannot make %s; running without it", qPrintable(lockPath_));
            break;
        }
        if (deadline.hasExpired()) {
            qWarning("Trellmoor: another process holds %s and does not answer; running without the lock",
                     qPrintable(lockPath_));
            break;
        }
        // Another launch holds the lock and is about to listen.
        QThread::msleep(50);
    }
    // Reached with the lock or after giving up on it. The window runs even if listening fails;
    // later launches then cannot reach it.
    listen();
    return Claim::running;
}

bool SingleInstance::handOver(const std::vector<fs::path>& files) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(message(files));
    if (!socket.waitForBytesWritten(3000))
        return false;
    // Handed over only once the running window said it took them.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(5000))
            return false;
    char answer = 0;
    // A connection that closes early or another byte counts as not handed over, and the caller
    // goes on trying.
    return socket.read(&answer, 1) == 1 && answer == accepted;
}

bool SingleInstance::listen() {
    if (server_.listen(socketPath_))
        return true;
    // Left by a process that is gone: nothing answered it, and this process holds the lock.
    if (server_.serverError() == QAbstractSocket::AddressInUseError) {
        // On Unix the socket is a file that outlives a crashed process and blocks the address
        // until it is removed.
        QLocalServer::removeServer(socketPath_);
        if (server_.listen(socketPath_))
            return true;
    }
    qWarning("Trellmoor: cannot listen on %s: %s", qPrintable(socketPath_),
             qPrintable(server_.errorString()));
    return false;
}

void SingleInstance::serve() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A message may arrive in pieces, so each connection keeps its own buffer, which lives as
        // long as the lambda that holds it.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4)
                return;
            quint32 length = 0;
            {
                QDataStream head(*buffer);
                head >> length;
            }
            if (length > largestMessage) {
                socket->abort();
                return;
            }
            // With a length of 12 this waits until 16 bytes are there. The sizes are compared in
            // 64 bits.
            if (static_cast<quint64>(buffer->size()) < 4u + length)
                return;
            QStringList paths;
            QDataStream body(buffer->mid(4, static_cast<qsizetype>(length)));
            body >> paths;
            // Emptied so that a later read on this connection does not deliver the same files
            // again.
            buffer->clear();
            if (body.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            std::vector<fs::path> files;
            for (const auto& path : paths)
                files.emplace_back(QFile::encodeName(path).toStdString());
            // The answer goes out before the files are announced, because the sender waits only a
            // limited time and the connected slots may be slow.
            socket->write(&accepted, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit filesArrived(files);
        });
    }
}

} // namespace trellmoor
