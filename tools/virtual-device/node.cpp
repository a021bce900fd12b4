// SPDX-License-Identifier: MIT
#include "node.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <string_view>

// hidraw nodes carry the device's phys string in their parent's uevent, which tells ours
// apart from any other device with the same identifiers. The kernel lists the node in
// /sys/class/hidraw a moment before devtmpfs makes /dev/hidrawN, and a node of that name can
// still be a removed device's: ours is ready to open once the character device there has
// the number sysfs states (the kernel's open then waits until hidraw has the device).
std::string FindNode(const std::string& phys) {
  std::string result;
  DIR* dir = opendir("/sys/class/hidraw");
  if (!dir) return result;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "hidraw", 6) != 0) continue;
    const std::string sys = std::string("/sys/class/hidraw/") + e->d_name;
    FILE* f = std::fopen((sys + "/device/uevent").c_str(), "r");
    if (!f) continue;
    char line[256];
    bool match = false;
    while (std::fgets(line, sizeof line, f)) {
      std::string_view l = line;
      if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
      if (l.substr(0, 9) == "HID_PHYS=" && l.substr(9) == phys) match = true;
    }
    std::fclose(f);
    if (!match) continue;
    unsigned major = 0, minor = 0;
    bool numbered = false;
    if (FILE* d = std::fopen((sys + "/dev").c_str(), "r")) {
      numbered = std::fscanf(d, "%u:%u", &major, &minor) == 2;
      std::fclose(d);
    }
    const std::string node = std::string("/dev/") + e->d_name;
    struct stat st;
    if (numbered && ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(major, minor))
      result = node;
    break;
  }
  closedir(dir);
  return result;
}
