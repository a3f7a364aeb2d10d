#include "platform/WebView.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/AsyncCall.h"
#include "platform/BrowserAddress.h"
#include "platform/BrowserPolicy.h"
#include "platform/GLibOwners.h"
#include "platform/Gbk.h"
#include "platform/LegacyMarkup.h"
#include "platform/Window.h"

namespace platform {
namespace {

// The first read after a page has loaded can take a second or two while the
// page lays out; a page that answers nothing for this long is given up on.
constexpr int kIdleTimeoutMs = 10000;
int answerTimeoutMs = kIdleTimeoutMs;

// Reads run in a script world of their own, so that a page which replaces
// document.body or innerHTML in its own world cannot change what is read.
constexpr const char* kReadWorld = "vantoro-read";
// A big page's markup comes over in slices, each its own call, so that no
// answer holds the main loop longer than a frame: the engine hands a result
// over there at about 10 ms per million characters, and a slice of half a
// million (about a megabyte of markup with some Chinese text in it) leaves
// room for a page that is Chinese throughout. The first call keeps a
// snapshot of the markup in the read world under the read's number, so that
// every slice comes from the same document state; the last slice, or a
// release, drops it. A slice never ends between the two halves of a
// surrogate pair, so each one converts to UTF-8 on its own.
constexpr int kDefaultSliceLength = 1 << 19;
int sliceLength = kDefaultSliceLength;

// A function of `read` and `sliceLength`: the number of slices, or -1 when
// there is no body; a markup of one slice is the answer itself, with no
// snapshot kept and no second call.
constexpr const char* kSnapshotScript = R"js(
if (!document.body) return -1;
const markup = document.body.innerHTML;
if (markup.length == 0) return 0;
const cuts = [0];
while (cuts[cuts.length - 1] < markup.length) {
  const from = cuts[cuts.length - 1];
  let to = Math.min(from + sliceLength, markup.length);
  const last = markup.charCodeAt(to - 1);
  if (to < markup.length && last >= 0xD800 && last <= 0xDBFF) to += to - 1 > from ? -1 : 1;
  cuts.push(to);
}
if (cuts.length == 2) return markup;
globalThis.vantoroReads ??= new Map();
globalThis.vantoroReads.set(read, {markup, cuts});
return cuts.length - 1;
)js";

// A function of `read` and `slice`: that slice of the snapshot, or null when
// the snapshot is gone (the document was replaced).
constexpr const char* kSliceScript = R"js(
const snapshot = globalThis.vantoroReads?.get(read);
if (!snapshot) return null;
if (slice + 2 >= snapshot.cuts.length) globalThis.vantoroReads.delete(read);
return snapshot.markup.substring(snapshot.cuts[slice], snapshot.cuts[slice + 1]);
)js";

// A function of `read`: drops its snapshot.
constexpr const char* kReleaseScript = "globalThis.vantoroReads?.delete(read);";

// Setting scrollTop moves the page as the scroll bar does: the engine fires
// the page's scroll events and updates its intersection observers. The step
// back first makes a move even when the view already sits at its end.
constexpr const char* kScrollToEndScript =
    "(() => {"
    "  const e = document.scrollingElement || document.documentElement;"
    "  if (!e) return;"
    "  e.scrollTop = Math.max(e.scrollHeight - e.clientHeight - 1, 0);"
    "  e.scrollTop = e.scrollHeight;"
    "})()";

// A scroll position can be a fraction of a pixel on a zoomed page; a view
// within a pixel of its end shows the end.
constexpr const char* kScrolledToEndScript =
    "(() => {"
    "  const e = document.scrollingElement || document.documentElement;"
    "  if (!e) return false;"
    "  return Math.ceil(e.scrollTop) + e.clientHeight >= e.scrollHeight - 1;"
    "})()";

