#include "quobe/desktop/single_instance.hpp"

#include <cstdio>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QIODevice>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include "quobe/platform/local_server.hpp"
#include "quobe/platform/programs.hpp"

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

// The socket of one later launch and what it has sent so far.
struct Connection {
  platform::LocalSocket socket;
  QByteArray buffer;
};

// One later launch on the socket: its message is read as it arrives, handed on, acknowledged with
// one byte, and the connection closed. Anything else is dropped. The connection lives as long as
// the notifier that watches it.
void serve(platform::LocalSocket socket, QObject* owner, const std::function<void(Handover)>& on_handover) {
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(socket.fd()), QSocketNotifier::Read, owner);
  auto connection = std::make_shared<Connection>(Connection{std::move(socket), {}});
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, connection, on_handover] {
    auto done = [notifier] {
      notifier->setEnabled(false);
      notifier->deleteLater();  // and with it the connection, which closes the socket
    };
    auto got = connection->socket.read_available(header_bytes + max_handover_bytes);
    if (!got) return done();
    connection->buffer.append(got->data(), static_cast<qsizetype>(got->size()));
    const Decoded decoded = decode_handover(connection->buffer);
    if (decoded.bad) return done();
    if (!decoded.handover) return;
    (void)connection->socket.write_all("\x01", std::chrono::milliseconds(100));
    Handover handover = std::move(*decoded.handover);
    handover.sender = connection->socket.peer_process();
    done();
    on_handover(std::move(handover));
  });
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
  // The notifiers go before the sockets they watch; the server then removes the socket file.
  qDeleteAll(findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly));
}

QString SingleInstance::socket_path() const { return folder_ + "/" + key_; }

QString SingleInstance::lock_path() const { return folder_ + "/" + key_ + ".lock"; }

Claim SingleInstance::claim(std::optional<qint64> replacing, Patience patience) {
  // The replaced copy lets go when its event loop has ended and its work has stopped.
  constexpr unsigned long poll_ms = 50;
  QDeadlineTimer deadline(patience.before_asking);
  // Taken before the lock is next seen held under its id: a process that got that id after the
  // replaced copy ended could not hold the lock, so what this handle ends is that copy.
  std::optional<platform::Process> replaced;
  bool asked = false;
  bool ended = false;
  for (;;) {
    if (lock_.tryLock(0)) return Claim::ours;
    if (lock_.error() != QLockFile::LockFailedError) return Claim::failed;
    if (!replacing) return Claim::held;
    qint64 holder = 0;
    QString host;
    QString application;
    // Unreadable: the holder is letting go just now.
    const bool known = lock_.getLockInfo(&holder, &host, &application);
    if (known && holder != *replacing) return Claim::held;
    if (known && replaced && !ended && deadline.hasExpired()) {
      if (!asked) {
        std::fprintf(stderr, "quobe: the copy this one replaces (process %lld) didn't end within %lld ms; "
                             "asking it to end\n",
                     static_cast<long long>(*replacing), static_cast<long long>(patience.before_asking.count()));
        asked = true;
        replaced->terminate();
        deadline = QDeadlineTimer(patience.before_ending);
      } else {
        std::fprintf(stderr, "quobe: the copy this one replaces (process %lld) is still there; ending it\n",
                     static_cast<long long>(*replacing));
        ended = true;
        replaced->kill();
      }
    }
    if (known && !replaced) {
      if (auto opened = platform::Process::open(*replacing)) replaced.emplace(std::move(*opened));
    }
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
  // The lock is ours, so a socket file left here belongs to a copy that has ended.
  auto server = platform::LocalServer::listen(socket_path().toStdString());
  if (!server) return false;
  server_ = std::make_unique<platform::LocalServer>(std::move(*server));
  auto* waiting = new QSocketNotifier(static_cast<qintptr>(server_->fd()), QSocketNotifier::Read, this);
  connect(waiting, &QSocketNotifier::activated, this, [this, on_handover = std::move(on_handover)] {
    while (auto socket = server_->accept()) serve(std::move(*socket), this, on_handover);
  });
  return true;
}

void SingleInstance::let_go() {
  // Only the holder of the lock touches the socket file: it goes first.
  qDeleteAll(findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly));
  server_.reset();
  lock_.unlock();
}

bool SingleInstance::hand_over(const QString& folder, const QString& key, const Handover& handover,
                               std::chrono::milliseconds patience) {
  const std::string path = (folder + "/" + key).toStdString();
  const QByteArray message = encode_handover(handover);
  QDeadlineTimer deadline(patience);
  for (;;) {
    auto socket = platform::connect_local_socket(
        path, std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)));
    if (socket) {
      // The running copy answers with one byte once it has the whole message.
      return socket->write_all(std::string_view(message.constData(), static_cast<std::size_t>(message.size())),
                               std::chrono::seconds(1)) &&
             socket->read_exact(1, std::chrono::seconds(2));
    }
    // The running copy may hold the lock and not listen yet.
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
}

}  // namespace quobe::desktop
