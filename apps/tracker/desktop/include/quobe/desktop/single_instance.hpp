#pragma once
// One running tracker per user: the first copy holds a lock file and listens on a local socket,
// both in the user's runtime folder; a later launch hands its arguments and working folder to that
// copy and ends. The lock is what decides: the kernel drops it with the process that held it, so a
// copy that was killed leaves nothing that blocks the next start (its stale socket is replaced).
// Only the holder of the lock touches the socket file.
//
//   SingleInstance guard(SingleInstance::default_folder(), "app.quobe.tracker");
//   switch (guard.claim(replaced, {30s, 5s})) {
//     case Claim::held: SingleInstance::hand_over(folder, key, {args, cwd}); return 0;
//     case Claim::failed: fail(guard.error_text());
//     case Claim::ours: break;
//   }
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

namespace quobe::platform {
class LocalServer;
}

namespace quobe::desktop {

struct Handover {
  std::vector<std::string> arguments;  // the second launch's arguments, without the program
  std::string working_folder;
  // The process that sent it, as the socket's peer credentials say; no part of the message.
  qint64 sender = 0;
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

// How long a copy that an update started waits for the copy it replaces to let go of the lock: then
// it asks that copy to end (SIGTERM), and `before_ending` later ends it (SIGKILL).
struct Patience {
  std::chrono::milliseconds before_asking{std::chrono::seconds(30)};
  std::chrono::milliseconds before_ending{std::chrono::seconds(5)};
};

enum class Claim {
  ours,    // this is the running copy now
  held,    // another copy runs and holds the lock
  failed,  // the lock could not be taken for another reason: nobody can tell whether one runs
};

class SingleInstance : public QObject {
 public:
  // XDG_RUNTIME_DIR, else a private folder of this user under the temporary folder.
  static QString default_folder();

  SingleInstance(QString folder, QString key);
  ~SingleInstance() override;

  // Takes the lock when it is free. `replacing` names the process of the copy that this one
  // replaces (an update started it): while that process holds the lock, this waits for it to let
  // go instead of handing over to a copy that is ending, and never gives up: a copy that takes
  // longer than `patience` allows is ended, and the lock taken. Only that process is ever ended,
  // and only while the lock says that it holds it. A lock held by any other copy is held at once.
  Claim claim(std::optional<qint64> replacing = std::nullopt, Patience patience = {});

  // Why the last claim failed, for the player.
  QString error_text() const;

  // Serves later launches; each handover is given to `on_handover` on this thread. Needs the
  // application object. False when the socket cannot be served (later launches then end without
  // reaching this copy).
  bool listen(std::function<void(Handover)> on_handover);

  // This copy stops being the running one: its socket goes, then its lock, so that the copy an
  // update started can take over. Later launches find no running copy until then. Needs the
  // application object, as listen() does.
  void let_go();

  // A later launch: gives the handover to the running copy, trying for up to `patience` while that
  // copy is still starting. True when the running copy has taken it.
  static bool hand_over(const QString& folder, const QString& key, const Handover& handover,
                        std::chrono::milliseconds patience = std::chrono::seconds(3));

  QString socket_path() const;
  QString lock_path() const;

 private:
  QString folder_;
  QString key_;
  QLockFile lock_;
  std::unique_ptr<platform::LocalServer> server_;
};

}  // namespace quobe::desktop
