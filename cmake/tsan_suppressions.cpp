// SPDX-License-Identifier: MIT
// Linked into every executable of a ThreadSanitizer build (cmake/VantrelOptions.cmake): the
// programs, the benchmark, the tools and the tests alike, and into no other build.
//
// Qt and GLib are not built with the sanitizer, so it sees their memory traffic
// (allocations, copies, frees) without the locks they take around it. Qt's own worker
// threads (its image and font work, its thread pool, and the D-Bus thread that Qt starts in
// any program once it talks to the session bus, as the accessibility bridge does) each run a
// GLib event dispatcher, and GLib hands memory from one to the next under locks built
// directly on futexes. Both show up as races inside those libraries that are not ours: an
// event that libQt6DBus allocates in its thread and libQt6Core frees in the main thread,
// say. Calls made from them are therefore ignored; every access made by the program, the
// layer and the tests is still checked.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libQt6DBus.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