// Each link's address and text on a line of its own, split by a tab; an
// image link's text is its picture's description.
constexpr const char* kReadLinksScript =
    "Array.from(document.links, a => {"
    "  const image = a.querySelector('img');"
    "  const text = (a.innerText || a.textContent || (image ? image.alt : '') || '')"
    "      .replace(/\\s+/g, ' ').trim();"
    "  return a.href.replace(/[\\t\\r\\n]/g, '') + '\\t' + text;"
    "}).join('\\n')";

// The body of a function of sectionLeft, sectionRight, itemLeft and
// itemRight. Items are matched with ASCII case folded and searched on from
// the end of a counted item, or from the start of a blank one's text, and
// blanks are ' ' and U+3000: the way the program's own text cutting counts.
constexpr const char* kCountMarkedTextsScript = R"js(
if (!document.body) return -1;
const markup = document.body.innerHTML;
const open = markup.indexOf(sectionLeft);
if (open < 0) return 0;
const from = open + sectionLeft.length;
const close = markup.indexOf(sectionRight, from);
if (close < 0) return 0;
const section = markup.substring(from, close);
const Pattern = text =>
    new RegExp(text.replace(/[\\^$.*+?()[\]{}|\/]/g, "\\$&").replace(/[A-Za-z]/g,
        c => "[" + c.toLowerCase() + c.toUpperCase() + "]"), "g");
const left = Pattern(itemLeft), right = Pattern(itemRight);
let count = 0, at = 0;
for (;;) {
  left.lastIndex = at;
  const l = left.exec(section);
  if (!l) break;
  const start = l.index + l[0].length;
  right.lastIndex = start;
  const r = right.exec(section);
  if (!r) break;
  at = start;
  if (/[^ 　]/.test(section.substring(start, r.index))) {
    ++count;
    at = r.index;
  }
}
return count;
)js";

// One asynchronous answer of the engine on its way to the caller's `done`:
// the engine's callback holds it, and so do the answer's timer and the
// off-loop conversion, a step of its call; the first to answer completes the
// call, the others find it completed.
template <typename Value>
struct EngineAnswer {
  std::shared_ptr<AsyncCall<Value>> call;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  Value failure{};
  PendingCall timer;
  // Runs when the answer is given up on, by its time-out or a cancel.
  std::function<void()> abandoned;

  void Answer(Value value) {
    timer.Cancel();
    call->Complete(std::move(value));
  }

  void Abandon() {
    g_cancellable_cancel(cancellable.get());
    if (abandoned) std::exchange(abandoned, nullptr)();
  }
};

// (Re)starts the answer's timer: `done` gets `failure` unless the engine
// answers within the answer time.
template <typename Value>
void ArmAnswerTimer(const std::shared_ptr<EngineAnswer<Value>>& answer) {
  answer->timer = StartTimer(answerTimeoutMs, [weak = std::weak_ptr(answer)] {
    const auto held = weak.lock();
    if (!held) return;
    held->Abandon();
    held->Answer(held->failure);
  });
}

// An answer whose `done` gets `failure` when the engine has not answered
// within the answer time; the engine call itself is started by the caller
// with Share(answer).
template <typename Value>
std::shared_ptr<EngineAnswer<Value>> NewAnswer(std::function<void(Value)> done,
                                               Value failure = {}) {
  auto answer = std::make_shared<EngineAnswer<Value>>();
  answer->call = AsyncCall<Value>::Start(std::move(done));
  answer->failure = std::move(failure);
  answer->call->OnCancel([weak = std::weak_ptr(answer)] {
    if (const auto held = weak.lock()) {
      held->Abandon();
      held->timer.Cancel();
    }
  });
  ArmAnswerTimer(answer);
  return answer;
}

// An answer that is known at once, given on the main loop as any other.
template <typename Value>
PendingCall AnswerSoon(Value value, std::function<void(Value)> done) {
  return CallSoon([value = std::move(value), done = std::move(done)]() mutable {
    if (done) done(std::move(value));
  });
}

// True when a field can stand in a tab-separated cookie line.
bool FitsCookieLine(const char* field) { return field && !strpbrk(field, "\t\r\n"); }

