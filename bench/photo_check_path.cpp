// The whole-photo check alone, on the very photos a transfer bench serves:
// reads FOLDER/1.jpg … FOLDER/N.jpg into memory, then judges every one
// (JudgeBody) in each of ROUNDS rounds, timing the judging alone with the
// process's CPU clock. Prints the median round's CPU per photo in
// milliseconds, so that parallel_bench.py can set the job's CPU less its
// check beside curl's; exits 1 when a photo is not judged whole.
//
//     photo_check_path FOLDER N [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "app/photo/PhotoVerdict.h"

namespace {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: photo_check_path FOLDER N [ROUNDS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::stoi(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::stoi(argv[3])) : 3;
  std::vector<std::string> photos;
  for (int number = 1; number <= count; ++number) {
    std::ifstream in(folder + "/" + std::to_string(number) + ".jpg", std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read photo %d\n", number);
      return 1;
    }
    photos.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<double> perPhotoMs;
  for (int round = 0; round < rounds; ++round) {
    const double start = ProcessCpuSeconds();
    for (const std::string& photo : photos) {
      const std::span bytes(reinterpret_cast<const unsigned char*>(photo.data()), photo.size());
      if (JudgeBody(bytes) != BodyContent::Photo) {
        std::fprintf(stderr, "a photo was not judged whole\n");
        return 1;
      }
    }
    perPhotoMs.push_back((ProcessCpuSeconds() - start) * 1000 / count);
  }
  std::sort(perPhotoMs.begin(), perPhotoMs.end());
  std::printf("%.4f\n", perPhotoMs[perPhotoMs.size() / 2]);
  return 0;
}
