/*
 * Builds the GBK phrases for a job from the fields of one snapshot and keeps nothing between
 * calls. The status line text combines the count of photos on disk with the wait words, while the
 * state word stands on its own.
 */
#include "app/window/JobWords.h"

#include "app/page/AlbumClick.h"
#include "app/page/PhotoCount.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

std::string JobStateWord(const JobSnapshot& job) {
  switch (job.state) {
    case JobState::AwaitingAnswer:
      return JoinTexts("等待确认: "_gbk,
                       CountAndListed(ReadPhotoCount(job.countText), job.photoCount));
    case JobState::Waiting:
      return "排队中"_gbk;
    case JobState::Preparing:
    case JobState::SharingCookies:
      // A stop can be recorded in the result while the state is still one of these two, and the
      // word follows the stop.
      return job.result.stopped ? "正在停止"_gbk : "正在准备"_gbk;
    case JobState::Fetching:
      if (job.WaitsForServer()) {
        return JoinTexts("等待服务器 "_gbk, std::to_string(job.ServerWaitSeconds()), " 秒"_gbk);
      }
      return "正在下载"_gbk;
    case JobState::Stopping:
      return "正在停止"_gbk;
    case JobState::Ending:
    case JobState::Done:
      // Until the outcome text is set, an ended job has no word at all.
      return job.outcome.empty() ? std::string() : JobEndWord(job.end);
  }
  return {};
}

std::string JobWaitWords(const JobSnapshot& job) {
  std::string words;
  const auto add = [&words](const std::string& part) {
    words = words.empty() ? part : JoinTexts(words, ",", part);
  };
  if (job.retryWaiting == 1) {
    add(JoinTexts("第"_gbk, std::to_string(job.retryPhoto), "张"_gbk,
                  std::to_string(job.retrySeconds), "秒后重试"_gbk));
  } else if (job.retryWaiting > 1) {
    add(JoinTexts(std::to_string(job.retryWaiting), "张照片等待重试,最早"_gbk,
                  std::to_string(job.retrySeconds), "秒后"_gbk));
  }
  // Zero seconds still counts as a pause here; only a negative value leaves the part out.
  if (job.pauseSeconds >= 0) {
    add(JoinTexts("服务器要求暂停,"_gbk, std::to_string(job.pauseSeconds), "秒后继续"_gbk));
  }
  if (job.slowedTo > 0) {
    add(JoinTexts("服务器要求放慢,每次只下载"_gbk, std::to_string(job.slowedTo), "张"_gbk));
  }
  // With retryWaiting 2, retrySeconds 3, pauseSeconds -1 and slowedTo 1, this gives
  // "2张照片等待重试,最早3秒后,服务器要求放慢,每次只下载1张".
  return words;
}

std::string JobStatusText(const JobSnapshot& job) {
  const std::string onDisk = JoinTexts(std::to_string(job.PhotosOnDisk()), "/", job.countText);
  if (job.state == JobState::Stopping) return JoinTexts("正在停止,已保存"_gbk, onDisk, "张"_gbk);
  const std::string text = JoinTexts("正在下载"_gbk, onDisk);
  const std::string waits = JobWaitWords(job);
  return waits.empty() ? text : JoinTexts(text, ",", waits);
}
