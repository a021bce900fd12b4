// SPDX-License-Identifier: MIT
// FindResource and friends over .res images: the one embedded in the program and any that
// AddImageModule() was given. An HMODULE is the address of a module record, an HRSRC the
// address of an entry of its parsed image and an HGLOBAL the address of the data itself;
// records are never freed, not even by the destructors that run at exit, so every handle
// stays valid as long as any thread may use it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include "res/layer.h"

// Labels around the .res bytes in the .rsrc section (cmake/VantrelResources.cmake). Weak, so
// a program built without resources links too and simply has none.
extern "C" {
extern const std::uint8_t vantrel_rsrc_begin[] __attribute__((weak));
extern const std::uint8_t vantrel_rsrc_end[] __attribute__((weak));
}

namespace res {
namespace {

struct Module {
  std::vector<std::uint8_t> owned;  // the copy AddImageModule() keeps; empty for the program
  bool hasImage = false;            // false: no resource section, or a malformed one
  std::vector<Entry> entries;
};

// The program's own resources. A damaged section is treated as no section at all.
const Module& programModule() {
  static const Module* module = [] {
    auto* m = new Module;
    const auto image = EmbeddedImage();
    if (auto entries = ParseImage(image)) {
      m->hasImage = !image.empty();
      m->entries = std::move(*entries);
    }
    return m;
  }();
  return *module;
}

// Modules made from caller-supplied images. A deque keeps each record where it is.
struct Registry {
  std::mutex mutex;
  std::deque<Module> modules;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

HMODULE handleOf(const Module& m) { return reinterpret_cast<HMODULE>(const_cast<Module*>(&m)); }

// The module a handle names: null is the program, as on Windows.
const Module* moduleOf(HMODULE h) {
  const Module& program = programModule();
  if (h == nullptr || h == handleOf(program)) return &program;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const Module& m : r.modules)
    if (handleOf(m) == h) return &m;
  return nullptr;
}

bool holds(const Module& m, const Entry* e) {
  if (m.entries.empty()) return false;
  const Entry* first = m.entries.data();
  const Entry* last = first + m.entries.size();
  if (std::less<const Entry*>()(e, first) || !std::less<const Entry*>()(e, last)) return false;
  const auto offset = reinterpret_cast<std::uintptr_t>(e) - reinterpret_cast<std::uintptr_t>(first);
  return offset % sizeof(Entry) == 0;
}

// The entry an HRSRC names, whichever module it came from.
const Entry* entryOf(HRSRC h) {
  const auto* e = reinterpret_cast<const Entry*>(h);
  if (e == nullptr) return nullptr;
  if (holds(programModule(), e)) return e;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const Module& m : r.modules)
    if (holds(m, e)) return e;
  return nullptr;
}

// A type or name as the caller gives it: MAKEINTRESOURCE(n), "#n" (decimal, as Windows reads
// it) or a name, compared without regard to ASCII case as Windows compares resource names.
struct Query {
  bool isOrdinal = true;
  WORD ordinal = 0;
  std::string_view name;
};

Query queryOf(LPCSTR s) {
  Query q;
  if (IS_INTRESOURCE(s)) {
    q.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(s));
    return q;
  }
  const std::string_view text(s);
  if (text.size() >= 2 && text.size() <= 6 && text[0] == '#' &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned value = 0;
    for (char c : text.substr(1)) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value <= 0xFFFF) {
      q.ordinal = static_cast<WORD>(value);
      return q;
    }
  }
  q.isOrdinal = false;
  q.name = text;
  return q;
}

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Names are 8-bit text: a byte above 0x7F stands for the character of the same value.
bool matches(const Id& id, const Query& q) {
  if (id.isOrdinal != q.isOrdinal) return false;
  if (id.isOrdinal) return id.ordinal == q.ordinal;
  if (id.name.size() != q.name.size()) return false;
  for (size_t i = 0; i < id.name.size(); ++i) {
    const auto c = static_cast<char16_t>(static_cast<unsigned char>(q.name[i]));
    if (asciiUpper(id.name[i]) != asciiUpper(c)) return false;
  }
  return true;
}

