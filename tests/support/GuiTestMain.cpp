// The main of every test that needs the window toolkit: the toolkit starts
// once on the main thread, which the tests then use as the GUI thread.
#include <gtest/gtest.h>

#include "platform/Toolkit.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!platform::InitializeToolkit()) {
    fprintf(stderr, "no display: run the GUI tests under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
