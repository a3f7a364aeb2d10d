#include "tests/support/AlbumJobFixture.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/album/AlbumRecord.h"
#include "app/window/MainForm.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/support/AlbumTestMain.h"
#include "tests/support/JobWatch.h"

AlbumSite* AlbumWindowTest::site = nullptr;

void AlbumWindowTest::SetUpTestSuite() {
  site = new AlbumSite();
  CreateMainForm();
}

void AlbumWindowTest::TearDownTestSuite() {
  ReleaseMainForm();
  delete site;
  site = nullptr;
}

bool OpenPage(const std::string& address) {
  BrowserView.Navigate(address);
  WebKitWebView* view = WEBKIT_WEB_VIEW(BrowserView.Widget());
  return WaitFor([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && address == uri && !webkit_web_view_is_loading(view);
  });
}

bool ClickAndWait(int timeoutMs) {
  WatchJobs();
  ParseButton.Click();
  if (WaitFor(AlbumJobsIdle, timeoutMs)) return true;
  ADD_FAILURE() << "the click and its jobs did not end within " << timeoutMs
                << " ms:" << UnfinishedJobs();
  return false;
}

namespace {

struct PendingAction {
  std::function<bool()> condition;
  std::function<void()> action;
};

gboolean OnActionTick(gpointer data) {
  auto* pending = static_cast<PendingAction*>(data);
  if (!pending->condition()) return G_SOURCE_CONTINUE;
  pending->action();
  return G_SOURCE_REMOVE;
}

}  // namespace

void WhenReady(std::function<bool()> condition, std::function<void()> action) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, 5, OnActionTick,
                     new PendingAction{std::move(condition), std::move(action)},
                     [](gpointer data) { delete static_cast<PendingAction*>(data); });
}

MessageBoxAnswerer::MessageBoxAnswerer(Answer answer) : answer_(answer) {
  source_ = g_timeout_add(20, reinterpret_cast<GSourceFunc>(&MessageBoxAnswerer::OnTick), this);
}

MessageBoxAnswerer::~MessageBoxAnswerer() { g_source_remove(source_); }

namespace {

// The button beside a box's OK; null when OK stands alone.
GtkWidget* SecondButton(GtkDialog* box) {
  GtkWidget* ok = gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_OK);
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(ok)));
  GtkWidget* second = nullptr;
  for (GList* item = buttons; item; item = item->next) {
    if (item->data != ok) second = GTK_WIDGET(item->data);
  }
  g_list_free(buttons);
  return second;
}

}  // namespace

int MessageBoxAnswerer::OnTick(void* data) {
  auto* self = static_cast<MessageBoxAnswerer*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data)))
      continue;
    gchar* text = nullptr;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(item->data, "text", &text, "message-type", &type, nullptr);
    const int style = type == GTK_MESSAGE_ERROR ? 16 : type == GTK_MESSAGE_INFO ? 64 : 0;
    GtkWidget* second = SecondButton(GTK_DIALOG(item->data));
    self->seen_.push_back(
        {platform::Utf8ToGbk(text ? text : ""), style,
         second ? platform::Utf8ToGbk(gtk_button_get_label(GTK_BUTTON(second))) : ""});
    g_free(text);
    if (second && self->answer_ == Answer::SecondButton) {
      gtk_button_clicked(GTK_BUTTON(second));
    } else {
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
    }
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

