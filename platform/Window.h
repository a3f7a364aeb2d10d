#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace platform {

// The top-level window. Its client area is a container in which child
// controls sit at exact pixel rectangles (see Control).
class Window {
public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Creates the window at a screen position with a client area of
  // clientWidth × clientHeight: runs onCreated, raises onResized once with the
  // client size, and only then shows the window.
  void Create(std::string_view caption, const std::function<void()>& onCreated, int left, int top,
              int clientWidth, int clientHeight);

  // True while the window exists.
  bool Exists() const { return window_ != nullptr; }

  // The width of the whole window with the frame the window manager drew, or
  // the client width where there is no frame (yet).
  int OuterWidth() const;

  // The client area's current size.
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }

  // Sets the window's icon from the program's embedded icon set.
  void SetLargeIcon();

  // Gives the keyboard focus to the window itself, to no control in it.
  void ClearFocus();

  // Sets the order in which Tab moves among the given controls' widgets.
  void SetTabOrder(std::initializer_list<GtkWidget*> widgets);

  // Destroys the window and with it every control in it.
  void Destroy();

  // The GTK window and its client-area container, for the platform layer and
  // for tests; null once destroyed.
  GtkWidget* Widget() const { return window_; }
  GtkWidget* ClientArea() const { return client_; }

  // Every change of the client size, minimising (0 × 0) included.
  std::function<void(int clientWidth, int clientHeight)> onResized;
  // The window is gone, closed by the user or destroyed by the program.
  std::function<void()> onDestroyed;

private:
  static void OnClientSized(int width, int height, void* window);
  static int OnStateChanged(GtkWidget*, void* event, Window* self);
  static void OnGtkDestroyed(GtkWidget*, Window* self);
  void RaiseResized(int width, int height);
  void ShowUnfocused();

  GtkWidget* window_ = nullptr;
  GtkWidget* client_ = nullptr;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool minimised_ = false;
  bool resizedOnce_ = false;
  bool sized_ = false;  // the toolkit's own allocations raise resized from now on
};

}  // namespace platform
