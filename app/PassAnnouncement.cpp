#include "app/PassAnnouncement.h"

#include <string>

#include "app/MainForm.h"
#include "app/Text.h"
#include "platform/GbkLiteral.h"
#include "platform/Notification.h"
#include "platform/WindowAttention.h"

void AnnouncePassEnd(std::string_view albumName, int photosFetched, int photosFailed) {
  // A user who watched the pass end, or for whom it fetched nothing, needs
  // no reminder.
  if (photosFetched == 0 || platform::IsActiveWindow(MainForm)) return;
  const std::string outcome = photosFailed == 0
                                  ? "下载完成"_gbk
                                  : JoinTexts("下载结束,有"_gbk, std::to_string(photosFailed),
                                              "张照片下载失败,再次点击解析相册可补下"_gbk);
  platform::ShowNotification(albumName, outcome);
  platform::RequestAttention(MainForm);
}
