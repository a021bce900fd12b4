// SPDX-License-Identifier: MIT
// The program's own resources, found and read the Win32 way: the dialog template, the icon
// group and its images, the version block, the language a lookup falls back to, and the
// errors for what is not there. The test program carries the program's resource script.
#include "conform.h"

#include <cstring>

#include "resource.h"

namespace {

// Looks up the program's own resources and checks their raw bytes. Load turns a lookup's result
// into a pointer and a size, and a failed lookup into an empty Found, so the tests can nest the
// calls and assert once on the data. They then read fields at fixed byte offsets with Word and
// Dword. The remaining tests check the lookups themselves: which languages are found, and which
// error tells what is missing. Found only points at the data, and nothing here frees it.
struct Found {
  const BYTE* data = nullptr;
  DWORD size = 0;
};

Found Load(HRSRC info) {
  Found f;
  if (!info) return f;
  HMODULE self = GetModuleHandleA(nullptr);
  HGLOBAL loaded = LoadResource(self, info);
  if (!loaded) return f;
  f.data = static_cast<const BYTE*>(LockResource(loaded));
  // The size is asked of the lookup's HRSRC, not of the handle LoadResource gave.
  f.size = SizeofResource(self, info);
  return f;
}

// Builds the little-endian value byte by byte, so the pointer needs no alignment.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
// The low word comes first: the bytes E8 02 00 00 give 0x02E8, which is 744.
DWORD Dword(const BYTE* p) { return Word(p) | (static_cast<DWORD>(Word(p + 2)) << 16); }

TEST(Resources, TheDialogTemplateIsAnExtendedTemplateOfElevenItems) {
  Found dlg = Load(FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_VANTREL_DIALOG), RT_DIALOG));
  ASSERT_NE(dlg.data, nullptr);
  // The last field read below is the two bytes at offset 24, so 26 bytes must be there.
  ASSERT_GE(dlg.size, 26u);
  EXPECT_EQ(Word(dlg.data), 1);          // dlgVer
  EXPECT_EQ(Word(dlg.data + 2), 0xFFFF);  // signature
  EXPECT_TRUE(Dword(dlg.data + 12) & DS_SETFONT);
  EXPECT_EQ(Word(dlg.data + 16), 11);  // cDlgItems
  // The dialog's width and height, in dialog units. The position lies before them, at offsets 18
  // and 20.
  EXPECT_EQ(Word(dlg.data + 22), 173);
  EXPECT_EQ(Word(dlg.data + 24), 207);
}

TEST(Resources, TheIconGroupNamesTwoImagesOfTheSizesItStates) {
  // The icons are in Russian only; a lookup without a language still finds them.
  Found group = Load(FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON));
  ASSERT_NE(group.data, nullptr);
  // A header of 6 bytes and two entries of 14 make 34.
  ASSERT_EQ(group.size, 6u + 2 * 14u);
  EXPECT_EQ(Word(group.data), 0);      // reserved
  EXPECT_EQ(Word(group.data + 2), 1);  // icons
  ASSERT_EQ(Word(group.data + 4), 2);
  const DWORD expected[] = {744, 296};
  const BYTE widths[] = {32, 16};
  for (int i = 0; i < 2; ++i) {
    // The second entry starts at 6 + 14 = 20. Within an entry, byte 0 is the width, offset 8 the
    // image's size in bytes and offset 12 its resource id.
    const BYTE* entry = group.data + 6 + 14 * i;
    EXPECT_EQ(entry[0], widths[i]);
    EXPECT_EQ(Dword(entry + 8), expected[i]);
    // The group holds no pixels, only ids; each image is an RT_ICON resource with a lookup of its
    // own, whose real size must match the one the group states.
    Found image = Load(FindResourceA(nullptr, MAKEINTRESOURCEA(Word(entry + 12)), RT_ICON));
    ASSERT_NE(image.data, nullptr) << i;
    EXPECT_EQ(image.size, expected[i]);
    EXPECT_EQ(Dword(image.data), 40u) << "a BITMAPINFOHEADER";
  }
}

TEST(Resources, TheVersionBlockStartsWithItsKey) {
  Found version = Load(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_VERSION));
  ASSERT_NE(version.data, nullptr);
  // Three words come before the key, and the key takes 32 bytes: 15 characters and a null, two
  // bytes each.
  ASSERT_GT(version.size, 6u + 32u);
  EXPECT_EQ(Word(version.data), version.size);  // wLength
  const char key[] = "VS_VERSION_INFO";
  // The key is stored as UTF-16, so character i lies at 6 + 2 * i, the one at index 3 at offset
  // 12. The loop runs over sizeof key and so compares the terminating null too.
  for (size_t i = 0; i < sizeof key; ++i) EXPECT_EQ(Word(version.data + 6 + 2 * i), static_cast<BYTE>(key[i])) << i;
}

struct LanguageCase {
  const char* name;
  LPCSTR type;
  WORD id;
  WORD language;
  bool found;
};

class Language : public testing::TestWithParam<LanguageCase> {};

TEST_P(Language, AnExactLookupFindsOnlyTheLanguageThere) {
  const LanguageCase& c = GetParam();
  // Cleared so that an error left by an earlier call cannot pass for this one's.
  SetLastError(0);
  HRSRC info = FindResourceExA(nullptr, c.type, MAKEINTRESOURCEA(c.id), c.language);
  EXPECT_EQ(info != nullptr, c.found);
  if (!c.found) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  }
}

// Each resource is asked for in both languages. The type and id exist in all four cases, so a miss
// can only be due to the language.
INSTANTIATE_TEST_SUITE_P(
    Lookups, Language,
    testing::Values(
        LanguageCase{"DialogInEnglish", RT_DIALOG, IDD_VANTREL_DIALOG, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), true},
        LanguageCase{"DialogNotInRussian", RT_DIALOG, IDD_VANTREL_DIALOG, MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT),
                     false},
        LanguageCase{"IconsInRussian", RT_GROUP_ICON, IDR_MAINFRAME, MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), true},
        LanguageCase{"IconsNotInEnglish", RT_GROUP_ICON, IDR_MAINFRAME, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resources, WhatIsNotThereIsReportedByWhatIsMissing) {
  SetLastError(0);
  // The module has dialogs but none with this id, so the error names the id. Below, the id is a
  // real one but the type has no resources at all, and the error names the type.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(999), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_VANTREL_DIALOG), RT_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

}  // namespace
