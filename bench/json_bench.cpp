// Writing and reading a large upload queue in each JSON form: 1000 jobs with 2500 route points
// each (about 100 MB pretty), the size the queue can reach after a long time offline.

#include <array>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quobe/json/json.hpp"

namespace json = quobe::json;

namespace {

struct Event {
  std::uint64_t at_ms = 0;
  std::string offence;
  std::int64_t amount = 0;
};

struct Job {
  std::string source_city = "Berlin";
  std::string destination_city = "Praha";
  double cargo_mass_kg = 20000.5;
  std::int64_t income = 12345;
  std::vector<Event> events;
  std::vector<std::array<double, 2>> route;
};

struct Upload {
  std::string client_job_id = "0b7c6a52-5f7e-4b6e-9d0f-2a4a3f3e7c11";
  std::string started_at = "2026-03-01T08:05:09.250Z";
  bool multiplayer = false;
  Job job;
};

void write_json(json::Writer& w, const Event& e) {
  auto o = w.object();
  o.field("at_ms", e.at_ms);
  o.field("type", "fine");
  o.field("offence", e.offence);
  o.field("amount", e.amount);
}
bool read_json(json::Reader& r, Event& e) {
  std::string type;
  return json::read_object(r, "struct TimedEvent", json::required("at_ms", e.at_ms),
                           json::required("type", type), json::required("offence", e.offence),
                           json::required("amount", e.amount));
}

void write_json(json::Writer& w, const Job& j) {
  auto o = w.object();
  o.field("source_city", j.source_city);
  o.field("destination_city", j.destination_city);
  o.field("cargo_mass_kg", j.cargo_mass_kg);
  o.field("income", j.income);
  o.field("events", j.events);
  o.field("route", j.route);
}
bool read_json(json::Reader& r, Job& j) {
  return json::read_object(
      r, "struct FinishedJob", json::required("source_city", j.source_city),
      json::required("destination_city", j.destination_city),
      json::required("cargo_mass_kg", j.cargo_mass_kg), json::required("income", j.income),
      json::defaulted("events", j.events), json::defaulted("route", j.route));
}

void write_json(json::Writer& w, const Upload& u) {
  auto o = w.object();
  o.field("client_job_id", u.client_job_id);
  o.field("started_at", u.started_at);
  o.field("multiplayer", u.multiplayer);
  o.field("job", u.job);
}
bool read_json(json::Reader& r, Upload& u) {
  return json::read_object(r, "struct JobUpload", json::required("client_job_id", u.client_job_id),
                           json::required("started_at", u.started_at),
                           json::required("multiplayer", u.multiplayer),
                           json::required("job", u.job));
}

const std::vector<Upload>& queue() {
  static const std::vector<Upload> jobs = [] {
    std::vector<Upload> out(1000);
    for (std::size_t i = 0; i < out.size(); ++i) {
      Job& job = out[i].job;
      for (int e = 0; e < 5; ++e) job.events.push_back({static_cast<std::uint64_t>(e) * 60000, "Speeding", -300});
      job.route.reserve(2500);
      for (int p = 0; p < 2500; ++p) {
        job.route.push_back({-31250.123456 + p * 997.25 + static_cast<double>(i), 18000.5 - p * 13.375});
      }
    }
    return out;
  }();
  return jobs;
}

void BM_Write(benchmark::State& state, json::Form form) {
  const auto& jobs = queue();
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::append(out, jobs, form);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["MB"] = static_cast<double>(out.size()) / 1e6;
}

void BM_Read(benchmark::State& state, json::Form form) {
  const std::string text = json::serialize(queue(), form);
  for (auto _ : state) {
    auto jobs = json::parse<std::vector<Upload>>(text);
    if (!jobs || jobs->size() != 1000) state.SkipWithError("the queue did not read back");
    benchmark::DoNotOptimize(jobs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_Write, pretty, json::Form::pretty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, compact, json::Form::compact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, sorted, json::Form::sorted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, pretty, json::Form::pretty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, compact, json::Form::compact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, sorted, json::Form::sorted)->Unit(benchmark::kMillisecond);

}  // namespace
