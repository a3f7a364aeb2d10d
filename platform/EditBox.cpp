/*
 * Wraps a GTK entry so that callers deal in GBK text and virtual-key codes. Text is converted on
 * each read and write, and no copy of it is kept here. A key press reaches OnGtkKeyPress, which
 * leaves Alt combinations to GTK, gets a code from KeyCodeOf and lets onKeyDown decide whether the
 * entry still handles the key. While there is no widget, reads give an empty string and writes are
 * dropped.
 */
#include "platform/EditBox.h"

#include <gtk/gtk.h>

#include "platform/Gbk.h"
#include "platform/Window.h"

namespace platform {
namespace {

struct KeyMapping {
  guint keyval;
  int keyCode;
};

// The virtual-key codes that key-down handlers get, kept on purpose
// (docs/compatibility.md), for the keys that are not letters or digits.
constexpr KeyMapping kKeyCodes[] = {
    {GDK_KEY_BackSpace, 8},      {GDK_KEY_Tab, 9},          {GDK_KEY_ISO_Left_Tab, 9},
    {GDK_KEY_Return, 13},        {GDK_KEY_KP_Enter, 13},    {GDK_KEY_ISO_Enter, 13},
    {GDK_KEY_Shift_L, 16},       {GDK_KEY_Shift_R, 16},     {GDK_KEY_Control_L, 17},
    {GDK_KEY_Control_R, 17},     {GDK_KEY_Pause, 19},       {GDK_KEY_Caps_Lock, 20},
    {GDK_KEY_Escape, 27},        {GDK_KEY_space, 32},       {GDK_KEY_Page_Up, 33},
    {GDK_KEY_Page_Down, 34},     {GDK_KEY_End, 35},         {GDK_KEY_Home, 36},
    {GDK_KEY_Left, 37},          {GDK_KEY_Up, 38},          {GDK_KEY_Right, 39},
    {GDK_KEY_Down, 40},          {GDK_KEY_Insert, 45},      {GDK_KEY_Delete, 46},
    {GDK_KEY_KP_Multiply, 106},  {GDK_KEY_KP_Add, 107},     {GDK_KEY_KP_Subtract, 109},
    {GDK_KEY_KP_Decimal, 110},   {GDK_KEY_KP_Divide, 111},  {GDK_KEY_semicolon, 0xBA},
    {GDK_KEY_equal, 0xBB},       {GDK_KEY_comma, 0xBC},     {GDK_KEY_minus, 0xBD},
    {GDK_KEY_period, 0xBE},      {GDK_KEY_slash, 0xBF},     {GDK_KEY_grave, 0xC0},
    {GDK_KEY_bracketleft, 0xDB}, {GDK_KEY_backslash, 0xDC}, {GDK_KEY_bracketright, 0xDD},
    {GDK_KEY_apostrophe, 0xDE},
};

// The key as it reads without modifiers, so that Shift+1 is the key 1.
guint UnshiftedKeyval(const GdkEventKey* event) {
  guint keyval = event->keyval;
  // The group is passed on, so the active layout still decides the key; the zero modifier state
  // takes out Shift, Caps Lock and Num Lock.
  gdk_keymap_translate_keyboard_state(
      gdk_keymap_get_for_display(gdk_window_get_display(event->window)), event->hardware_keycode,
      GdkModifierType(0), event->group, &keyval, nullptr, nullptr, nullptr);
  return keyval;
}

int KeyCodeOf(const GdkEventKey* event) {
  // The keyval as typed goes first: with Num Lock taken out, the keypad's point would read as
  // KP_Delete, which the table lacks, instead of giving 110.
  for (const KeyMapping& mapping : kKeyCodes) {
    if (event->keyval == mapping.keyval) return mapping.keyCode;
  }
  // Unshifted letters come in lower case, while their codes are the capitals' ASCII values: 'a'
  // (97) becomes 65.
  const guint keyval = gdk_keyval_to_upper(UnshiftedKeyval(event));
  if ((keyval >= 'A' && keyval <= 'Z') || (keyval >= '0' && keyval <= '9')) {
    return static_cast<int>(keyval);
  }
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + int(keyval - GDK_KEY_KP_0);
  // The function keys run on without gaps: F5 gives 0x70 + 4 = 116.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + int(keyval - GDK_KEY_F1);
  // On a US layout Shift+; arrives as a colon, which the first pass misses; unshifted it is a
  // semicolon and gives 0xBA.
  for (const KeyMapping& mapping : kKeyCodes) {
    if (keyval == mapping.keyval) return mapping.keyCode;
  }
  // A key without a code still reaches the handler, as 0.
  return 0;
}

}  // namespace

void EditBox::Create(Window& parent, std::string_view text, int left, int top, int width,
                     int height) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), GbkToUtf8(text).c_str());
  gtk_entry_set_has_frame(GTK_ENTRY(entry), TRUE);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), FALSE);
  // The box may be laid out narrower than the text: it must not grow for it.
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
  // The signal keeps a bare pointer to this box, so the box must stay at its address while the
  // entry can send key presses. onKeyDown is looked up at each press and may be set later.
  g_signal_connect(entry, "key-press-event", G_CALLBACK(OnGtkKeyPress), this);
  Attach(parent, entry, left, top, width, height);
}

std::string EditBox::EditText() const {
  if (!Exists()) return {};
  return Utf8ToGbk(gtk_entry_get_text(GTK_ENTRY(Widget())));
}

void EditBox::SetEditText(std::string_view text) {
  if (Exists()) gtk_entry_set_text(GTK_ENTRY(Widget()), GbkToUtf8(text).c_str());
}

int EditBox::OnGtkKeyPress(GtkWidget*, void* rawEvent, EditBox* self) {
  const auto* event = static_cast<const GdkEventKey*>(rawEvent);
  // A key pressed with Alt held is a system key: it raises no key-down.
  if (event->state & GDK_MOD1_MASK) return FALSE;
  // GDK reports the modifiers as they were before the press, so Alt's own press lacks the Alt bit
  // and needs this test.
  if (event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R) return FALSE;
  if (!self->onKeyDown) return FALSE;
  // Shift pressed alone gives 16 with no flag; Ctrl+Shift+A gives 65 with 1 | 2 = 3.
  int modifiers = 0;
  if (event->state & GDK_CONTROL_MASK) modifiers |= kModifierCtrl;
  if (event->state & GDK_SHIFT_MASK) modifiers |= kModifierShift;
  return self->onKeyDown(KeyCodeOf(event), modifiers) != 0;
}

}  // namespace platform
