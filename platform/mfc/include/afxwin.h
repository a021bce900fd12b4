// SPDX-License-Identifier: MIT
// afxwin.h: the dialog framework the program is written against - the application object,
// windows with message maps, modal dialogs, data exchange, control wrappers, the text
// object, worker threads, the paint context and rectangles.
//
// Only what a dialog application of this size uses is here. The classes keep the framework's
// names, members and calling conventions so that the program reads as ordinary code for it;
// everything underneath is carried out through the Win32 layer (user32, kernel32).
#ifndef __AFXWIN_H__
#define __AFXWIN_H__

#include <windows.h>

#include <afxres.h>  // the framework's command identifiers (ID_HELP) and IDC_STATIC

#include <bit>
#include <string>

#define AFXAPI
#define AFX_CDECL
#ifndef PASCAL  // the Windows SDK has its own
#define PASCAL
#endif
#define afx_msg
#define AFX_MSG_CALL

class CCmdTarget;
class CWnd;
class CDialog;
class CWinApp;
class CWinThread;
class CDataExchange;

// ---------------------------------------------------------------------------------------
// Objects

class CObject {
 public:
  virtual ~CObject() = default;

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// ---------------------------------------------------------------------------------------
// Text: 8-bit characters, value semantics.

class CString {
 public:
  CString() = default;
  CString(const CString& s) = default;
  CString(LPCTSTR psz) : m_str(psz != nullptr ? psz : "") {}
  CString(TCHAR ch, int nRepeat = 1) : m_str(nRepeat > 0 ? static_cast<size_t>(nRepeat) : 0, ch) {}

  CString& operator=(const CString& s) = default;
  CString& operator=(LPCTSTR psz) {
    m_str = psz != nullptr ? psz : "";
    return *this;
  }
  CString& operator=(TCHAR ch) {
    m_str.assign(1, ch);
    return *this;
  }
  CString& operator+=(const CString& s) {
    m_str += s.m_str;
    return *this;
  }
  CString& operator+=(LPCTSTR psz) {
    if (psz != nullptr) m_str += psz;
    return *this;
  }
  CString& operator+=(TCHAR ch) {
    m_str += ch;
    return *this;
  }

  // The text stays valid until the string is next changed.
  operator LPCTSTR() const { return m_str.c_str(); }
  int GetLength() const { return static_cast<int>(m_str.size()); }
  BOOL IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  TCHAR GetAt(int nIndex) const { return m_str[static_cast<size_t>(nIndex)]; }
  TCHAR operator[](int nIndex) const { return GetAt(nIndex); }
  int Compare(LPCTSTR psz) const { return m_str.compare(psz != nullptr ? psz : ""); }

  // Room for nMinBufLength characters and a terminator; ReleaseBuffer takes the length
  // from the terminator (or from nNewLength when that is not -1).
  LPTSTR GetBuffer(int nMinBufLength);
  void ReleaseBuffer(int nNewLength = -1);

  friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CString& a, LPCTSTR b) { return a.Compare(b) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, LPCTSTR b) { return !(a == b); }
  friend CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
  }
  friend CString operator+(const CString& a, LPCTSTR b) {
    CString r(a);
    r += b;
    return r;
  }

 private:
  std::string m_str;
};

// ---------------------------------------------------------------------------------------
// Rectangles and points

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& rc) : RECT(rc) {}
  CRect(LPCRECT lprc) : RECT(*lprc) {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  void SetRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
};

// ---------------------------------------------------------------------------------------
// Message maps
//
// A class's map is a static table of rows, each pairing a message (with the notification
// code and the range of command or control identifiers it applies to) with a member
// handler and the shape in which that handler is called. The table ends with a row of
// zeros; the map also names the accessor of its base class's map, so a message that the
// class does not handle is looked for in its bases in turn.

typedef void (CCmdTarget::*AFX_PMSG)();

