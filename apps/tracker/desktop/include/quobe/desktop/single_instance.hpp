#pragma once
// One running tracker per user: the first copy holds a lock file and listens on a local socket,
// both in the user's runtime folder; a later launch hands its arguments and working folder to that
// copy and ends. The lock is what decides: the kernel drops it with the process that held it, so a
// copy that was killed leaves nothing that blocks the next start (its stale socket is replaced).
//
//   SingleInstance guard(SingleInstance::default_folder(), "app.quobe.tracker");
//   if (!guard.claim()) { SingleInstance::hand_over(folder, key, {args, cwd}); return 0; }
//   ... QApplication ...
//   guard.listen([](Handover h) { on_second_instance(app, h.arguments); });

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace quobe::desktop {

struct Handover {
  std::vector<std::string> arguments;  // the second launch's arguments, without the program
  std::string working_folder;
  friend bool operator==(const Handover&, const Handover&) = default;
};

// The message on the socket: a 4-byte big-endian length, then the Handover as a QDataStream.
QByteArray encode_handover(const Handover& handover);
// Reads one whole message from the front of `buffer`: the Handover and the bytes it took, or
// nothing while the message is incomplete. A length beyond max_handover_bytes or a body that does
// not read back gives an empty optional with `bad` set.
struct Decoded {
  std::optional<Handover> handover;
  bool bad = false;
};
Decoded decode_handover(const QByteArray& buffer);
inline constexpr qint64 max_handover_bytes = 1 << 20;

class SingleInstance : public QObject {
 public:
  // XDG_RUNTIME_DIR, else a private folder of this user under the temporary folder.
  static QString default_folder();

  SingleInstance(QString folder, QString key);
  ~SingleInstance() override;

  // Takes the lock without waiting. True: this is the running copy (also when the lock cannot be
  // made at all, so that a broken runtime folder never stops the tracker from starting).
  bool claim();

  // Serves later launches; each handover is given to `on_handover` on this thread. Needs the
  // application object. False when the socket cannot be served (later launches then end without
  // reaching this copy).
  bool listen(std::function<void(Handover)> on_handover);

  // A later launch: gives the handover to the running copy, trying for up to `patience` while that
  // copy is still starting. True when the running copy has taken it.
  static bool hand_over(const QString& folder, const QString& key, const Handover& handover,
                        std::chrono::milliseconds patience = std::chrono::seconds(3));

  QString socket_path() const;

 private:
  QString folder_;
  QString key_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace quobe::desktop
