// SPDX-License-Identifier: MIT
// Control wrappers.
#include <afxwin.h>

void CListBox::GetText(int nIndex, CString& rString) const {
  int len = GetTextLen(nIndex);
  if (len < 0) {
    rString.Empty();
    return;
  }
  GetText(nIndex, rString.GetBuffer(len + 1));
  rString.ReleaseBuffer(len);
}
