#include <gtest/gtest.h>
#include <u32/layer.h>

// Under the thread sanitizer: Qt's libraries are not instrumented, so the sanitizer sees
// their memory traffic (allocations, copies) without the locks Qt takes around it, and
// reports races inside Qt's own threads (its image and font work) that are not ours.
// Accesses made by the program and the layer are still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 1;
  int result = RUN_ALL_TESTS();
  u32::ShutdownApplication();
  return result;
}