namespace {

// The status line's text label: the first of its row, beside the progress bar.
GtkWidget* StatusLabel() {
  GtkWidget* row = gtk_bin_get_child(GTK_BIN(StatusBar.Widget()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  GtkWidget* label = GTK_WIDGET(children->data);
  g_list_free(children);
  return label;
}

}  // namespace

StatusRecorder::StatusRecorder(const AlbumSite& site, std::string photoPrefix)
    : site_(site), photoPrefix_(std::move(photoPrefix)) {
  GtkWidget* label = StatusLabel();
  handler_ =
      g_signal_connect(label, "notify::label", G_CALLBACK(&StatusRecorder::OnLabelChanged), this);
}

StatusRecorder::~StatusRecorder() {
  if (StatusBar.Exists()) g_signal_handler_disconnect(StatusLabel(), handler_);
}

void StatusRecorder::OnLabelChanged(void* label, void*, void* data) {
  auto* self = static_cast<StatusRecorder*>(data);
  const std::vector<std::string> paths = self->site_.RequestedPaths();
  const auto photos = std::count_if(paths.begin(), paths.end(), [self](const std::string& path) {
    return path.starts_with(self->photoPrefix_);
  });
  self->entries_.push_back(
      {platform::Utf8ToGbk(gtk_label_get_text(GTK_LABEL(label))), static_cast<int>(photos)});
}

std::vector<std::string> StatusRecorder::Texts() const {
  std::vector<std::string> texts;
  for (const Entry& entry : entries_) texts.push_back(entry.text);
  return texts;
}

std::string AlbumRootEntry(const std::string& gbkName) {
  return TestAlbumRoot() + "/" + platform::GbkToUtf8(gbkName);
}

std::vector<std::string> FolderNames(const std::string& utf8Path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(utf8Path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PhotoFolderNames(const std::string& utf8Path) {
  std::vector<std::string> names = FolderNames(utf8Path);
  std::erase(names, std::string(kAlbumRecordName));
  return names;
}

std::string FileBytes(const std::string& utf8Path) {
  std::ifstream file(utf8Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string AlbumPage(const AlbumSite& site, const std::string& name, const std::string& count,
                      const std::vector<std::string>& photoPaths, bool withList) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>相册</title></head><body>"_gbk
      "<h1><span id=\"album-name\">" +
      name +
      "</span></h1>"
      "<p>共 <span id=\"album-count\">"_gbk +
      count + "</span> 张</p>"_gbk;
  if (withList) {
    page +=
        "<div id=\"photo-list\"><div class=\"photos\"><div class=\"row\"><span class=\"items\">";
    for (std::size_t i = 0; i < photoPaths.size(); ++i) {
      page += "<a href=\"#\">{\"url\":\"" + site.Address(photoPaths[i]) +
              "\",\"n\":" + std::to_string(i + 1) + "}</a>";
    }
    page += "</span></div></div></div>";
  }
  return page + "<p>页尾</p></body></html>"_gbk;
}

namespace {

std::string PhotoItem(const AlbumSite& site, const std::string& album, int number) {
  const std::string n = std::to_string(number);
  return "<a class=\"photo\" href=\"#\">{\"url\":\"" +
         site.Address("/p/" + album + "/" + n + ".jpg") + "\",\"n\":" + n + "}</a>";
}

// The page's loading: appends a batch on reaching the end, one batch at a
// time, after the page's delay.
constexpr char kGrowthScript[] = R"js(
let next = FIRST + 1, loading = false, scrolls = 0, observer = null;
// Watches the last photo: a new watch reports at once whether it is in view,
// whatever the engine did to the scroll position while the list grew.
function WatchLastPhoto() {
  const photos = document.querySelectorAll("#photo-list a.photo");
  observer.disconnect();
  if (photos.length > 0) observer.observe(photos[photos.length - 1]);
}
function AppendBatch() {
  const items = document.querySelector("#photo-list .items");
  for (let i = 0; i < PER_BATCH && next <= LISTED; ++i, ++next) {
    const item = document.createElement("a");
    item.className = "photo";
    item.href = "#";
    item.textContent = JSON.stringify({url: BASE + next + ".jpg", n: next});
    items.appendChild(item);
  }
  items.style.display = "";
  loading = false;
  if (observer) WatchLastPhoto();
}
function LoadMore() {
  if (loading || next > LISTED) return;
  loading = true;
  // A page that swaps its list for a short placeholder while a batch loads.
  if (FLIP) document.querySelector("#photo-list .items").style.display = "none";
  if (DELAY_MS > 0) setTimeout(AppendBatch, DELAY_MS); else AppendBatch();
}
addEventListener("scroll", () => { document.title = "scrolls " + ++scrolls; });
if (OBSERVER) {
  addEventListener("DOMContentLoaded", () => {
    observer = new IntersectionObserver(entries => {
      if (entries.some(entry => entry.isIntersecting)) LoadMore();
    });
    WatchLastPhoto();
  });
} else {
  addEventListener("scroll", () => {
    if (innerHeight + scrollY >= document.documentElement.scrollHeight - 8) LoadMore();
  });
}
)js";

std::string Replaced(std::string text, const std::string& name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

}  // namespace

std::string GrowingAlbumPage(const AlbumSite& site, const std::string& name,
                             const std::string& count, const std::string& album,
                             const Growth& growth, const std::string& beforeList) {
  std::string script = kGrowthScript;
  const std::pair<std::string, std::string> values[] = {
      {"FIRST", std::to_string(growth.first)},
      {"PER_BATCH", std::to_string(growth.perBatch)},
      {"LISTED", std::to_string(growth.listed)},
      {"DELAY_MS", std::to_string(growth.delayMs)},
      {"OBSERVER", growth.observer ? "true" : "false"},
      {"FLIP", growth.flip ? "true" : "false"},
      {"BASE", "\"" + site.Address("/p/" + album + "/") + "\""},
  };
  for (const auto& [placeholder, value] : values) script = Replaced(script, placeholder, value);
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>start</title>"
      "<style>a.photo { display: block; height: 100px; }</style><script>" +
      script + "</script></head><body><h1><span id=\"album-name\">" + name +
      "</span></h1><p><span id=\"album-count\">" + count + "</span></p>" + beforeList +
      "<div id=\"photo-list\"><div class=\"photos\"><div class=\"row\"><span class=\"items\">";
  for (int n = 1; n <= growth.first && n <= growth.listed; ++n) page += PhotoItem(site, album, n);
  return page + "</span></div></div></div><p id=\"list-end\">end</p></body></html>";
}

std::vector<std::string> PhotoPaths(const std::string& album, int count) {
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i)
    paths.push_back("/p/" + album + "/" + std::to_string(i) + ".jpg");
  return paths;
}
