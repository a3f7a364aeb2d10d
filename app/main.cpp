#include "app/MainForm.h"
#include "platform/Toolkit.h"

int main() {
  if (!platform::InitializeToolkit()) return 0;
  CreateMainForm();
  RunMessageLoop(MainForm);
  ReleaseMainForm();
  return 0;
}
