// The plug-in runs on the game's own thread: what one game frame costs it when the game pushes
// every registered channel once and then starts the frame.
#include <benchmark/benchmark.h>
#include <quobe/test/game_host.hpp>

#include <vector>

namespace {

using namespace quobe::test;

sdk::Value sample_value(sdk::ValueType type) {
  switch (type) {
    case sdk::value_type::boolean:
      return bool_value(true);
    case sdk::value_type::s32:
      return s32_value(3);
    case sdk::value_type::u32:
      return u32_value(7);
    case sdk::value_type::fvector:
      return fvector_value(1.0F, 2.0F, 3.0F);
    case sdk::value_type::fplacement:
      return fplacement_value(1, 2, 3, 0.1F, 0.2F, 0.3F);
    case sdk::value_type::dplacement:
      return dplacement_value(10000.5, 42.0, -20000.25, 0.1F, 0.2F, 0.3F);
    default:
      return f32_value(12.5F);
  }
}

void BM_FrameWithEveryChannel(benchmark::State& state) {
  GameHost host;
  if (!host.loaded() || host.init(game("eut2", 1, 18)) != sdk::result::ok) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  // The calls exactly as the game makes them, prepared once so that only the plug-in is timed.
  struct Call {
    const ChannelRegistration* channel;
    sdk::Value value;
  };
  std::vector<Call> calls;
  for (const ChannelRegistration& r : host.channels()) {
    calls.push_back({&r, sample_value(r.type)});
  }
  const EventRegistration* frame_start = nullptr;
  for (const EventRegistration& e : host.events()) {
    if (e.event == sdk::event::frame_start) {
      frame_start = &e;
    }
  }
  sdk::FrameStartInfo frame{0, 0, 0, 0, 0};

  for (auto _ : state) {
    frame.render_time += 16'667;
    frame.simulation_time += 16'667;
    frame.paused_simulation_time += 16'667;
    frame_start->callback(sdk::event::frame_start, &frame, frame_start->context);
    for (const Call& call : calls) {
      call.channel->callback(call.channel->name.c_str(), call.channel->index, &call.value, call.channel->context);
    }
    benchmark::ClobberMemory();
  }
  state.counters["channels"] = static_cast<double>(calls.size());
  state.counters["ns_per_channel"] = benchmark::Counter(static_cast<double>(calls.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithEveryChannel)->Unit(benchmark::kMicrosecond);

}  // namespace