// The cookie as a line of curl's Netscape cookie file; empty when it cannot
// be written as one. A host-only cookie has the bare host as its domain,
// a domain cookie the leading dot that also lets subdomains have it.
std::string NetscapeCookieLine(SoupCookie* cookie) {
  const char* domain = soup_cookie_get_domain(cookie);
  const char* path = soup_cookie_get_path(cookie);
  const char* name = soup_cookie_get_name(cookie);
  const char* value = soup_cookie_get_value(cookie);
  if (!FitsCookieLine(domain) || !*domain || !FitsCookieLine(path) || !FitsCookieLine(name) ||
      !FitsCookieLine(value)) {
    return {};
  }
  GDateTime* expires = soup_cookie_get_expires(cookie);
  const std::string expiry = std::to_string(expires ? g_date_time_to_unix(expires) : 0);
  const std::string_view httpOnly = soup_cookie_get_http_only(cookie) ? "#HttpOnly_" : "";
  const std::string_view subdomains = domain[0] == '.' ? "TRUE" : "FALSE";
  const std::string_view secure = soup_cookie_get_secure(cookie) ? "TRUE" : "FALSE";
  const std::string_view fields[] = {httpOnly, domain, "\t",   subdomains, "\t", path, "\t",
                                     secure,   "\t",   expiry, "\t",       name, "\t", value};
  std::size_t length = 0;
  for (std::string_view field : fields) length += field.size();
  std::string line;
  line.reserve(length);
  for (std::string_view field : fields) line.append(field);
  return line;
}

// A script's value, or null when it failed; why it failed changes nothing
// for its callers, which each answer their own failure. `finish` ends the
// engine's call that ran the script.
template <JSCValue* (*finish)(WebKitWebView*, GAsyncResult*, GError**)>
GObjectPtr<JSCValue> ScriptValue(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(finish(WEBKIT_WEB_VIEW(view), result, &error));
  g_clear_error(&error);
  return value;
}

// The value of a script function, and of a script.
constexpr auto FunctionResult = ScriptValue<webkit_web_view_call_async_javascript_function_finish>;
constexpr auto ScriptResult = ScriptValue<webkit_web_view_evaluate_javascript_finish>;

// A read of the body's markup in slices (see kSnapshotScript).
struct BodyRead {
  std::shared_ptr<EngineAnswer<std::string>> answer;
  int number = 0;  // the snapshot's key in the page
  int slices = 0;  // how many the snapshot was cut into
  // The slices taken so far, UTF-8 with their lengths, since a U+0000 of the
  // page would end a zero-terminated copy there.
  std::vector<GBytesPtr> taken;
};

// The arguments of the read's scripts: the read's number and one more.
GVariant* ReadArguments(int number, const char* name, int value) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "read", "i", number);
  if (name) g_variant_dict_insert(&arguments, name, "i", value);
  return g_variant_dict_end(&arguments);
}

void OnSliceRead(GObject* view, GAsyncResult* result, gpointer share);

void AskForSlice(WebKitWebView* view, const std::shared_ptr<BodyRead>& read) {
  const int slice = static_cast<int>(read->taken.size());
  webkit_web_view_call_async_javascript_function(
      view, kSliceScript, -1, ReadArguments(read->number, "slice", slice), kReadWorld, nullptr,
      read->answer->cancellable.get(), OnSliceRead, Share(read));
}

// The slices joined, rewritten to the legacy form and converted to GBK. Each
// slice goes as soon as it is joined and each form as soon as the next is
// made, so that a big page is held at most twice. Runs off the loop.
std::string LegacyGbkMarkup(std::vector<GBytesPtr>& slices) {
  std::size_t length = 0;
  for (const GBytesPtr& slice : slices) length += g_bytes_get_size(slice.get());
  std::string modern;
  modern.reserve(length);
  for (GBytesPtr& slice : slices) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(slice.get(), &size));
    if (data) modern.append(data, size);
    slice.reset();
  }
  slices.clear();
  std::string legacy = LegacyMarkup(modern);
  std::string().swap(modern);
  return Utf8ToGbk(legacy);
}

