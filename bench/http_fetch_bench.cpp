// Photo fetches from a loopback server, each on a connection of its own, set
// beside the curl command-line tool fetching the same addresses with one
// process per address; then the peak memory of one 100 MB fetch against its
// size, measured in a fresh process of this program.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FetchServer.h"
#include "http/HttpFetch.h"

extern char** environ;

namespace {

constexpr std::size_t kPhotoSize = std::size_t{200} * 1024;
constexpr int kPhotoCount = 200;
constexpr std::size_t kLargeSize = std::size_t{100} * 1024 * 1024;

FetchServer* server = nullptr;

std::vector<std::string> PhotoAddresses() {
  std::vector<std::string> addresses;
  for (int i = 1; i <= kPhotoCount; ++i) {
    addresses.push_back(
        server->Http("/bytes?size=" + std::to_string(kPhotoSize) + "&photo=" + std::to_string(i)));
  }
  return addresses;
}

void BM_HttpFetchPhoto(benchmark::State& state) {
  const auto addresses = PhotoAddresses();
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto body = http::HttpFetch(addresses[next++ % addresses.size()]);
    if (body.size() != kPhotoSize) state.SkipWithError("a photo came back short");
    bytes += body.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_HttpFetchPhoto)->Iterations(kPhotoCount)->Unit(benchmark::kMillisecond);

// The baseline: `curl -s -o /dev/null ADDRESS`, one process per photo.
void BM_CurlCommandLinePhoto(benchmark::State& state) {
  const auto addresses = PhotoAddresses();
  std::size_t next = 0;
  for (auto _ : state) {
    std::string address = addresses[next++ % addresses.size()];
    char curl[] = "curl";
    char silent[] = "-s";
    char output[] = "-o";
    char nowhere[] = "/dev/null";
    char* arguments[] = {curl, silent, output, nowhere, address.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, arguments, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the curl command failed");
    }
  }
}
BENCHMARK(BM_CurlCommandLinePhoto)->Iterations(kPhotoCount)->Unit(benchmark::kMillisecond);

// A "Vm…:" line of /proc/self/status in bytes.
long long StatusBytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name, 0) == 0) return std::stoll(line.substr(std::strlen(name))) * 1024;
  }
  return -1;
}

int MeasurePeakMemory() {
  FetchServer largeServer;
  if (!largeServer.Running()) return 1;
  // Warm the server's copy of the body, so that the measured fetch is the only one.
  http::HttpFetch(largeServer.Http("/bytes?size=" + std::to_string(kLargeSize)), {});
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets the peak resident size to the current one
  }
  const long long before = StatusBytes("VmRSS:");
  const auto body = http::HttpFetch(largeServer.Http("/bytes?size=" + std::to_string(kLargeSize)));
  const long long peak = StatusBytes("VmHWM:");
  std::printf(
      "peak memory of one %zu MB fetch: %.1f MB over the %.1f MB before it = %.2fx the body%s\n",
      kLargeSize >> 20, static_cast<double>(peak - before) / (1 << 20),
      static_cast<double>(before) / (1 << 20),
      static_cast<double>(peak - before) / static_cast<double>(kLargeSize),
      body.size() == kLargeSize ? "" : " (the body came back short)");
  return body.size() == kLargeSize ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0) return MeasurePeakMemory();

  benchmark::Initialize(&argc, argv);
  server = new FetchServer;
  if (!server->Running()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  delete server;

  // The memory goes in a process of its own, untouched by the runs above.
  char self[] = "/proc/self/exe";
  char mode[] = "--peak-memory";
  char* arguments[] = {self, mode, nullptr};
  pid_t child = 0;
  int status = 0;
  if (posix_spawn(&child, self, nullptr, nullptr, arguments, environ) != 0) return 1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
