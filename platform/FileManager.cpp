#include "platform/FileManager.h"

#include <gio/gio.h>

#include "platform/AsyncCall.h"
#include "platform/GLibOwners.h"
#include "platform/Gbk.h"
#include "platform/SessionBus.h"

namespace platform {

struct FileItem {
  GObjectPtr<GFile> file;
};

namespace {

int itemsAlive = 0;

// The freedesktop file-manager service, which Nautilus, Nemo, Caja, Dolphin
// and others implement. Calls go to its well-known name rather than through a
// proxy bound to its current owner, so that a file manager which quit when
// idle and is started again on demand (as Nautilus does) is reached at once.
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";

// A file manager that is started on demand answers once its window is up;
// beyond this the user is better served by a window that stays responsive.
int showTimeoutMs = 5000;

// True when the error says that nobody is there to show the item, as opposed
// to a file manager that declined or did not answer in time (which may still
// show it, so that a second window must not be opened).
bool NoFileManagerAnswered(const GError& error) {
  if (error.domain == G_IO_ERROR) return error.code == G_IO_ERROR_CLOSED;
  if (error.domain != G_DBUS_ERROR) return false;
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_DISCONNECTED:
      return true;
    default:
      // A file manager installed for on-demand start that fails to start.
      return error.code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
             error.code <= G_DBUS_ERROR_SPAWN_NO_MEMORY;
  }
}

// Shows the folder that holds the item, or the item itself when it is the
// root and has no parent.
void OpenParentFolder(GFile* file) {
  const GObjectPtr<GFile> parent(g_file_get_parent(file));
  const GText uri(g_file_get_uri(parent ? parent.get() : file));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) g_error_free(error);
}

// A ShowItems call on its way: the reply callback holds it.
struct AsyncShow {
  std::shared_ptr<AsyncCall<bool>> call;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<GFile> file;
};

void OnShowItemsAnswered(GObject* connection, GAsyncResult* result, gpointer data) {
  const std::shared_ptr<AsyncShow> show = TakeShare<AsyncShow>(data);
  GError* rawError = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &rawError);
  const GErrorPtr error(rawError);
  if (reply) g_variant_unref(reply);
  if (!show->call->Wanted()) return;
  if (!reply && NoFileManagerAnswered(*error)) OpenParentFolder(show->file.get());
  show->call->Complete(reply != nullptr);
}

}  // namespace

void SetFileManagerTimeoutMs(int ms) { showTimeoutMs = ms; }

PendingCall ShowFileItem(const FileItem& item, std::function<void(bool)> done) {
  return ShowFileItems({&item}, std::move(done));
}

PendingCall ShowFileItems(const std::vector<const FileItem*>& items,
                          std::function<void(bool)> done) {
  ExpectMainLoopThread();
  GDBusConnection* connection = SessionBus();
  if (!connection || items.empty()) {
    if (!items.empty()) OpenParentFolder(items.front()->file.get());
    return CallSoon([done = std::move(done)] {
      if (done) done(false);
    });
  }
  auto show = std::make_shared<AsyncShow>();
  show->call = AsyncCall<bool>::Start(std::move(done));
  show->call->OnCancel([weak = std::weak_ptr(show)] {
    if (const auto held = weak.lock()) g_cancellable_cancel(held->cancellable.get());
  });
  show->file.reset(G_FILE(g_object_ref(items.front()->file.get())));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
  for (const FileItem* item : items) {
    const GText uri(g_file_get_uri(item->file.get()));
    g_variant_builder_add(&uris, "s", uri.get());
  }
  g_dbus_connection_call(connection, kFileManagerName, kFileManagerPath, kFileManagerInterface,
                         "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, showTimeoutMs, show->cancellable.get(),
                         OnShowItemsAnswered, Share(show));
  return show->call->Handle();
}

void FileItemRelease::operator()(FileItem* item) const {
  delete item;
  --itemsAlive;
}

FileItemPtr FileItemFromPath(std::string_view path) {
  if (path.empty()) return nullptr;
  // GIO drops a trailing separator, so a folder written as "…/name/" becomes
  // the folder itself, selected in its parent.
  FileItemPtr item(new FileItem{GObjectPtr<GFile>(g_file_new_for_path(GbkToUtf8(path).c_str()))});
  ++itemsAlive;
  return item;
}

int FileItemsAlive() { return itemsAlive; }

}  // namespace platform