// Hands the slices taken to the conversion off the loop, and its result to
// the read's answer.
void ConvertSlices(const std::shared_ptr<BodyRead>& read) {
  const auto& answer = read->answer;
  // The answer's time ends here: a large page's conversion may take longer.
  answer->timer.Cancel();
  auto slices = std::make_shared<std::vector<GBytesPtr>>(std::move(read->taken));
  answer->call->Await(RunOffLoop<std::string>(
      [slices] { return LegacyGbkMarkup(*slices); },
      [answer](std::string converted) { answer->Answer(std::move(converted)); }));
}

void OnSliceRead(GObject* view, GAsyncResult* result, gpointer share) {
  const auto read = TakeShare<BodyRead>(share);
  const auto& answer = read->answer;
  const GObjectPtr<JSCValue> value = FunctionResult(view, result);
  if (!answer->call->Wanted()) return;
  // The snapshot is gone when the document was replaced meanwhile.
  if (!value || !jsc_value_is_string(value.get())) {
    answer->Abandon();
    return answer->Answer({});
  }
  read->taken.emplace_back(jsc_value_to_string_as_bytes(value.get()));
  if (static_cast<int>(read->taken.size()) < read->slices) {
    ArmAnswerTimer(answer);
    AskForSlice(WEBKIT_WEB_VIEW(view), read);
    return;
  }
  ConvertSlices(read);
}

void OnSnapshotTaken(GObject* view, GAsyncResult* result, gpointer share) {
  const auto read = TakeShare<BodyRead>(share);
  const auto& answer = read->answer;
  const GObjectPtr<JSCValue> value = FunctionResult(view, result);
  if (!answer->call->Wanted()) return;
  if (value && jsc_value_is_string(value.get())) {
    read->slices = 1;
    read->taken.emplace_back(jsc_value_to_string_as_bytes(value.get()));
    ConvertSlices(read);
    return;
  }
  read->slices = value && jsc_value_is_number(value.get()) ? jsc_value_to_int32(value.get()) : 0;
  if (read->slices <= 0) return answer->Answer({});
  ArmAnswerTimer(answer);
  AskForSlice(WEBKIT_WEB_VIEW(view), read);
}

void OnCounted(GObject* view, GAsyncResult* result, gpointer share) {
  const auto answer = TakeShare<EngineAnswer<int>>(share);
  const GObjectPtr<JSCValue> value = FunctionResult(view, result);
  answer->Answer(value && jsc_value_is_number(value.get()) ? jsc_value_to_int32(value.get()) : -1);
}

void OnScrollRead(GObject* view, GAsyncResult* result, gpointer share) {
  const auto answer = TakeShare<EngineAnswer<bool>>(share);
  const GObjectPtr<JSCValue> value = ScriptResult(view, result);
  answer->Answer(value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()));
}

void OnCookiesRead(GObject* manager, GAsyncResult* result, gpointer share) {
  const auto answer = TakeShare<EngineAnswer<std::vector<std::string>>>(share);
  GError* error = nullptr;
  GList* cookies =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, &error);
  g_clear_error(&error);
  std::vector<std::string> lines;
  for (GList* item = cookies; item; item = item->next) {
    std::string line = NetscapeCookieLine(static_cast<SoupCookie*>(item->data));
    if (!line.empty()) lines.push_back(std::move(line));
  }
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  answer->Answer(std::move(lines));
}

void OnLinksRead(GObject* view, GAsyncResult* result, gpointer share) {
  const auto answer = TakeShare<EngineAnswer<std::vector<WebLink>>>(share);
  const GObjectPtr<JSCValue> value = ScriptResult(view, result);
  std::vector<WebLink> links;
  if (value && jsc_value_is_string(value.get())) {
    const std::unique_ptr<char, decltype(&g_free)> lines(jsc_value_to_string(value.get()), g_free);
    std::string_view rest(lines.get());
    while (!rest.empty()) {
      const std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(std::min(rest.size(), line.size() + 1));
      const std::size_t tab = line.find('\t');
      if (tab == 0 || tab == std::string_view::npos) continue;
      links.push_back({Utf8ToGbk(line.substr(0, tab)), Utf8ToGbk(line.substr(tab + 1))});
    }
  }
  answer->Answer(std::move(links));
}

