// The check that keeps only whole photos, per photo, beside the SHA-256 that
// every saved photo already costs, on real JPEGs of a photo's proportions:
// 150 KB of about 1.1 megapixels and 5 MB of 12 megapixels. CPU time per
// photo is what counts (the target: at most 3 ms for 150 KB); the counters
// give each JPEG's size and the ratio to SHA-256 is read from one run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <string>

#include "app/photo/PhotoVerdict.h"
#include "platform/Sha256.h"
#include "tests/support/TestJpeg.h"

namespace {

std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Made once per size; the grain sets the bytes per pixel near a camera's.
const std::string& Photo(int size) {
  static const std::string small = TestJpeg(1216, 912, 1, 85, 14);
  static const std::string large = TestJpeg(4000, 3000, 2, 95, 20);
  return size == 0 ? small : large;
}

void WholePhotoCheck(benchmark::State& state) {
  const std::string& photo = Photo(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const BodyContent content = JudgeBody(Bytes(photo));
    if (content != BodyContent::Photo) state.SkipWithError("the photo was not judged whole");
    benchmark::DoNotOptimize(content);
  }
  state.counters["photo_kb"] = static_cast<double>(photo.size()) / 1024;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * photo.size()));
}

void Sha256OfPhoto(benchmark::State& state) {
  const std::string& photo = Photo(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::Sha256 digest;
    digest.Add(Bytes(photo));
    benchmark::DoNotOptimize(digest.Hex());
  }
  state.counters["photo_kb"] = static_cast<double>(photo.size()) / 1024;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * photo.size()));
}

// Argument 0: the 150 KB photo; 1: the 5 MB one.
BENCHMARK(WholePhotoCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha256OfPhoto)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
