// SPDX-License-Identifier: MIT
// The program's own module: its file name, as the framework takes the application's name
// from it, and what a buffer that is too short gets.
#include "conform.h"

#include <cstring>
#include <string>

namespace {

std::string FullName() {
  char path[4096] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, n);
}

TEST(ModuleFileName, NamesTheProgramsOwnFileByItsFullPath) {
  const std::string name = FullName();
  ASSERT_FALSE(name.empty());
  const size_t slash = name.find_last_of("/\\");
  ASSERT_NE(slash, std::string::npos) << name;
  EXPECT_EQ(name.compare(slash + 1, std::strlen("win32_res"), "win32_res"), 0) << name;
  char again[4096] = {};
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), again, sizeof again), name.size());
  EXPECT_EQ(name, again);
}

TEST(ModuleFileName, AShortBufferGetsWhatFitsTerminatedAndTheError) {
  const std::string name = FullName();
  ASSERT_GT(name.size(), 5u);
  char small[6];
  std::memset(small, 'x', sizeof small);
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), static_cast<DWORD>(sizeof small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  if (conform::UnderWine()) {
    // Wine 8 fills the whole buffer and leaves out the terminating null, as Windows XP did;
    // Windows since Vista truncates to nSize characters with the null, which our layer does.
    EXPECT_EQ(std::string(small, sizeof small), name.substr(0, sizeof small));
  } else {
    EXPECT_EQ(std::string(small), name.substr(0, sizeof small - 1));
  }
}

}  // namespace