// The markers as the count's script takes them: a dictionary of UTF-8 texts.
GVariant* MarkerArguments(std::string_view sectionLeft, std::string_view sectionRight,
                          std::string_view itemLeft, std::string_view itemRight) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  const std::pair<const char*, std::string_view> markers[] = {{"sectionLeft", sectionLeft},
                                                              {"sectionRight", sectionRight},
                                                              {"itemLeft", itemLeft},
                                                              {"itemRight", itemRight}};
  for (const auto& [name, marker] : markers) {
    g_variant_dict_insert(&arguments, name, "s", GbkToUtf8(marker).c_str());
  }
  return g_variant_dict_end(&arguments);
}

}  // namespace

void WebView::Create(Window& parent, std::string_view initialAddress, int left, int top, int width,
                     int height) {
  // An ephemeral context keeps cookies, caches and site storage in memory.
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  GtkWidget* view = webkit_web_view_new_with_context(context.get());
  AttachBrowserPolicy(WEBKIT_WEB_VIEW(view), &silent_);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  Attach(parent, view, left, top, width, height);
  if (!initialAddress.empty()) Navigate(initialAddress);
}

void WebView::CreateHidden(const WebView& sibling, int width, int height) {
  if (!sibling.Exists()) return;
  // One context is one session: the same cookie jar and site storage.
  GtkWidget* view = webkit_web_view_new_with_context(
      webkit_web_view_get_context(WEBKIT_WEB_VIEW(sibling.Widget())));
  AttachBrowserPolicy(WEBKIT_WEB_VIEW(view), &silent_);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  // An offscreen window lays the page out and scrolls it as a shown one
  // does, so that pages that list more as they scroll list more here too.
  offscreen_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(offscreen_), width, height);
  gtk_widget_set_size_request(view, width, height);
  gtk_container_add(GTK_CONTAINER(offscreen_), view);
  Adopt(view, width, height);
  gtk_widget_show_all(offscreen_);
}

WebView::~WebView() {
  if (offscreen_) gtk_widget_destroy(offscreen_);
}

void WebView::OnPageLoaded(std::function<void(int status)> loaded) {
  pageLoaded_ = std::move(loaded);
}

void WebView::SetSilent(bool silent) { silent_ = silent; }

void WebView::Navigate(std::string_view address) {
  ExpectMainLoopThread();
  const std::string uri = BrowserAddress(GbkToUtf8(address));
  if (!Exists() || uri.empty()) return;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(Widget()), uri.c_str());
}

std::string WebView::CurrentAddress() const {
  ExpectMainLoopThread();
  if (!Exists()) return {};
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(Widget()));
  return uri ? Utf8ToGbk(uri) : std::string();
}

