#include "app/job/JobReport.h"

#include <algorithm>

#include "app/job/HostPace.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

void AlbumJobResult::AddFailure(PhotoFailure cause) {
  ++failed;
  ++causes[static_cast<std::size_t>(cause)];
}

void AlbumJobResult::AddServerAskedLater(long seconds) {
  AddFailure(PhotoFailure::ServerAskedLater);
  restAskedSeconds = std::max(restAskedSeconds, seconds);
}

std::string PhotoFailureText(PhotoFailure cause, long restAskedSeconds) {
  switch (cause) {
    case PhotoFailure::ServerError:
      return "服务器错误"_gbk;
    case PhotoFailure::NotAPhoto:
      return "不是图片"_gbk;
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
      return ServerAskedLaterText(restAskedSeconds);
    case PhotoFailure::Other:
      break;
  }
  return "其他错误"_gbk;
}

bool IsLastingFailure(PhotoFailure cause) {
  return cause == PhotoFailure::Certificate || cause == PhotoFailure::InvalidAddress ||
         cause == PhotoFailure::TooLarge;
}

std::string FailureMessage(const AlbumJobResult& result) {
  std::string message = JoinTexts("下载结束,有"_gbk, std::to_string(result.failed),
                                  "张照片下载失败,再次点击解析相册可补下"_gbk);
  bool allLasting = result.failed > 0;
  for (std::size_t kind = 0; kind < kPhotoFailureKinds; ++kind) {
    if (result.causes[kind] > 0 && !IsLastingFailure(static_cast<PhotoFailure>(kind)))
      allLasting = false;
  }
  if (allLasting) message += JoinTexts("\n", "这些照片再次点击也无法下载"_gbk);
  for (std::size_t kind = 0; kind < kPhotoFailureKinds; ++kind) {
    if (result.causes[kind] == 0) continue;
    message +=
        JoinTexts("\n", PhotoFailureText(static_cast<PhotoFailure>(kind), result.restAskedSeconds),
                  " ", std::to_string(result.causes[kind]), "张"_gbk);
  }
  return message;
}

std::string FolderProblemMessage(std::string_view folder, std::string_view reason) {
  return JoinTexts("相册目录无法创建或写入,没有下载照片:"_gbk, folder, " (", reason, ")");
}

std::string WithFolderNotes(std::string message, const AlbumJobResult& result) {
  for (const std::string& note : result.folderNotes) message += JoinTexts("\n", note);
  return message;
}

std::string OneLine(std::string_view message) {
  std::string line(message);
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  return line;
}
