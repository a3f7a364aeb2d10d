#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/photo/PhotoFailure.h"

// What one album job did, computed before its end messages, for whoever
// reports the job's end.
struct AlbumJobResult {
  std::string albumName;      // GBK, as the page wrote it
  std::string folder;         // GBK path of the album folder
  std::string folderProblem;  // GBK reason the folder could not be made or written; empty if none
  int photoCount = 0;         // photos the page lists: the album as far as it can be saved
  int onDisk = 0;             // of them, photos in the folder now
  int saved = 0;              // photos written by this job
  int failed = 0;             // photos that this job could not save
  // The numbers of the failed photos by kind of cause, each in the order they failed.
  std::array<std::vector<int>, kPhotoFailureKinds> failedPhotos{};
  int passedOver = 0;         // photos not fetched because 解析后自动下载 was unticked
  bool stopped = false;       // the user stopped the job
  long restAskedSeconds = 0;  // the longest rest a host asked for, of ServerAskedLater
  // The count the page states, where it differs from photoCount: the album
  // is saved as its page listed it.
  std::optional<int> statedCount;
  // GBK lines on the album folder for the end message: photos whose number
  // could not be saved and why, symbolic links left alone.
  std::vector<std::string> folderNotes;

  // Counts photo `number` as failed for the given kind.
  void AddFailure(PhotoFailure cause, int number);
  // Counts photo `number` as left unfetched because its host asked for `seconds` of rest.
  void AddServerAskedLater(long seconds, int number);
  // The failed photos of one kind.
  [[nodiscard]] int Causes(PhotoFailure cause) const;
  // Every failed photo's number, rising.
  [[nodiscard]] std::vector<int> FailedNumbers() const;
};

// How a job's album stands at its end, in the order they are told apart.
enum class JobEnd {
  FolderProblem,  // the folder could not be made or written: nothing fetched
  Stopped,        // the user stopped it
  PartlyFailed,   // some photos could not be saved
  UpToDate,       // every photo was on disk already
  Complete,       // every photo is on disk, some fetched by this job
  CheckedOnly,    // 解析后自动下载 was unticked throughout: folder made, nothing fetched
  PassedOver,  // some photos fetched, the rest passed over while 解析后自动下载 was unticked
};

// Which end a result is. Example: nothing failed, 3 of 3 on disk, none saved: UpToDate.
JobEnd EndOf(const AlbumJobResult& result);

// The end's word for the downloads list, GBK. Example: "部分失败" for PartlyFailed.
std::string JobEndWord(JobEnd end);

// The cause's name as the end message shows it, in GBK. Example: "服务器错误";
// ServerAskedLater names the rest asked for: "服务器要求60分钟后再试" for 3600 s.
std::string PhotoFailureText(PhotoFailure cause, long restAskedSeconds = 0);

// True for the kinds of failure that another try cannot mend: 证书无效,
// 地址无效 and 照片过大.
bool IsLastingFailure(PhotoFailure cause);

// Photo numbers as the end message lists them: "第2、3张", the first ten and
// then "…". Example: {2, 3} gives "第2、3张".
std::string PhotoNumbersText(const std::vector<int>& numbers);

// One line per kind of cause with its count and photo numbers, in the order
// of PhotoFailure, as "照片不存在 1张(第2张)", preceded by "这些照片再次点击也无法
// 下载" when every failure is lasting; joined by "\n", empty without failures.
std::string FailureLines(const AlbumJobResult& result);

// The end message of a job with failures: "“name”" and the fixed line
// "下载结束,有N张照片下载失败,再次点击解析相册可补下", then FailureLines.
std::string FailureMessage(const AlbumJobResult& result);

// The end of a job that saved every photo its page listed, where the list
// and the stated count disagree. Example: "页面只列出24张,已全部保存" for 24
// of 30; "页面列出了32张,已全部保存" for 32 of 30.
std::string ListedAllSavedText(int stated, int listed);

// The message of a folder that cannot be made or written: names the album,
// says that nothing was downloaded, and names the folder and the system's
// reason (all GBK).
std::string FolderProblemMessage(const AlbumJobResult& result);

// The whole end message, which names its album and says what is true of
// it: "“旅行”下载完成" only when every photo is on disk and this job fetched
// them all; "“缺照片”页面只列出24张,已全部保存" for every listed photo on disk
// of an album saved as listed. `moreLines` (GBK, what the squaring moved,
// say) follow, then the line "相册目录: <folder>" unless `folderShown`.
// Example: stopped with 28 of 100 on disk, "“旅行”已停止,已保存28/100张".
std::string JobEndMessage(const AlbumJobResult& result, bool folderShown,
                          std::string_view moreLines = {});

// `lines` (GBK) with the folder notes of `result` after them, one per line.
std::string WithFolderNotes(std::string lines, const AlbumJobResult& result);

// A message's lines joined by a space, for the one-line status bar.
std::string OneLine(std::string_view message);
