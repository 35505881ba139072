#include "quobe/desktop/single_instance.hpp"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

namespace quobe::desktop {

namespace {

constexpr quint32 handover_version = 1;
constexpr int header_bytes = 4;

QStringList to_qt(const std::vector<std::string>& texts) {
  QStringList out;
  for (const auto& text : texts) out.push_back(QString::fromStdString(text));
  return out;
}

std::vector<std::string> from_qt(const QStringList& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) out.push_back(text.toStdString());
  return out;
}

quint32 read_length(const QByteArray& buffer) {
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.constData());
  return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// One later launch on the socket: its message is read as it arrives, handed on, acknowledged with
// one byte, and the connection closed. Anything else is dropped.
void serve(QLocalSocket* socket, const std::function<void(Handover)>& on_handover) {
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, on_handover] {
    buffer->append(socket->readAll());
    const Decoded decoded = decode_handover(*buffer);
    if (decoded.bad) {
      socket->abort();
      return;
    }
    if (!decoded.handover) return;
    socket->write("\x01", 1);
    socket->flush();
    socket->disconnectFromServer();
    on_handover(*decoded.handover);
  });
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

}  // namespace

QByteArray encode_handover(const Handover& handover) {
  QByteArray body;
  {
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << handover_version << to_qt(handover.arguments)
        << QString::fromStdString(handover.working_folder);
  }
  QByteArray message(header_bytes, '\0');
  const auto size = static_cast<quint32>(body.size());
  message[0] = static_cast<char>((size >> 24) & 0xFF);
  message[1] = static_cast<char>((size >> 16) & 0xFF);
  message[2] = static_cast<char>((size >> 8) & 0xFF);
  message[3] = static_cast<char>(size & 0xFF);
  return message + body;
}

Decoded decode_handover(const QByteArray& buffer) {
  if (buffer.size() < header_bytes) return {};
  const quint32 size = read_length(buffer);
  if (size > max_handover_bytes) return {.bad = true};
  if (buffer.size() < header_bytes + static_cast<qint64>(size)) return {};
  QDataStream in(buffer.mid(header_bytes, static_cast<qsizetype>(size)));
  in.setVersion(QDataStream::Qt_6_0);
  quint32 version = 0;
  QStringList arguments;
  QString folder;
  in >> version >> arguments >> folder;
  if (in.status() != QDataStream::Ok || version != handover_version || !in.atEnd()) return {.bad = true};
  return {.handover = Handover{from_qt(arguments), folder.toStdString()}};
}

QString SingleInstance::default_folder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
    return QString::fromLocal8Bit(runtime);
  }
  // Made private to the user by Qt, as the runtime folder would be.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::SingleInstance(QString folder, QString key)
    : folder_(std::move(folder)), key_(std::move(key)), lock_(lock_path()) {
  // Only a lock whose process is gone counts as stale, however old it is.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();  // removes the socket file
}

QString SingleInstance::socket_path() const { return folder_ + "/" + key_; }

QString SingleInstance::lock_path() const { return folder_ + "/" + key_ + ".lock"; }

Claim SingleInstance::claim(std::optional<qint64> replacing, std::chrono::milliseconds patience) {
  // The replaced copy lets go when its event loop has ended and its work has stopped.
  constexpr unsigned long poll_ms = 50;
  const QDeadlineTimer deadline(patience);
  for (;;) {
    if (lock_.tryLock(0)) return Claim::ours;
    if (lock_.error() != QLockFile::LockFailedError) return Claim::failed;
    if (!replacing || deadline.hasExpired()) return Claim::held;
    qint64 holder = 0;
    QString host;
    QString application;
    // Unreadable: the holder is letting go just now.
    if (lock_.getLockInfo(&holder, &host, &application) && holder != *replacing) return Claim::held;
    QThread::msleep(poll_ms);
  }
}

QString SingleInstance::error_text() const {
  const QString why = lock_.error() == QLockFile::PermissionError
                          ? QStringLiteral("permission denied")
                          : QStringLiteral("it can't be created");
  return QStringLiteral("can't tell whether Quobe already runs: its lock %1 can't be taken (%2). Make %3 "
                        "writable for your user and start Quobe again.")
      .arg(lock_path(), why, folder_);
}

bool SingleInstance::listen(std::function<void(Handover)> on_handover) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours, so a socket file left here belongs to a copy that has ended.
  QLocalServer::removeServer(socket_path());
  if (!server_->listen(socket_path())) return false;
  connect(server_, &QLocalServer::newConnection, this, [this, on_handover = std::move(on_handover)] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket, on_handover);
  });
  return true;
}

bool SingleInstance::hand_over(const QString& folder, const QString& key, const Handover& handover,
                               std::chrono::milliseconds patience) {
  const QString path = folder + "/" + key;
  const QByteArray message = encode_handover(handover);
  QDeadlineTimer deadline(patience);
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
      socket.write(message);
      // The running copy answers with one byte once it has the whole message.
      if (socket.waitForBytesWritten(1000) && socket.waitForReadyRead(2000)) return true;
      return false;
    }
    // The running copy may hold the lock and not listen yet.
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
}

}  // namespace quobe::desktop
