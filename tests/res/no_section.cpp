// SPDX-License-Identifier: MIT
// A program linked with the resource layer but built without resources: it must find
// nothing, and say why the Windows way. Exit status 0 when it does.
#include <cstdio>

#include "res/layer.h"

int main() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::printf("FAILED: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
      ++failures;
    }
  };
  check(res::EmbeddedImage().empty(), "no embedded image");
  check(GetModuleHandleA(nullptr) != nullptr, "the program still has a module handle");
  SetLastError(0);
  check(FindResourceA(nullptr, MAKEINTRESOURCEA(102), RT_DIALOG) == nullptr, "FindResourceA finds nothing");
  check(GetLastError() == ERROR_RESOURCE_DATA_NOT_FOUND, "ERROR_RESOURCE_DATA_NOT_FOUND");
  SetLastError(0);
  check(FindResourceExA(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEA(128), 1049) == nullptr,
        "FindResourceExA finds nothing");
  check(GetLastError() == ERROR_RESOURCE_DATA_NOT_FOUND, "ERROR_RESOURCE_DATA_NOT_FOUND");
  std::printf("%d passed, %d failed\n", 6 - failures, failures);
  return failures == 0 ? 0 : 1;
}
