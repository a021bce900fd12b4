// Linked into the test programs of a ThreadSanitizer build only.
//
// Qt starts worker threads of its own (its thread pool), and each runs a GLib event
// dispatcher. GLib passes memory between those threads under locks built directly on
// futexes, which the sanitizer cannot see because GLib is not built with it, so a block one
// worker allocated and a later worker freed is reported as a race. Reports whose stacks run
// through GLib are therefore dropped; everything in our own code is still checked.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() { return "race:libglib-2.0.so\n"; }
