// SPDX-License-Identifier: MIT
// The application object and the framework's part of the process entry.
#include <afxwin.h>

#include <cctype>
#include <string>

#include "afximpl.h"

namespace {
CWinApp* g_pCurrentApp = nullptr;  // set by the application object's construction
HINSTANCE g_hInstance = nullptr;
}  // namespace

CWinApp* AFXAPI AfxGetApp() { return g_pCurrentApp; }

HINSTANCE AFXAPI AfxGetInstanceHandle() {
  if (g_hInstance == nullptr) g_hInstance = ::GetModuleHandleA(nullptr);
  return g_hInstance;
}

HINSTANCE AFXAPI AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

void AfxForgetMainWnd(CWnd* pWnd) {
  CWinApp* pApp = g_pCurrentApp;
  if (pApp != nullptr && pWnd != nullptr && pApp->m_pMainWnd == pWnd) pApp->m_pMainWnd = nullptr;
}

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName) {
  m_bAutoDelete = FALSE;
  g_pCurrentApp = this;
}

CWinApp::~CWinApp() {
  if (g_pCurrentApp == this) g_pCurrentApp = nullptr;
}

HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const {
  return ::LoadIconA(AfxGetResourceHandle(), lpszResourceName);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
  return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }

// Dialogs run their own modal loops, so the application has no loop of its own to run.
int CWinApp::Run() { return ExitInstance(); }

int CWinApp::ExitInstance() { return 0; }

BOOL CWinApp::Enable3dControls() { return TRUE; }

// There is no help file to open; the command is accepted so that it goes nowhere else.
void CWinApp::OnHelp() {}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow) {
  g_hInstance = hInstance;
  CWinApp* pApp = AfxGetApp();
  if (pApp != nullptr) {
    pApp->m_hInstance = hInstance;
    pApp->m_lpCmdLine = lpCmdLine;
    pApp->m_nCmdShow = nCmdShow;
    if (pApp->m_pszAppName == nullptr) {
      // The default name is the program's file name without its folder or its .exe, so it
      // is the same on every target.
      char path[4096] = {};
      DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
      std::string name = n > 0 && n < sizeof path ? std::string(path, n) : std::string("app");
      size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name.erase(0, slash + 1);
      std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".exe") name.resize(name.size() - 4);
      static std::string s_name;
      s_name = name;
      pApp->m_pszAppName = s_name.c_str();
      pApp->m_pszExeName = pApp->m_pszAppName;
    }
  }
  return TRUE;
}

int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  CWinApp* pApp = AfxGetApp();
  if (pApp == nullptr || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow) || !pApp->InitApplication())
    return -1;
  if (!pApp->InitInstance()) {
    // The start hook has run the program's whole life (a modal dialog); no loop follows.
    if (pApp->m_pMainWnd != nullptr) pApp->m_pMainWnd->DestroyWindow();
    return pApp->ExitInstance();
  }
  return pApp->Run();
}
