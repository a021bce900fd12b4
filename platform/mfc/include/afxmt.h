// SPDX-License-Identifier: MIT
// afxmt.h: the framework's synchronisation objects.
#ifndef __AFXMT_H__
#define __AFXMT_H__

#include <afxwin.h>

// A kernel object owned by the wrapper: closed when the wrapper is destroyed.
class CSyncObject : public CObject {
 public:
  explicit CSyncObject(LPCTSTR pstrName);
  ~CSyncObject() override;

  operator HANDLE() const { return m_hObject; }

  virtual BOOL Lock(DWORD dwTimeout = INFINITE);
  virtual BOOL Unlock() = 0;

  HANDLE m_hObject = nullptr;
};

class CEvent : public CSyncObject {
 public:
  // All arguments zero: an unnamed, automatic-reset event that is not signalled, with the
  // default security.
  explicit CEvent(BOOL bInitiallyOwn = FALSE, BOOL bManualReset = FALSE, LPCTSTR lpszName = nullptr,
                  LPSECURITY_ATTRIBUTES lpsaAttribute = nullptr);

  BOOL SetEvent() { return ::SetEvent(m_hObject); }
  BOOL ResetEvent() { return ::ResetEvent(m_hObject); }
  BOOL Unlock() override { return TRUE; }
};

#endif  // __AFXMT_H__
