#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace platform {

class StatusLine;

// One row of the list as it shows, every text in GBK.
struct DownloadRow {
  struct Action {
    int action = 0;     // the caller's number for it, handed back by onAction
    std::string label;  // the button's text
  };
  std::string name;             // the row's title
  std::string folder;           // a path, shown on a button that onFolder answers
  std::string folderLabel;      // the folder button's name for a screen reader
  std::string state;            // a word or two beside the title
  std::string count;            // beside the bar, as "12/20"
  double fraction = 0;          // how full the bar is, 0..1
  std::string details;          // lines below the bar; none shown when empty
  std::vector<Action> actions;  // buttons, in order
  std::string accessibleName;   // what a screen reader says for the row
};

// A list of rows that pops over the window from a toggle at the status row's
// right end, without taking the window's input: the user goes on browsing
// while it is shown. Each row has a title, a state, a progress bar with its
// value, a folder button, details and action buttons; screen readers see a
// list of items. Tab moves inside the list while it has the focus, Esc
// there runs onEscape, and the list's own hide button (or the toggle) hides
// it. The toggle shows while the list has rows. Main loop only.
class DownloadList {
public:
  DownloadList() = default;
  DownloadList(const DownloadList&) = delete;
  DownloadList& operator=(const DownloadList&) = delete;

  // Makes the toggle at the end of `statusRow` and the list it shows, with
  // GBK texts: the toggle's label, the list's title and its hide button.
  void Create(StatusLine& statusRow, std::string_view toggleLabel, std::string_view title,
              std::string_view hideLabel);

  // Adds the row `id` at the end, or changes it where it stands.
  void SetRow(int id, const DownloadRow& row);
  void RemoveRow(int id);
  [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }

  // Shows the list without moving the focus; Hide() hides it.
  void Show();
  void Hide();
  [[nodiscard]] bool Shown() const;

  // The toggle and the list, for tests; null before Create and once the
  // window is gone.
  [[nodiscard]] GtkWidget* Toggle() const { return toggle_; }
  [[nodiscard]] GtkWidget* List() const { return list_; }

  // A row's action button, or its folder button, was pressed.
  std::function<void(int id, int action)> onAction;
  std::function<void(int id)> onFolder;
  // Esc while the list has the focus.
  std::function<void()> onEscape;

private:
  struct RowWidgets {
    GtkWidget* row = nullptr;
    GtkWidget* name = nullptr;
    GtkWidget* state = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* count = nullptr;
    GtkWidget* folder = nullptr;
    GtkWidget* details = nullptr;
    GtkWidget* actions = nullptr;
    DownloadRow shown;  // what the widgets show
  };
  RowWidgets MakeRow(int id);
  void SetActions(int id, RowWidgets& widgets, const std::vector<DownloadRow::Action>& actions);
  void ShowToggleIfRows();
  static void OnToggled(GtkWidget*, DownloadList* self);
  static void OnHideClicked(GtkWidget*, DownloadList* self);
  static int OnKeyPressed(GtkWidget*, void* event, DownloadList* self);
  static void OnGone(GtkWidget*, DownloadList* self);

  GtkWidget* toggle_ = nullptr;
  GtkWidget* popover_ = nullptr;
  GtkWidget* list_ = nullptr;
  std::map<int, RowWidgets> rows_;
  bool showing_ = false;  // the toggle is being set to match the list
};

}  // namespace platform