constexpr WORD primaryLanguage(WORD lang) { return lang & 0x3FF; }

// Which of the resource's languages a request gets. A particular language must be there.
// A neutral request (FindResourceA asks for LANG_NEUTRAL) goes down the Windows fallback:
// the user's language, its primary language, the neutral ones, English (United States),
// and at last whichever the image has, the lowest language identifier first as Windows
// keeps a module's resources sorted.
const Entry* pickLanguage(const std::vector<const Entry*>& candidates, WORD wanted) {
  auto find = [&](WORD lang) -> const Entry* {
    for (const Entry* e : candidates)
      if (e->language == lang) return e;
    return nullptr;
  };
  if (primaryLanguage(wanted) != 0) return find(wanted);
  const WORD order[] = {kUserDefaultLanguage,
                        primaryLanguage(kUserDefaultLanguage),
                        wanted,
                        MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                        0x0800 /* LANG_NEUTRAL, SUBLANG_SYS_DEFAULT */,
                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                        LANG_ENGLISH};
  for (WORD lang : order)
    if (const Entry* e = find(lang)) return e;
  const auto lowest = std::min_element(candidates.begin(), candidates.end(),
                                       [](const Entry* a, const Entry* b) { return a->language < b->language; });
  return lowest == candidates.end() ? nullptr : *lowest;
}

}  // namespace

std::span<const std::uint8_t> EmbeddedImage() {
  const std::uint8_t* begin = vantrel_rsrc_begin;
  const std::uint8_t* end = vantrel_rsrc_end;
  if (begin == nullptr || end == nullptr || std::less<const std::uint8_t*>()(end, begin)) return {};
  return {begin, end};
}

HMODULE AddImageModule(std::span<const std::uint8_t> image) {
  Module m;
  m.owned.assign(image.begin(), image.end());
  auto entries = ParseImage(m.owned);  // the entries point into m.owned, which moves intact
  if (!entries) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  m.hasImage = !m.owned.empty();
  m.entries = std::move(*entries);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.modules.push_back(std::move(m));
  return handleOf(r.modules.back());
}

}  // namespace res

using res::Entry;

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  // The program is the only module there is, and it is asked for without a name.
  if (lpModuleName != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return res::handleOf(res::programModule());
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr && hModule != GetModuleHandleA(nullptr)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (lpFilename == nullptr || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // As on Windows: a buffer that is too short gets as much as fits, terminated, the full
  // size as the result and ERROR_INSUFFICIENT_BUFFER.
  DWORD len = static_cast<DWORD>(n);
  if (len >= nSize) {
    std::memcpy(lpFilename, path, nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path, len);
  lpFilename[len] = '\0';
  return len;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR) {
  SetLastError(hModule != nullptr && hModule != GetModuleHandleA(nullptr) ? ERROR_MOD_NOT_FOUND : ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  const res::Module* m = res::moduleOf(hModule);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!m->hasImage) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const res::Query type = res::queryOf(lpType);
  const res::Query name = res::queryOf(lpName);
  bool typeSeen = false;
  std::vector<const Entry*> candidates;
  for (const Entry& e : m->entries) {
    if (!res::matches(e.type, type)) continue;
    typeSeen = true;
    if (res::matches(e.name, name)) candidates.push_back(&e);
  }
  if (candidates.empty()) {
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const Entry* e = res::pickLanguage(candidates, wLanguage);
  if (e == nullptr) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<Entry*>(e));
}

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  return FindResourceExA(hModule, lpType, lpName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const Entry* e = res::entryOf(hResInfo);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A resource with no data still loads; its address is where its data would begin.
  return const_cast<std::uint8_t*>(e->data.data());
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const Entry* e = res::entryOf(hResInfo);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(e->data.size());
}
