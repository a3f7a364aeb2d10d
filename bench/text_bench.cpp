// The text helpers on a large album page, each against the plain library
// search that does the same work without the two-byte rule.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Gbk.h"
#include "text/TextBetween.h"

namespace {

// Both cutting benchmarks check their result against this count, but the 10000 shown in the page's
// foot is plain text and does not follow it.
constexpr int kPhotos = 10000;
constexpr std::string_view kListLeft = "<DIV id=photo-list>";
// Each photo's markup closes SPAN before A, the reverse of this order, so the first match is the
// one appended after the last photo.
constexpr std::string_view kListRight = "</A></SPAN></DIV></DIV></DIV>";
constexpr std::string_view kAddressLeft = "\"url\":\"";
constexpr std::string_view kAddressRight = "\",\"";
constexpr std::string_view kCountMarker = "id=album-count>";
constexpr std::string_view kEndMarker = "</BODY>";

// An album page as the browser serialises it: about 500 bytes per photo,
// mostly ASCII markup with Chinese titles and captions, some of whose
// characters have an ASCII second byte. Written in UTF-8 and converted once,
// as the browser view hands it over.
const std::string& AlbumPage() {
  // Built on the first call and kept for the process. The benchmarks fetch the page before their
  // timed loops, so neither building nor converting it is measured.
  static const std::string page = [] {
    std::string markup = "<DIV class=head><SPAN id=album-name>春天的相册 乗傾億</SPAN></DIV>";
    markup += kListLeft;
    for (int i = 0; i < kPhotos; ++i) {
      const std::string n = std::to_string(i);
      markup +=
          "<DIV class=photo><DIV class=frame><A href=\"/photo/" + n + "\" title=\"照片" + n +
          "\"><SPAN class=data>{\"id\":\"" + n +
          "\",\"url\":\"http://img.example.net/photos/2011/05/" + n + ".jpg\",\"title\":\"照片" +
          n +
          "：乗傾億丂\",\"w\":800,\"h\":600}</SPAN>"
          "<P class=desc>这是一张照片的说明文字，拍摄于公园。 Taken in the park on a sunny "
          "afternoon.</P>"
          "<SPAN class=meta>views 1024 comments 16 likes 256 shared by member 80001</SPAN>"
          "<SPAN class=tags>tag: spring, park, flowers, 春天, 公园</SPAN>"
          "<SPAN class=place>北京市 海淀区 颐和园 Summer Palace, Beijing</SPAN></A></DIV></DIV>";
    }
    markup += kListRight;
    markup += "<DIV class=foot><SPAN id=album-count>10000</SPAN><SPAN>共 10000 张</SPAN></DIV>";
    markup += kEndMarker;
    // The search markers are plain ASCII, which GBK leaves byte for byte the same, so they need no
    // conversion of their own.
    return platform::Utf8ToGbk(markup);
  }();
  return page;
}

// The count marker is long enough for memmem; the end marker is searched by memchr of one byte.
void BM_FindTextNearEnd(benchmark::State& state, std::string_view marker) {
  const std::string& page = AlbumPage();
  // Checked once outside the timed loop, so that a missing marker is reported as an error and not
  // timed as a search.
  if (FindText(page, marker) == -1) state.SkipWithError("marker not found");
  for (auto _ : state) benchmark::DoNotOptimize(FindText(page, marker));
  // Counts the whole page although the search stops at the marker; with the marker this near the
  // end the difference is tiny.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK_CAPTURE(BM_FindTextNearEnd, count_marker, kCountMarker)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindTextNearEnd, end_marker, kEndMarker)->Unit(benchmark::kMicrosecond);

// Takes the same page and markers as the FindText benchmark, so rows with the same capture name
// compare directly.
void BM_MemmemNearEnd(benchmark::State& state, std::string_view marker) {
  const std::string& page = AlbumPage();
  for (auto _ : state)
    benchmark::DoNotOptimize(memmem(page.data(), page.size(), marker.data(), marker.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK_CAPTURE(BM_MemmemNearEnd, count_marker, kCountMarker)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MemmemNearEnd, end_marker, kEndMarker)->Unit(benchmark::kMicrosecond);

// Each round makes a string of the list section and then cuts the addresses from it, ignoring
// letter case. The string_view version below only views the section and matches case exactly, so
// the two differ by more than the two-byte rule.
void BM_CutAddressesWithTextHelpers(benchmark::State& state) {
  const std::string& page = AlbumPage();
  for (auto _ : state) {
    const std::string section = TextBetween(page, kListLeft, kListRight);
    const TextArray addresses =
        AllTextsBetween(section, kAddressLeft, kAddressRight, {.letterCase = LetterCase::Ignore});
    if (ElementCount(addresses) != kPhotos) {
      state.SkipWithError("wrong number of addresses");
    }
    benchmark::DoNotOptimize(addresses);
  }
}
BENCHMARK(BM_CutAddressesWithTextHelpers)->Unit(benchmark::kMicrosecond);

void BM_CutAddressesWithStringViewFind(benchmark::State& state) {
  const std::string_view page = AlbumPage();
  for (auto _ : state) {
    // Skips the left marker itself: found at 100, its 19 characters put the section's start at
    // 119.
    const std::size_t sectionStart = page.find(kListLeft) + kListLeft.size();
    const std::string_view section =
        page.substr(sectionStart, page.find(kListRight, sectionStart) - sectionStart);
    std::vector<std::string> addresses;
    for (std::size_t at = section.find(kAddressLeft); at != std::string_view::npos;
         at = section.find(kAddressLeft, at)) {
      // From here `at` is the address's first character: a left marker found at 40 is 7 long, so
      // the address starts at 47, and a right marker at 90 gives a length of 43.
      at += kAddressLeft.size();
      const std::size_t end = section.find(kAddressRight, at);
      if (end == std::string_view::npos) break;
      addresses.emplace_back(section.substr(at, end - at));
      // Resumes at the right marker, not after it, because its last quote could also open the next
      // left marker.
      at = end;
    }
    if (addresses.size() != kPhotos) state.SkipWithError("wrong number of addresses");
    benchmark::DoNotOptimize(addresses);
  }
}
BENCHMARK(BM_CutAddressesWithStringViewFind)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
