// SPDX-License-Identifier: MIT
// The framework's text object.
#include <afxwin.h>

#include <cstring>

LPTSTR CString::GetBuffer(int nMinBufLength) {
  size_t want = nMinBufLength > 0 ? static_cast<size_t>(nMinBufLength) : 0;
  if (m_str.size() < want) m_str.resize(want);
  return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
  if (nNewLength < 0) {
    m_str.resize(std::strlen(m_str.c_str()));
  } else {
    m_str.resize(static_cast<size_t>(nNewLength));
  }
}
