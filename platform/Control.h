#pragma once

typedef struct _GtkWidget GtkWidget;

namespace platform {

class Window;

// A child control: one GTK widget at a pixel rectangle in its window's client
// area. The object outlives its widget: once the window is destroyed, reads
// give 0 and changes do nothing, so no handler can touch a dead widget.
class Control {
public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  // True while the control's widget exists.
  bool Exists() const { return widget_ != nullptr; }

  // The control's rectangle in its window's client area; 0 once destroyed.
  int Left() const { return Exists() ? left_ : 0; }
  int Top() const { return Exists() ? top_ : 0; }
  int Width() const { return Exists() ? width_ : 0; }
  int Height() const { return Exists() ? height_ : 0; }

  // Each setter moves one edge, keeps the other three values and repaints;
  // a negative width or height applies as 0.
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);

  // The GTK widget, for the platform layer and for tests; null once destroyed.
  GtkWidget* Widget() const { return widget_; }

protected:
  // Takes ownership of a new widget and places it in the parent's client area.
  void Attach(Window& parent, GtkWidget* widget, int left, int top, int width, int height);

  // Takes ownership of a new widget that lives outside any window of the
  // program's (in an offscreen window, for example), at width × height.
  void Adopt(GtkWidget* widget, int width, int height);

  // Releases the widget; the object stays usable and inert.
  void Release();

private:
  void ApplyGeometry();

  GtkWidget* widget_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace platform
