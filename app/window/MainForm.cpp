#include "app/window/MainForm.h"

#include "app/window/AddressBar.h"
#include "app/window/CommandLine.h"
#include "platform/GbkLiteral.h"
#include "platform/MainLoop.h"

platform::Window MainForm;
platform::CheckBox OpenFolderCheck;
platform::CheckBox AutoDownloadCheck;
platform::CheckBox AutoScrollCheck;
platform::EditBox AddressBox;
platform::PushButton ParseButton;
platform::PushButton SaveAllButton;
platform::StatusLine StatusBar;
platform::DownloadList DownloadsList;
platform::WebView BrowserView;

const char kDefaultProfileAddress[] = "http://www.yoomap.com/100000001/profile";

namespace {

constexpr char kCaption[] = "Vantoro https://vantoro.org";
constexpr int kFormLeft = 557;
constexpr int kFormTop = 294;
// The client area that an 806 × 500 window leaves inside its frame; the
// layout's pixels are kept on purpose (docs/compatibility.md).
constexpr int kClientWidth = 790;
constexpr int kClientHeight = 461;

// Layout offsets are doubles: each edge is computed in double precision and
// truncated toward zero.
int Offset(int size, double offset) { return static_cast<int>(size - offset); }

}  // namespace

void CreateMainForm() {
  MainForm.Create(kCaption, OnFormCreated, kFormLeft, kFormTop, kClientWidth, kClientHeight);
}

void OnFormCreated() {
  MainForm.SetLargeIcon();
  MainForm.onResized = OnFormResized;

  OpenFolderCheck.Create(MainForm, "完成后打开目录"_gbk, 100, 410, 110, 20);
  OpenFolderCheck.SetCheckState(1);
  AutoDownloadCheck.Create(MainForm, "解析后自动下载"_gbk, 100, 420, 110, 20);
  AutoDownloadCheck.SetCheckState(1);
  AutoScrollCheck.Create(MainForm, "自动滚动到底部"_gbk, 220, 410, 110, 20);

  AddressBox.Create(MainForm, StartAddress(), 2, 2, MainForm.OuterWidth(), 25);
  AddressBox.onKeyDown = OnAddressKeyDown;

  ParseButton.Create(MainForm, "解析相册"_gbk, 10, 410, 80, 40);
  ParseButton.onClicked = OnParseClicked;
  // Beside the controls the layout rule places, in the free space of their row.
  SaveAllButton.Create(MainForm, "保存全部相册"_gbk, 340, 410, 100, 40);
  SaveAllButton.onClicked = OnSaveAllClicked;

  StatusBar.Create(MainForm);
  DownloadsList.Create(StatusBar, "下载列表"_gbk, "下载列表"_gbk, "隐藏"_gbk);

  BrowserView.Create(MainForm, "", 0, 30, 800, 400);
  BrowserView.SetSilent(true);
  // The status row's buttons come after the controls the layout names.
  MainForm.SetTabOrder({OpenFolderCheck.Widget(), AutoDownloadCheck.Widget(),
                        AutoScrollCheck.Widget(), AddressBox.Widget(), ParseButton.Widget(),
                        SaveAllButton.Widget(), StatusBar.Widget()});

  NavigateToAddress();
  // The browser already shows the start page, a profile with its albums:
  // the first step is to pick one there.
  SetStatus(
      "请在下方页面中选择需要下载的相册,然后点击解析相册,或在上方输入框输入其他用户的主页地址,按回车键跳转"_gbk);
  OfferToGoOnWithMemberRun();

  MainForm.onDestroyed = OnFormDestroyed;
}

void OnFormResized(int width, int height) {
  AddressBox.SetWidth(Offset(width, 4));
  BrowserView.SetWidth(width);
  BrowserView.SetHeight(Offset(height, 100));
  ParseButton.SetTop(Offset(height, 65));
  SaveAllButton.SetTop(Offset(height, 65));
  OpenFolderCheck.SetTop(Offset(height, 65));
  AutoDownloadCheck.SetTop(Offset(height, 65) + 20);
  AutoScrollCheck.SetTop(Offset(height, 65));
  StatusBar.SetTop(height - StatusBar.Height());
  StatusBar.SetWidth(width);
}

void OnFormDestroyed() {
  CloseAlbumJobs();
  platform::QuitMainLoop();
}

void RunMessageLoop(platform::Window& window) {
  if (window.Exists()) platform::RunMainLoop();
}

void ReleaseMainForm() { MainForm.Destroy(); }