// How a handler is called: its arguments and what becomes the message's result.
enum AfxSig : UINT_PTR {
  AfxSig_end = 0,  // end of the map
  AfxSig_vv,       // void handler(): result 0
  AfxSig_hv,       // HANDLE (HICON, HCURSOR ...) handler(): the handle is the result
  AfxSig_bv,       // BOOL handler(): the result
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;   // window message
  UINT nCode;      // notification code (WM_COMMAND) or 0
  UINT nID;        // first command or control identifier (WM_COMMAND) or 0
  UINT nLastID;    // last identifier of the range, or 0
  UINT_PTR nSig;   // AfxSig: how pfn is called
  AFX_PMSG pfn;    // the handler
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (PASCAL* pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The handler of a row with a result is stored with its own type erased and called back
// through exactly that type (see the dispatch in wincore.cpp).
template <class T>
inline AFX_PMSG AfxPmsgFrom(T pfn) {
  static_assert(sizeof(T) == sizeof(AFX_PMSG));
  return std::bit_cast<AFX_PMSG>(pfn);
}
template <class T>
inline T AfxPmsgTo(AFX_PMSG pfn) {
  static_assert(sizeof(T) == sizeof(AFX_PMSG));
  return std::bit_cast<T>(pfn);
}

#define DECLARE_MESSAGE_MAP()                        \
 protected:                                          \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
  virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }     \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                              \
    using ThisClass [[maybe_unused]] = theClass;                                        \
    using TheBaseClass = baseClass;                                                     \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                               \
  { 0, 0, 0, 0, AfxSig_end, static_cast<AFX_PMSG>(nullptr) }                            \
  };                                                                                    \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                   \
  }

// Commands and control notifications (WM_COMMAND).
#define CN_COMMAND 0

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<WORD>(id), static_cast<WORD>(id), AfxSig_vv, \
   static_cast<AFX_PMSG>(&ThisClass::memberFxn)},

#define ON_CONTROL(wNotifyCode, id, memberFxn) \
  {WM_COMMAND, static_cast<WORD>(wNotifyCode), static_cast<WORD>(id), static_cast<WORD>(id), \
   AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::memberFxn)},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

// Window messages with the framework's standard handlers.
#define ON_WM_PAINT() \
  {WM_PAINT, 0, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(static_cast<void (CWnd::*)()>(&ThisClass::OnPaint))},

#define ON_WM_CLOSE() \
  {WM_CLOSE, 0, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(static_cast<void (CWnd::*)()>(&ThisClass::OnClose))},

#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, \
   AfxPmsgFrom(static_cast<HCURSOR (CWnd::*)()>(&ThisClass::OnQueryDragIcon))},

// Finds the row of a map (not of its bases) for a message; nullptr when there is none.
const AFX_MSGMAP_ENTRY* AFXAPI AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* lpEntry, UINT nMsg,
                                                  UINT nCode, UINT nID);

// ---------------------------------------------------------------------------------------
// Command targets

class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;

  // Carries out command nID (notification nCode) through this object's map and its bases;
  // FALSE when no row takes it.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

 protected:
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  friend class CWnd;
};

// ---------------------------------------------------------------------------------------
// Windows

class CWnd : public CCmdTarget {
 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  ~CWnd() override;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The object attached to a window. FromHandle makes a framework-owned wrapper for a
  // window that no object is attached to; it lives as long as the process.
  static CWnd* PASCAL FromHandle(HWND hWnd);
  static CWnd* PASCAL FromHandlePermanent(HWND hWnd);

  BOOL Attach(HWND hWndNew);
  HWND Detach();
  // Attaches and routes the window's messages through this object's message map; what the
  // map does not handle goes on to the window's previous procedure.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();

  CWnd* GetDlgItem(int nID) const;
  void GetDlgItem(int nID, HWND* phWnd) const;
  int GetDlgCtrlID() const;
  CWnd* GetParent() const;

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  void GetClientRect(LPRECT lpRect) const;
  void GetWindowRect(LPRECT lpRect) const;
  BOOL IsIconic() const;
  BOOL IsWindowVisible() const;
  BOOL ShowWindow(int nCmdShow);
  BOOL EnableWindow(BOOL bEnable = TRUE);
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  HICON GetIcon(BOOL bBigIcon) const;
  void SetWindowText(LPCTSTR lpszString);
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rString) const;
  CWnd* SetFocus();
  static CWnd* PASCAL GetFocus();
  void Invalidate(BOOL bErase = TRUE);
  void UpdateWindow();
  virtual BOOL DestroyWindow();

  // Data exchange between the dialog's controls and its members.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  // Called after the window's last message (WM_NCDESTROY), once it is detached.
  virtual void PostNcDestroy();

  // Passes the message now being handled on to the default handling.
  LRESULT Default();

  afx_msg void OnPaint();
  afx_msg void OnClose();
  afx_msg HCURSOR OnQueryDragIcon();

  WNDPROC m_pfnSuper = nullptr;  // the procedure the window had before subclassing

  DECLARE_MESSAGE_MAP()

  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend class CDataExchange;
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------------------
// Data exchange

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

  BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
  CWnd* m_pDlgWnd;

  HWND PrepareCtrl(int nIDC);
};