void WebView::ScrollToEnd() {
  ExpectMainLoopThread();
  if (!Exists() || !webkit_web_view_get_uri(WEBKIT_WEB_VIEW(Widget()))) return;
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(Widget()), kScrollToEndScript, -1, kReadWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebView::OnLoadChanged(void* view, int event, WebView* self) {
  if (event == WEBKIT_LOAD_STARTED) ++self->loadsStarted_;
  if (event != WEBKIT_LOAD_FINISHED || !self->pageLoaded_) return;
  WebKitWebResource* page = webkit_web_view_get_main_resource(WEBKIT_WEB_VIEW(view));
  WebKitURIResponse* response = page ? webkit_web_resource_get_response(page) : nullptr;
  const int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
  // A copy: the handler may set another one, or destroy the view.
  const std::function<void(int)> loaded = self->pageLoaded_;
  loaded(status);
}

void WebView::SetAnswerTimeoutMs(int ms) { answerTimeoutMs = ms; }

PendingCall WebView::ReadBodyMarkup(std::function<void(std::string)> done) {
  ExpectMainLoopThread();
  // A view that never opened a page has no document to read.
  if (!Exists() || !webkit_web_view_get_uri(WEBKIT_WEB_VIEW(Widget())))
    return AnswerSoon<std::string>({}, std::move(done));
  static int reads = 0;
  const auto read = std::make_shared<BodyRead>();
  read->answer = NewAnswer(std::move(done));
  read->number = ++reads;
  // A read given up on drops its snapshot, unless the view is gone with it.
  read->answer->abandoned = [this, life = std::weak_ptr(life_), number = read->number] {
    if (life.expired() || !Exists()) return;
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(Widget()), kReleaseScript, -1,
                                                   ReadArguments(number, nullptr, 0), kReadWorld,
                                                   nullptr, nullptr, nullptr, nullptr);
  };
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(Widget()), kSnapshotScript, -1,
      ReadArguments(read->number, "sliceLength", sliceLength), kReadWorld, nullptr,
      read->answer->cancellable.get(), OnSnapshotTaken, Share(read));
  return read->answer->call->Handle();
}

void WebView::SetReadSliceLength(int characters) {
  sliceLength = characters > 0 ? characters : kDefaultSliceLength;
}

PendingCall WebView::ScrolledToEnd(std::function<void(bool)> done) {
  ExpectMainLoopThread();
  if (!Exists() || !webkit_web_view_get_uri(WEBKIT_WEB_VIEW(Widget())))
    return AnswerSoon(false, std::move(done));
  const auto answer = NewAnswer(std::move(done), false);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(Widget()), kScrolledToEndScript, -1,
                                      kReadWorld, nullptr, answer->cancellable.get(), OnScrollRead,
                                      Share(answer));
  return answer->call->Handle();
}

PendingCall WebView::CountMarkedTexts(std::string_view sectionLeft, std::string_view sectionRight,
                                      std::string_view itemLeft, std::string_view itemRight,
                                      std::function<void(int)> done) {
  ExpectMainLoopThread();
  if (!Exists() || !webkit_web_view_get_uri(WEBKIT_WEB_VIEW(Widget())))
    return AnswerSoon(-1, std::move(done));
  const auto answer = NewAnswer(std::move(done), -1);
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(Widget()), kCountMarkedTextsScript, -1,
      MarkerArguments(sectionLeft, sectionRight, itemLeft, itemRight), kReadWorld, nullptr,
      answer->cancellable.get(), OnCounted, Share(answer));
  return answer->call->Handle();
}

PendingCall WebView::ReadLinks(std::function<void(std::vector<WebLink>)> done) {
  ExpectMainLoopThread();
  if (!Exists() || !webkit_web_view_get_uri(WEBKIT_WEB_VIEW(Widget())))
    return AnswerSoon<std::vector<WebLink>>({}, std::move(done));
  const auto answer = NewAnswer(std::move(done), std::vector<WebLink>{});
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(Widget()), kReadLinksScript, -1, kReadWorld,
                                      nullptr, answer->cancellable.get(), OnLinksRead,
                                      Share(answer));
  return answer->call->Handle();
}

PendingCall WebView::CookiesFor(std::string_view address,
                                std::function<void(std::vector<std::string>)> done) {
  ExpectMainLoopThread();
  const std::string uri = BrowserAddress(GbkToUtf8(address));
  if (!Exists() || uri.empty()) return AnswerSoon<std::vector<std::string>>({}, std::move(done));
  const auto answer = NewAnswer(std::move(done));
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(Widget()));
  webkit_cookie_manager_get_cookies(webkit_web_context_get_cookie_manager(context), uri.c_str(),
                                    answer->cancellable.get(), OnCookiesRead, Share(answer));
  return answer->call->Handle();
}

}  // namespace platform
