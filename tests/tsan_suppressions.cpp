// SPDX-License-Identifier: MIT
// Linked into every test program of a ThreadSanitizer build, and into no other build.
//
// Qt and GLib are not built with the sanitizer, so it sees their memory traffic
// (allocations, copies, frees) without the locks they take around it. Qt's own worker
// threads (its image and font work, its thread pool) each run a GLib event dispatcher, and
// GLib hands memory from one to the next under locks built directly on futexes. Both show
// up as races inside those libraries that are not ours. Calls made from them are therefore
// ignored; every access made by the program, the layer and the tests is still checked.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
