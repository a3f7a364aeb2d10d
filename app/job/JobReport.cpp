/*
 * Turns the result of an album job into the texts a user reads about its end. Failures are first
 * collected by cause with their photo numbers; EndOf then reduces the result to one JobEnd, and
 * JobEndMessage builds its text from that and the counts. FailureLines supplies the part on
 * causes. Apart from the two methods that add failures, the code only reads the result and keeps
 * no state.
 */
#include "app/job/JobReport.h"

#include <algorithm>

#include "app/job/HostPace.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

// Photo numbers listed in a cause line before the rest is left out.
constexpr std::size_t kListedNumbers = 10;

// The album's name as every end message begins: “name”.
std::string Quoted(std::string_view albumName) { return JoinTexts("“"_gbk, albumName, "”"_gbk); }

std::string Number(int value) { return std::to_string(value); }

}  // namespace

void AlbumJobResult::AddFailure(PhotoFailure cause, int number) {
  // The total and the list of the cause grow together: EndOf goes by the total, the cause lines by
  // the lists. The cause is used directly as an index.
  ++failed;
  failedPhotos[static_cast<std::size_t>(cause)].push_back(number);
}

void AlbumJobResult::AddServerAskedLater(long seconds, int number) {
  AddFailure(PhotoFailure::ServerAskedLater, number);
  // One figure serves all photos of this cause, so it is the longest rest asked for: 3700 and then
  // 4000 keeps 4000, and the line names 67 minutes, too soon for neither.
  restAskedSeconds = std::max(restAskedSeconds, seconds);
}

int AlbumJobResult::Causes(PhotoFailure cause) const {
  return static_cast<int>(failedPhotos[static_cast<std::size_t>(cause)].size());
}

