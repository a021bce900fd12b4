// SPDX-License-Identifier: MIT
// The keyboard state: GetKeyState, GetKeyboardState and SetKeyboardState.
#include "internal.h"

#include <cstring>

namespace u32 {
namespace {

// The thread's keyboard state as SetKeyboardState leaves it. Qt's own key input reaches the
// dialog manager with its modifiers, so only what a caller set lives here.
thread_local BYTE t_keys[256] = {};
// The Shift key of the key event the dialog manager is handling.
bool g_shift = false;

}  // namespace

void NoteShift(bool down) { g_shift = down; }

bool ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace u32

using namespace u32;

SHORT GetKeyState(int vk) {
  bool down = (vk >= 0 && vk < 256 && (t_keys[vk] & 0x80)) || (vk == VK_SHIFT && g_shift);
  return static_cast<SHORT>(down ? 0x8000 | (t_keys[vk & 0xFF] & 1) : (t_keys[vk & 0xFF] & 1));
}

BOOL GetKeyboardState(PBYTE keys) {
  if (!keys) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(keys, t_keys, sizeof t_keys);
  return TRUE;
}

BOOL SetKeyboardState(LPBYTE keys) {
  if (!keys) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(t_keys, keys, sizeof t_keys);
  return TRUE;
}
