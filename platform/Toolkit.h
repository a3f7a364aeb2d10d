#pragma once

namespace platform {

// Starts the window toolkit on the calling thread, which becomes the GUI
// thread; false when there is no display to show windows on.
bool InitializeToolkit();

}  // namespace platform
