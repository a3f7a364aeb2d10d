#pragma once

#include <array>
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
  int saved = 0;              // photos written by this job
  int failed = 0;             // photos that this job could not save
  std::array<int, kPhotoFailureKinds> causes{};  // failed photos by kind
  long restAskedSeconds = 0;  // the longest rest a host asked for, of ServerAskedLater
  // GBK lines on the album folder for the end message: photos whose number
  // could not be saved and why, symbolic links left alone.
  std::vector<std::string> folderNotes;

  // Counts one failed photo of the given kind.
  void AddFailure(PhotoFailure cause);
  // Counts one photo left unfetched because its host asked for `seconds` of rest.
  void AddServerAskedLater(long seconds);
};

// The cause's name as the end message shows it, in GBK. Example: "服务器错误";
// ServerAskedLater names the rest asked for: "服务器要求60分钟后再试" for 3600 s.
std::string PhotoFailureText(PhotoFailure cause, long restAskedSeconds = 0);

// True for the kinds of failure that another try cannot mend: 证书无效,
// 地址无效 and 照片过大.
bool IsLastingFailure(PhotoFailure cause);

// The end message of a job with failures: the fixed first line
// "下载结束,有N张照片下载失败,再次点击解析相册可补下", then, when every failure
// is lasting, the line "这些照片再次点击也无法下载", then one line per kind of
// cause with its count, as "服务器错误 2张", in the order of PhotoFailure.
std::string FailureMessage(const AlbumJobResult& result);

// The message of a folder that cannot be made or written: says that nothing
// was downloaded, and names the folder and the system's reason (all GBK).
std::string FolderProblemMessage(std::string_view folder, std::string_view reason);

// `message` with the folder notes of `result` after it, one per line.
std::string WithFolderNotes(std::string message, const AlbumJobResult& result);

// A message's lines joined by a space, for the one-line status bar.
std::string OneLine(std::string_view message);