std::vector<int> AlbumJobResult::FailedNumbers() const {
  std::vector<int> numbers;
  // The lists come grouped by cause, so the joined numbers need the sort to be in album order.
  for (const auto& kind : failedPhotos) numbers.insert(numbers.end(), kind.begin(), kind.end());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The first match wins, so the order ranks the ends: a stopped job with 2 failed photos is
// Stopped, not PartlyFailed, and a folder problem outranks both.
JobEnd EndOf(const AlbumJobResult& result) {
  if (!result.folderProblem.empty()) return JobEnd::FolderProblem;
  if (result.stopped) return JobEnd::Stopped;
  if (result.failed > 0) return JobEnd::PartlyFailed;
  // An album of no photos is complete once its folder is made.
  if (result.onDisk >= result.photoCount) {
    // With 10 of 10 on disk, saved 0 gives UpToDate and saved 3 gives Complete; the check on
    // photoCount keeps an empty album out of UpToDate.
    return result.saved == 0 && result.photoCount > 0 ? JobEnd::UpToDate : JobEnd::Complete;
  }
  // Reached with photos lacking but none failed and no stop. Photos already on disk do not count
  // here: 4 of 10 there and none saved is still CheckedOnly.
  return result.saved == 0 ? JobEnd::CheckedOnly : JobEnd::PassedOver;
}

std::string JobEndWord(JobEnd end) {
  switch (end) {
    case JobEnd::FolderProblem:
      return "目录出错"_gbk;
    case JobEnd::Stopped:
      return "已停止"_gbk;
    case JobEnd::PartlyFailed:
      return "部分失败"_gbk;
    case JobEnd::UpToDate:
      return "已是最新"_gbk;
    case JobEnd::Complete:
      return "已完成"_gbk;
    case JobEnd::CheckedOnly:
      return "只检查,未下载"_gbk;
    case JobEnd::PassedOver:
      return "未全部下载"_gbk;
  }
  return {};
}

std::string PhotoFailureText(PhotoFailure cause, long restAskedSeconds) {
  switch (cause) {
    case PhotoFailure::ServerError:
      return "服务器错误"_gbk;
    case PhotoFailure::NotFound:
      return "照片不存在"_gbk;
    case PhotoFailure::NotAPhoto:
      return "不是图片"_gbk;
    case PhotoFailure::Incomplete:
      return "图片不完整"_gbk;
    case PhotoFailure::Corrupt:
      return "图片已损坏"_gbk;
    case PhotoFailure::EmptyPhoto:
      return "照片为空"_gbk;
    case PhotoFailure::InvalidAddress:
      return "地址无效"_gbk;
    case PhotoFailure::CannotWrite:
      return "无法写入"_gbk;
    case PhotoFailure::Connect:
      return "连接失败"_gbk;
    case PhotoFailure::Certificate:
      return "证书无效"_gbk;
    case PhotoFailure::Interrupted:
      return "传输中断"_gbk;
    case PhotoFailure::TimedOut:
      return "超时"_gbk;
    case PhotoFailure::TooLarge:
      return "照片过大"_gbk;
    case PhotoFailure::Undecodable:
      return "数据损坏"_gbk;
    case PhotoFailure::ServerAskedLater:
      // The only cause whose text depends on restAskedSeconds; the others ignore it.
      return ServerAskedLaterText(restAskedSeconds);
    case PhotoFailure::Other:
      break;
  }
  return "其他错误"_gbk;
}

// A cause added here lets FailureLines tell the user that another click will not help, so it must
// be one that a new try cannot cure.
bool IsLastingFailure(PhotoFailure cause) {
  return cause == PhotoFailure::Certificate || cause == PhotoFailure::InvalidAddress ||
         cause == PhotoFailure::TooLarge;
}

std::string PhotoNumbersText(const std::vector<int>& numbers) {
  // Sorts a copy, so the caller's list keeps its order. {3, 1, 2} gives "第1、2、3张"; ten numbers are
  // listed in full, and an eleventh turns into "…".
  std::vector<int> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  std::string text = "第"_gbk;
  for (std::size_t i = 0; i < sorted.size() && i < kListedNumbers; ++i) {
    if (i > 0) text += "、"_gbk;
    text += Number(sorted[i]);
  }
  if (sorted.size() > kListedNumbers) text += "…"_gbk;
  return text + "张"_gbk;
}

std::string ListedAllSavedText(int stated, int listed) {
  // With 100 stated, 98 listed reads "页面只列出98张" and 102 reads "页面列出了102张".
  return JoinTexts(listed < stated ? "页面只列出"_gbk : "页面列出了"_gbk, std::to_string(listed),
                   "张,已全部保存"_gbk);
}

std::string FailureLines(const AlbumJobResult& result) {
  std::vector<std::string> lines;
  // Starts false when nothing failed, so that a clean result gets no such line. A single cause
  // outside IsLastingFailure clears it, as the line speaks for all the failed photos.
  bool allLasting = result.failed > 0;
  for (std::size_t kind = 0; kind < kPhotoFailureKinds; ++kind) {
    if (!result.failedPhotos[kind].empty() && !IsLastingFailure(static_cast<PhotoFailure>(kind)))
      allLasting = false;
  }
  if (allLasting) lines.push_back("这些照片再次点击也无法下载"_gbk);
  for (std::size_t kind = 0; kind < kPhotoFailureKinds; ++kind) {
    const std::vector<int>& numbers = result.failedPhotos[kind];
    if (numbers.empty()) continue;
    // One line per cause, in the order of the enum, such as "照片不存在 2张(第4、9张)".
    lines.push_back(JoinTexts(
        PhotoFailureText(static_cast<PhotoFailure>(kind), result.restAskedSeconds), " ",
        Number(static_cast<int>(numbers.size())), "张("_gbk, PhotoNumbersText(numbers), ")"));
  }
  std::string text;
  // No newline leads the text, and no failures give an empty one; callers put their own break
  // before it.
  for (const std::string& line : lines) text += text.empty() ? line : JoinTexts("\n", line);
  return text;
}

std::string FailureMessage(const AlbumJobResult& result) {
  std::string message =
      JoinTexts(Quoted(result.albumName), "下载结束,有"_gbk, Number(result.failed),
                "张照片下载失败,再次点击解析相册可补下"_gbk);
  const std::string lines = FailureLines(result);
  return lines.empty() ? message : JoinTexts(message, "\n", lines);
}

std::string FolderProblemMessage(const AlbumJobResult& result) {
  return JoinTexts(Quoted(result.albumName), "相册目录无法创建或写入,没有下载照片:"_gbk,
                   result.folder, " (", result.folderProblem, ")");
}

std::string JobEndMessage(const AlbumJobResult& result, bool folderShown,
                          std::string_view moreLines) {
  const std::string album = Quoted(result.albumName);
  const std::string onDisk = JoinTexts(Number(result.onDisk), "/", Number(result.photoCount));
  std::string message;
  const JobEnd end = EndOf(result);
  switch (end) {
    case JobEnd::FolderProblem:
      // Returns at once, as this message already names the folder; moreLines are not added to it.
      return FolderProblemMessage(result);
    case JobEnd::Stopped:
      message = JoinTexts(album, "已停止,已保存"_gbk, onDisk, "张"_gbk);
      // EndOf ranks a stop above failures, so the photos that failed before the stop are told
      // here.
      if (result.failed > 0) message = JoinTexts(message, "\n", FailureLines(result));
      break;
    case JobEnd::PartlyFailed:
      message = FailureMessage(result);
      break;
    case JobEnd::UpToDate:
      message = JoinTexts(album, "相册已是最新,共"_gbk, Number(result.photoCount), "张"_gbk);
      break;
    case JobEnd::Complete:
      // Saved photos short of the album mean some were on disk before: 5 saved of 30 reads
      // "新下载5张,共30张". An empty album, 0 of 0, takes the plain text.
      message = result.saved >= result.photoCount
                    ? JoinTexts(album, "下载完成"_gbk)
                    : JoinTexts(album, "下载完成,新下载"_gbk, Number(result.saved), "张,共"_gbk,
                                Number(result.photoCount), "张"_gbk);
      break;
    case JobEnd::CheckedOnly:
      message = JoinTexts(album, "已检查,相册目录已建好,没有下载照片(解析后自动下载未勾选)"_gbk);
      break;
    case JobEnd::PassedOver:
      message =
          JoinTexts(album, "已保存"_gbk, onDisk, "张,其余照片没有下载(解析后自动下载未勾选)"_gbk);
      break;
  }
  // An album saved as its page listed it says so once every listed photo is
  // on disk, fetched now or before.
  if (result.statedCount && (end == JobEnd::Complete || end == JobEnd::UpToDate)) {
    // Replaces the text chosen above rather than adding to it, so it must come before the lines
    // appended below.
    message = JoinTexts(album, ListedAllSavedText(*result.statedCount, result.photoCount));
  }
  if (!moreLines.empty()) message = JoinTexts(message, "\n", moreLines);
  if (!folderShown) message = JoinTexts(message, "\n", "相册目录: "_gbk, result.folder);
  return message;
}

std::string WithFolderNotes(std::string lines, const AlbumJobResult& result) {
  for (const std::string& note : result.folderNotes) {
    // Notes follow the given lines in their own order; with no lines the first note starts the
    // text without a break.
    lines = lines.empty() ? note : JoinTexts(lines, "\n", note);
  }
  return lines;
}

std::string OneLine(std::string_view message) {
  std::string line(message);
  for (char& c : line) {
    // Works byte by byte on GBK text: a newline byte is never the second half of a GBK character,
    // so none is split.
    if (c == '\n') c = ' ';
  }
  return line;
}
