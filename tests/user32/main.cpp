// The window thread is the test program's main thread, as it is the program's.
#include <gtest/gtest.h>
#include <u32/layer.h>

// Qt's libraries are not instrumented: the thread sanitizer sees their memory traffic
// without the locks Qt takes around it and reports races between Qt's own worker threads
// (painting, images, fonts). What the layer itself does is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 2;
  int rc = RUN_ALL_TESTS();
  u32::ShutdownApplication();
  return rc;
}
