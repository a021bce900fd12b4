// SPDX-License-Identifier: MIT
// Windows: the handle map, subclassing, and the routing of messages through message maps.
#include <afxwin.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "afximpl.h"

namespace {

// Windows are attached on the UI thread, but a worker may ask for the object of a window
// (FromHandle) while it sends to it, so the maps are guarded.
struct HandleMaps {
  std::mutex lock;
  std::unordered_map<HWND, CWnd*> permanent;                  // objects attached by the program
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;  // wrappers made by FromHandle
};

HandleMaps& Maps() {
  static HandleMaps* maps = new HandleMaps;  // outlives every window object, also static ones
  return *maps;
}

// The message the current window procedure of this thread is handling, for Default().
thread_local const MSG* t_pLastMsg = nullptr;

thread_local CWnd* t_pWndInit = nullptr;
thread_local HHOOK t_hHookOldCbtFilter = nullptr;

// Sees every window of this thread as it is born, before its first message, and attaches the
// object waiting for it, so that object handles WM_SETFONT and WM_INITDIALOG itself.
LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    CWnd* pWnd = t_pWndInit;
    if (pWnd != nullptr && pWnd->m_hWnd == nullptr) {
      t_pWndInit = nullptr;
      pWnd->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
  }
  return ::CallNextHookEx(t_hHookOldCbtFilter, code, wParam, lParam);
}

}  // namespace

void AfxHookWindowCreate(CWnd* pWnd) {
  if (t_hHookOldCbtFilter == nullptr)
    t_hHookOldCbtFilter = ::SetWindowsHookExA(WH_CBT, &AfxCbtFilterHook, nullptr, ::GetCurrentThreadId());
  t_pWndInit = pWnd;
}

void AfxUnhookWindowCreate() {
  if (t_hHookOldCbtFilter != nullptr) {
    ::UnhookWindowsHookEx(t_hHookOldCbtFilter);
    t_hHookOldCbtFilter = nullptr;
  }
  t_pWndInit = nullptr;
}

// ---------------------------------------------------------------------------------------
// Message maps

const AFX_MSGMAP_ENTRY* AFXAPI AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* lpEntry, UINT nMsg, UINT nCode,
                                                  UINT nID) {
  for (; lpEntry->nSig != AfxSig_end; ++lpEntry) {
    if (lpEntry->nMessage == nMsg && lpEntry->nCode == nCode && nID >= lpEntry->nID && nID <= lpEntry->nLastID)
      return lpEntry;
  }
  return nullptr;
}

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(map->lpEntries, WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (e != nullptr && e->nSig == AfxSig_vv) {
      (this->*e->pfn)();
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------------------
// The handle map

CWnd::~CWnd() {
  // The window may outlive its object (a control of a dialog that is still open); it goes
  // back to its own procedure so no message reaches the object any more.
  if (m_hWnd != nullptr) {
    if (m_pfnSuper != nullptr) UnsubclassWindow();
    else Detach();
  }
  AfxForgetMainWnd(this);
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  HandleMaps& maps = Maps();
  std::lock_guard<std::mutex> guard(maps.lock);
  auto it = maps.permanent.find(hWnd);
  return it != maps.permanent.end() ? it->second : nullptr;
}

CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  HandleMaps& maps = Maps();
  std::lock_guard<std::mutex> guard(maps.lock);
  auto it = maps.permanent.find(hWnd);
  if (it != maps.permanent.end()) return it->second;
  std::unique_ptr<CWnd>& temp = maps.temporary[hWnd];
  if (!temp) {
    temp = std::make_unique<CWnd>();
    temp->m_hWnd = hWnd;
  }
  return temp.get();
}

BOOL CWnd::Attach(HWND hWndNew) {
  if (hWndNew == nullptr || m_hWnd != nullptr) return FALSE;
  HandleMaps& maps = Maps();
  std::lock_guard<std::mutex> guard(maps.lock);
  if (!maps.permanent.emplace(hWndNew, this).second) return FALSE;
  maps.temporary.erase(hWndNew);
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd == nullptr) return nullptr;
  HandleMaps& maps = Maps();
  std::lock_guard<std::mutex> guard(maps.lock);
  auto it = maps.permanent.find(hWnd);
  if (it != maps.permanent.end() && it->second == this) maps.permanent.erase(it);
  m_hWnd = nullptr;
  return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!Attach(hWnd)) return FALSE;
  WNDPROC oldProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  if (oldProc == nullptr) {
    Detach();
    return FALSE;
  }
  if (oldProc != &AfxWndProc) m_pfnSuper = oldProc;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  HWND hWndControl = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
  return hWndControl != nullptr && SubclassWindow(hWndControl);
}

HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  if (m_pfnSuper != nullptr) {
    ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
  }
  return Detach();
}

// ---------------------------------------------------------------------------------------
// Routing

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  if (pWnd == nullptr) return ::DefWindowProcA(hWnd, message, wParam, lParam);

  MSG msg{hWnd, message, wParam, lParam, 0, {0, 0}};
  const MSG* pPrevMsg = t_pLastMsg;
  t_pLastMsg = &msg;
  LRESULT lResult;
  if (message == WM_NCDESTROY) {
    // The window's last message: its previous procedure still sees it, then the object
    // lets go of the window.
    lResult = pWnd->DefWindowProc(message, wParam, lParam);
    AfxForgetMainWnd(pWnd);
    pWnd->Detach();
    pWnd->m_pfnSuper = nullptr;
    pWnd->PostNcDestroy();
  } else {
    lResult = pWnd->WindowProc(message, wParam, lParam);
  }
  t_pLastMsg = pPrevMsg;
  return lResult;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT lResult = 0;
  if (!OnWndMsg(message, wParam, lParam, &lResult)) lResult = DefWindowProc(message, wParam, lParam);
  return lResult;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 1;
    return TRUE;
  }
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(map->lpEntries, message, 0, 0);
    if (e == nullptr) continue;
    // Each handler is called back through the type its row was made from.
    switch (e->nSig) {
      case AfxSig_vv:
        (this->*e->pfn)();
        *pResult = 0;
        return TRUE;
      case AfxSig_hv: {
        auto pfn = AfxPmsgTo<HCURSOR (CWnd::*)()>(e->pfn);
        *pResult = reinterpret_cast<LRESULT>((this->*pfn)());
        return TRUE;
      }
      case AfxSig_bv: {
        auto pfn = AfxPmsgTo<BOOL (CWnd::*)()>(e->pfn);
        *pResult = (this->*pfn)();
        return TRUE;
      }
      default:
        return FALSE;
    }
  }
  return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper != nullptr) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  const MSG* pMsg = t_pLastMsg;
  if (pMsg == nullptr) return 0;
  return DefWindowProc(pMsg->message, pMsg->wParam, pMsg->lParam);
}

void CWnd::PostNcDestroy() {}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------------------
// Thin wrappers over the window functions

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
void CWnd::GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}
LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendDlgItemMessageA(m_hWnd, nID, message, wParam, lParam);
}

void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}
HICON CWnd::GetIcon(BOOL bBigIcon) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
}

void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }
int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
  return ::GetWindowTextA(m_hWnd, lpszStringBuf, nMaxCount);
}
void CWnd::GetWindowText(CString& rString) const {
  int len = ::GetWindowTextLengthA(m_hWnd);
  ::GetWindowTextA(m_hWnd, rString.GetBuffer(len + 1), len + 1);
  rString.ReleaseBuffer();
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* PASCAL CWnd::GetFocus() { return FromHandle(::GetFocus()); }
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::DestroyWindow() { return m_hWnd != nullptr && ::DestroyWindow(m_hWnd); }

// ---------------------------------------------------------------------------------------
// Paint context

CPaintDC::CPaintDC(CWnd* pWnd) : m_ps{}, m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
