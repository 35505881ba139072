// Two games at once share one block, and a game's process ends while its thread is still inside a
// callback: each game here is a process of its own with the real plug-in, and the test reads the
// block by its name, as the tracker does.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

// A game in a process of its own with the real plug-in, doing what it is told over a pipe.
class GameProcess {
 public:
  explicit GameProcess(const std::string& mapping_name) {
    int orders[2];
    int answers[2];
    if (::pipe(orders) != 0 || ::pipe(answers) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(orders[1]);
      ::close(answers[0]);
      serve(orders[0], answers[1], mapping_name);
    }
    ::close(orders[0]);
    ::close(answers[1]);
    to_ = orders[1];
    from_ = answers[0];
  }

  ~GameProcess() {
    if (running()) {
      ask('q');
      wait();
    }
    ::close(to_);
    ::close(from_);
  }

  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  bool running() const { return pid_ > 0; }
  sdk::Result init(const char* game_id) { return ask('i', game_id); }
  void shutdown() { ask('s'); }
  // The speed as the game pushes it through the plug-in's channel callback.
  bool set_speed(float speed) { return ask('c', "", speed) == 1; }
  // Killed, as a game that crashes.
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }
  // A thread of the game goes on pushing the speed while the process exits: whether that thread
  // started, and the process's wait status.
  std::pair<bool, int> exit_while_a_callback_runs() {
    const bool started = ask('x') == 0;
    return {started, wait()};
  }

 private:
  struct Order {
    char op;
    char game_id[7];
    float speed;
  };

  std::int32_t ask(char op, const char* game_id = "", float speed = 0.0F) {
    Order order{op, {}, speed};
    std::strncpy(order.game_id, game_id, sizeof(order.game_id) - 1);
    std::int32_t answer = -100;
    if (::write(to_, &order, sizeof(order)) != sizeof(order) || ::read(from_, &answer, sizeof(answer)) != sizeof(answer)) {
      return -100;
    }
    return answer;
  }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  [[noreturn]] static void serve(int in, int out, const std::string& mapping_name) {
    {
      GameHost host(plugin_path(), mapping_name);
      Order order{};
      while (::read(in, &order, sizeof(order)) == sizeof(order) && order.op != 'q') {
        std::int32_t answer = 0;
        switch (order.op) {
          case 'i':
            answer = host.init(game(order.game_id, 1, std::string_view(order.game_id) == "ats" ? 5 : 18));
            break;
          case 's':
            host.shutdown();
            break;
          case 'c':
            answer = host.set_channel("truck.speed", f32_value(order.speed)) ? 1 : 0;
            break;
          case 'x':
            exit_with_a_callback_running(host, out);
          default:
            break;
        }
        if (::write(out, &answer, sizeof(answer)) != sizeof(answer)) {
          break;
        }
      }
      std::int32_t answer = 0;
      (void)::write(out, &answer, sizeof(answer));
    }
    ::_exit(0);
  }

  // Leaves by exit(), which runs the plug-in's unload hook, while another thread is inside the
  // plug-in's store callback and stays there until the process is gone. A library loaded after the
  // plug-in keeps the exit waiting, after the plug-in's hook, until that thread has gone on.
  [[noreturn]] static void exit_with_a_callback_running(GameHost& host, int out) {
    static std::atomic<std::uint64_t> calls{0};
    void* probe = ::dlopen(QUOBE_EXIT_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    auto* watch = probe != nullptr ? reinterpret_cast<void (*)(const std::atomic<std::uint64_t>*)>(
                                         ::dlsym(probe, "quobe_watch_calls"))
                                   : nullptr;
    std::int32_t answer = watch != nullptr ? 0 : -1;
    if (watch != nullptr) {
      watch(&calls);
      const ChannelRegistration* speed = host.channel("truck.speed");
      std::thread([speed] {
        const sdk::Value value = f32_value(27.5F);
        for (;;) {
          speed->callback(speed->name.c_str(), speed->index, &value, speed->context);
          calls.fetch_add(1);
        }
      }).detach();
      while (calls.load() == 0) {
      }
    }
    (void)::write(out, &answer, sizeof(answer));
    std::exit(0);
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

class SharedBlock : public ::testing::Test {
 protected:
  ~SharedBlock() override { ::shm_unlink(name.c_str()); }

  bool named() const { return Reader(name).opened(); }

  const std::string name = "/quobe-test-" + std::to_string(::getpid()) + "-shared";
};

// Two games share the block; the one that initialised last has its header in it.
struct TwoGamesCase {
  const char* name;
  bool newer_leaves_first;
  // Whether the block still shows a live game once the first one has gone.
  bool live_after_first;
};

void PrintTo(const TwoGamesCase& c, std::ostream* out) { *out << c.name; }

class TwoGames : public SharedBlock, public ::testing::WithParamInterface<TwoGamesCase> {};

TEST_P(TwoGames, TheNameStaysUntilTheLastGameHasGone) {
  const TwoGamesCase& c = GetParam();
  GameProcess older(name);
  GameProcess newer(name);
  ASSERT_EQ(older.init("eut2"), sdk::result::ok);
  ASSERT_EQ(newer.init("ats"), sdk::result::ok);
  GameProcess& first = c.newer_leaves_first ? newer : older;
  GameProcess& second = c.newer_leaves_first ? older : newer;
  const Reader before(name);
  ASSERT_TRUE(before.opened());
  // The later game took the block over, as it does on the other platform.
  EXPECT_EQ(before.block().scs_values.game, tel::game_ats);

  first.shutdown();
  {
    const Reader reader(name);
    ASSERT_TRUE(reader.opened()) << "the name went while a game still writes the block";
    EXPECT_EQ(reader.block().sdkActive, c.live_after_first ? 1 : 0);
    EXPECT_EQ(reader.block().scs_values.game, c.live_after_first ? tel::game_ats : tel::game_unknown);
    ASSERT_TRUE(second.set_speed(23.5F));
    EXPECT_EQ(reader.block().truck_f.speed, 23.5F);
  }

  second.shutdown();
  EXPECT_FALSE(named());
  EXPECT_EQ(before.block().sdkActive, 0);
  EXPECT_EQ(before.block().scs_values.telemetry_plugin_revision, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Order, TwoGames,
    ::testing::Values(
        // A game leaves a block that another game took over since as that game's.
        TwoGamesCase{"older_leaves_first", false, true},
        // The block names the game that leaves: it says so, as on the other platform.
        TwoGamesCase{"newer_leaves_first", true, false}),
    [](const ::testing::TestParamInfo<TwoGamesCase>& order) { return std::string(order.param.name); });

TEST_F(SharedBlock, ALateShutdownLeavesANewerBlockAlone) {
  GameProcess old_game(name);
  ASSERT_EQ(old_game.init("eut2"), sdk::result::ok);
  // The name is gone (a cleanup, or a plug-in of old), and the next game makes a new block.
  ASSERT_EQ(::shm_unlink(name.c_str()), 0);
  GameProcess new_game(name);
  ASSERT_EQ(new_game.init("ats"), sdk::result::ok);

  old_game.shutdown();
  const Reader reader(name);
  ASSERT_TRUE(reader.opened());
  EXPECT_EQ(reader.block().sdkActive, 1);
  EXPECT_EQ(reader.block().scs_values.game, tel::game_ats);

  new_game.shutdown();
  EXPECT_FALSE(named());
}

TEST_F(SharedBlock, AGameThatDiedHoldsNothing) {
  GameProcess crashed(name);
  ASSERT_EQ(crashed.init("eut2"), sdk::result::ok);
  ASSERT_TRUE(crashed.set_speed(30.0F));
  crashed.kill();
  ASSERT_TRUE(named());  // nobody was left to remove it

  GameProcess next(name);
  ASSERT_EQ(next.init("ats"), sdk::result::ok);
  {
    const Reader reader(name);
    ASSERT_TRUE(reader.opened());
    EXPECT_EQ(reader.block().truck_f.speed, 0.0F);  // taken over and zeroed
    EXPECT_EQ(reader.block().sdkActive, 1);
  }
  next.shutdown();
  EXPECT_FALSE(named());
}

TEST_F(SharedBlock, AnExitWhileACallbackRunsUnmapsNothingAndMarksTheBlockInactive) {
  GameProcess game(name);
  ASSERT_EQ(game.init("eut2"), sdk::result::ok);
  const Reader reader(name);
  ASSERT_TRUE(reader.opened());

  const auto [started, status] = game.exit_while_a_callback_runs();
  ASSERT_TRUE(started);
  ASSERT_TRUE(WIFEXITED(status)) << "the game died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(reader.block().sdkActive, 0);
  EXPECT_EQ(reader.block().truck_f.speed, 27.5F);
  EXPECT_FALSE(named());
}

}  // namespace
}  // namespace quobe::plugin::tests
