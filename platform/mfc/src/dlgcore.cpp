// SPDX-License-Identifier: MIT
// Modal dialogs from the program's templates, and data exchange with their controls.
#include <afxwin.h>

#include "afximpl.h"

CDialog::CDialog() = default;

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEA(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
  INT_PTR nResult = -1;
  HINSTANCE hInst = AfxGetResourceHandle();
  HRSRC hResource = ::FindResourceA(hInst, m_lpszTemplateName, RT_DIALOG);
  HGLOBAL hTemplate = hResource != nullptr ? ::LoadResource(hInst, hResource) : nullptr;
  auto* lpTemplate = static_cast<LPCDLGTEMPLATE>(hTemplate != nullptr ? ::LockResource(hTemplate) : nullptr);
  if (lpTemplate != nullptr) {
    // The dialog is attached as its window is born, so it sees its first messages through
    // its own map; AfxDlgProc attaches it at WM_INITDIALOG should that not have happened.
    AfxHookWindowCreate(this);
    HWND hWndParent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    nResult = ::DialogBoxIndirectParamA(hInst, lpTemplate, hWndParent, &AfxDlgProc, reinterpret_cast<LPARAM>(this));
    AfxUnhookWindowCreate();
  }
  // Whether or not the window was ever made, it is gone now: nothing may refer to this
  // object as the main window once the caller lets it go out of scope.
  if (m_hWnd != nullptr) UnsubclassWindow();
  AfxForgetMainWnd(this);
  return nResult;
}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* pDlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
  if (pDlg == nullptr) {
    pDlg = reinterpret_cast<CDialog*>(lParam);
    if (pDlg == nullptr) return TRUE;
    AfxUnhookWindowCreate();
    pDlg->SubclassWindow(hWnd);
  }
  return pDlg->OnInitDialog();
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// A command the dialog does not handle goes on to the application (the help command).
BOOL CDialog::OnCmdMsg(UINT nID, int nCode) {
  if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
  CWinApp* pApp = AfxGetApp();
  return nCode == CN_COMMAND && pApp != nullptr && pApp->OnCmdMsg(nID, nCode);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------------------
// Data exchange

HWND CDataExchange::PrepareCtrl(int nIDC) { return ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC); }

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (rControl.m_hWnd != nullptr) return;
  HWND hWndControl = pDX->PrepareCtrl(nIDC);
  if (hWndControl != nullptr) rControl.SubclassWindow(hWndControl);
}