// Attaches the dialog's control nIDC to rControl the first time it runs; afterwards the
// member already operates that control and later exchanges leave it as it is.
void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// ---------------------------------------------------------------------------------------
// Dialogs

class CDialog : public CWnd {
 public:
  CDialog();
  CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  // Makes the dialog from its template in the program's resources and runs it until it
  // ends: returns the code given to EndDialog, or -1 when the dialog cannot be made.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  virtual BOOL OnInitDialog();
  virtual BOOL OnCmdMsg(UINT nID, int nCode) override;

 protected:
  virtual void OnOK();
  virtual void OnCancel();

  LPCTSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

  DECLARE_MESSAGE_MAP()

  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
};

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------------------
// Controls

class CButton : public CWnd {
 public:
  CButton() = default;
  int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
  void SetCheck(int nCheck) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }
  UINT GetState() const { return static_cast<UINT>(::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0)); }
};

class CListBox : public CWnd {
 public:
  CListBox() = default;
  // The list box keeps its own copy of the text. These act on the control's window and
  // may be called from any thread: they return once the control holds the change.
  int AddString(LPCTSTR lpszItem) {
    return static_cast<int>(::SendMessageA(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem)));
  }
  void ResetContent() { ::SendMessageA(m_hWnd, LB_RESETCONTENT, 0, 0); }
  int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0)); }
  int GetTextLen(int nIndex) const {
    return static_cast<int>(::SendMessageA(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(nIndex), 0));
  }
  int GetText(int nIndex, LPTSTR lpszBuffer) const {
    return static_cast<int>(
        ::SendMessageA(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
  }
  void GetText(int nIndex, CString& rString) const;
  int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETCURSEL, 0, 0)); }
  int SetCurSel(int nSelect) {
    return static_cast<int>(::SendMessageA(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
  }
};

// ---------------------------------------------------------------------------------------
// Device contexts

class CDC : public CObject {
 public:
  HDC m_hDC = nullptr;

  CDC() = default;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
  BOOL DrawIcon(POINT point, HICON hIcon) { return ::DrawIcon(m_hDC, point.x, point.y, hIcon); }
};

// Begins painting the window when constructed and ends it when destroyed.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;

  PAINTSTRUCT m_ps;

 protected:
  HWND m_hWnd;
};

// ---------------------------------------------------------------------------------------
// Threads

typedef UINT(AFX_CDECL* AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  ~CWinThread() override;

  operator HANDLE() const { return m_hThread; }

  DWORD ResumeThread();
  BOOL SetThreadPriority(int nPriority);
  int GetThreadPriority();

  // Deletes the object when the thread ends, unless m_bAutoDelete is FALSE.
  virtual void Delete();

  CWnd* m_pMainWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;

  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;

  // Framework use: set from the start until the resume that lets the thread run, which
  // returns once the thread has taken what it needs from this object (thrdcore.cpp).
  void* m_pThreadStart = nullptr;
};

// Starts a worker thread running pfnThreadProc(pParam). The framework owns the returned
// object; it is deleted when the thread ends unless its m_bAutoDelete is set to FALSE
// (start it with CREATE_SUSPENDED to do that safely). nullptr when no thread could start.
// The thread takes its procedure, parameter and m_bAutoDelete from the object before the
// call (or, with CREATE_SUSPENDED, the ResumeThread) that lets it run returns; a kept
// object may go from then on, and the thread does not look at it again.
CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                                  int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                                  DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// ---------------------------------------------------------------------------------------
// The application

class CWinApp : public CWinThread {
 public:
  // Registers the object as the process's application; the process entry finds it so.
  explicit CWinApp(LPCTSTR lpszAppName = nullptr);
  ~CWinApp() override;

  LPCTSTR m_pszAppName = nullptr;  // the program's file name when none was given
  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  LPCTSTR m_pszExeName = nullptr;

  // The standard-size image of an icon group of the program's resources.
  HICON LoadIcon(LPCTSTR lpszResourceName) const;
  HICON LoadIcon(UINT nIDResource) const;

  virtual BOOL InitApplication();
  virtual BOOL InitInstance();
  virtual int Run();
  virtual int ExitInstance();

  // Controls are drawn in the platform's own style, which is always three-dimensional.
  BOOL Enable3dControls();

  afx_msg void OnHelp();

  DECLARE_MESSAGE_MAP()
};

CWinApp* AFXAPI AfxGetApp();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();

// The process entry's work: initialises the framework and runs the application's start
// hook; when it returns FALSE no message loop runs. Returns the process's exit code.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

#endif  // __AFXWIN_H__
