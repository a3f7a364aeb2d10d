// The album job's fetch path, alone: fetches every address of a list, one
// after another, with HttpFetch and a body sink that writes each photo into
// a temporary file on the fetch's worker and fsyncs it there, then renames
// the whole photo to N.jpg on the calling thread, as the job does. Run by
// transport_bench.py beside wget and curl; exits 1 when a photo failed.
// --no-fsync leaves the fsync out, to tell its cost from the transport's.
//
//     album_fetch_path [--no-fsync] ADDRESS_LIST FOLDER [CA_FILE]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "http/HttpFetch.h"

namespace {

// Streams a body into its own temporary file beside the photo's name.
class PhotoFileSink : public http::BodySink {
public:
  PhotoFileSink(const std::string& photoFile, bool sync)
      : temporary_(photoFile + ".XXXXXX"), sync_(sync) {
    fd_ = mkstemp(temporary_.data());
  }
  ~PhotoFileSink() override {
    if (fd_ >= 0) close(fd_);
    if (!renamed_) unlink(temporary_.c_str());
  }
  PhotoFileSink(const PhotoFileSink&) = delete;
  PhotoFileSink& operator=(const PhotoFileSink&) = delete;

  bool Restart() override {
    return fd_ >= 0 && ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0;
  }
  bool Append(std::span<const unsigned char> piece) override {
    while (!piece.empty()) {
      const ssize_t written = write(fd_, piece.data(), piece.size());
      if (written <= 0) return false;
      piece = piece.subspan(static_cast<std::size_t>(written));
    }
    return true;
  }
  bool Finish() override {
    const bool synced = !sync_ || fsync(fd_) == 0;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
  }
  // On the caller's thread, once the fetch said the photo is whole.
  bool MoveTo(const std::string& photoFile) {
    renamed_ = std::rename(temporary_.c_str(), photoFile.c_str()) == 0;
    return renamed_;
  }

private:
  std::string temporary_;
  const bool sync_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const bool sync = !(argc > 1 && std::string_view(argv[1]) == "--no-fsync");
  if (!sync) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: album_fetch_path [--no-fsync] ADDRESS_LIST FOLDER [CA_FILE]\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  const std::string folder = argv[2];
  int number = 0;
  int failed = 0;
  for (std::string address; std::getline(list, address);) {
    if (address.empty()) continue;
    const std::string photoFile = folder + "/" + std::to_string(++number) + ".jpg";
    auto sink = std::make_shared<PhotoFileSink>(photoFile, sync);
    http::FetchOutcome outcome;
    http::FetchOptions options;
    options.outcomeOut = &outcome;
    options.bodySink = sink;
    if (argc > 3) options.caFile = argv[3];
    http::HttpFetch(address, options);
    const bool whole = outcome.complete && outcome.status >= 200 && outcome.status < 300;
    if (!whole || !sink->MoveTo(photoFile)) ++failed;
  }
  std::printf("%d photos, %d failed\n", number, failed);
  return failed == 0 && number > 0 ? 0 : 1;
}
