// The default game folder is made at every build: the whole folder should take seconds.
#include <benchmark/benchmark.h>

#include "tools/gamegen/folder.h"
#include "tools/gamegen/tracks.h"

namespace {

void BM_WholeFolderInMemory(benchmark::State& state) {
  for (auto _ : state) {
    qv::gamegen::GameFolder f = qv::gamegen::BuildGameFolder();
    size_t bytes = 0;
    for (const auto& file : f.files) bytes += file.bytes.size();
    benchmark::DoNotOptimize(bytes);
    // Decimal megabytes, 1e6 bytes each. Each pass overwrites the counter, so the last build's
    // total is the one reported.
    state.counters["MB"] = double(bytes) / 1e6;
  }
}
BENCHMARK(BM_WholeFolderInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LongestTrack(benchmark::State& state) {
  auto designs = qv::gamegen::DefaultTrackDesigns();
  // Points into designs, which must therefore stay alive and unchanged through the timed loop.
  // front() needs at least one design, and a tie in targetLength keeps the earlier one.
  const auto* longest = &designs.front();
  for (const auto& d : designs)
    if (d.targetLength > longest->targetLength) longest = &d;
  for (auto _ : state) {
    qv::gamegen::TrackData t = qv::gamegen::BuildTrack(*longest);
    benchmark::DoNotOptimize(t.mesh.faces.size());
  }
}
BENCHMARK(BM_LongestTrack)->Unit(benchmark::kMillisecond);

}  // namespace
