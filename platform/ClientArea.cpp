#include "platform/ClientArea.h"

#include <algorithm>

namespace platform {
namespace {

struct Rectangle {
  int left;
  int top;
  int width;
  int height;
};

const char kRectangleKey[] = "vantoro-rectangle";

Rectangle* RectangleOf(GtkWidget* child) {
  return static_cast<Rectangle*>(g_object_get_data(G_OBJECT(child), kRectangleKey));
}

struct ClientAreaClass {
  GtkFixedClass parent;
};
struct ClientArea {
  GtkFixed parent;
  ClientAreaSized onSized;
  gpointer data;
  bool allocating;
};

G_DEFINE_TYPE(ClientArea, client_area, GTK_TYPE_FIXED)

void AllocateChild(GtkWidget* child, gpointer areaAllocation) {
  const auto* area = static_cast<const GtkAllocation*>(areaAllocation);
  const Rectangle* rect = RectangleOf(child);
  if (!rect) return;
  // GTK insists that a child is measured before it is allocated, and warns
  // when a widget gets less than its minimum: an empty rectangle hides the
  // child, and a rectangle below the minimum is widened to it (controls then
  // overlap, as they do at tiny window sizes anyway).
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(child, &minimum, nullptr);
  const bool empty = rect->width <= 0 || rect->height <= 0;
  gtk_widget_set_child_visible(child, !empty);
  GtkAllocation allocation{area->x + rect->left, area->y + rect->top,
                           std::max(rect->width, minimum.width),
                           std::max(rect->height, minimum.height)};
  gtk_widget_size_allocate(child, &allocation);
}

void client_area_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  auto* area = reinterpret_cast<ClientArea*>(widget);
  gtk_widget_set_allocation(widget, allocation);
  area->allocating = true;
  if (area->onSized) area->onSized(allocation->width, allocation->height, area->data);
  area->allocating = false;
  gtk_container_forall(GTK_CONTAINER(widget), AllocateChild, allocation);
}

void client_area_get_preferred_width(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 0;
  *natural = 0;
}

void client_area_get_preferred_height(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 0;
  *natural = 0;
}

void client_area_class_init(ClientAreaClass* klass) {
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->size_allocate = client_area_size_allocate;
  widgetClass->get_preferred_width = client_area_get_preferred_width;
  widgetClass->get_preferred_height = client_area_get_preferred_height;
}

void client_area_init(ClientArea*) {}

}  // namespace

GtkWidget* ClientAreaNew(ClientAreaSized onSized, gpointer data) {
  auto* area = static_cast<ClientArea*>(g_object_new(client_area_get_type(), nullptr));
  area->onSized = onSized;
  area->data = data;
  return GTK_WIDGET(area);
}

void ClientAreaPlace(GtkWidget* area, GtkWidget* child, int left, int top, int width, int height) {
  Rectangle* rect = RectangleOf(child);
  if (!rect) {
    rect = g_new0(Rectangle, 1);
    g_object_set_data_full(G_OBJECT(child), kRectangleKey, rect, g_free);
    gtk_fixed_put(GTK_FIXED(area), child, left, top);
  }
  *rect = Rectangle{left, top, width, height};
  // While the area allocates, its children get their rectangles right after;
  // a resize queued now would be lost with the allocation under way.
  if (!reinterpret_cast<ClientArea*>(area)->allocating) gtk_widget_queue_resize(child);
}

}  // namespace platform
