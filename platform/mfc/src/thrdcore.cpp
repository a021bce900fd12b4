// SPDX-License-Identifier: MIT
// Worker threads.
#include <afxwin.h>

namespace {

DWORD WINAPI AfxThreadEntry(LPVOID pParam) {
  auto* pThread = static_cast<CWinThread*>(pParam);
  UINT nResult = pThread->m_pfnThreadProc(pThread->m_pThreadParams);
  pThread->Delete();
  return nResult;
}

}  // namespace

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  if (m_hThread != nullptr) ::CloseHandle(m_hThread);
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                                  DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  auto* pThread = new CWinThread(pfnThreadProc, pParam);
  // Always born suspended, so the priority is in place before the procedure runs.
  pThread->m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &AfxThreadEntry, pThread, CREATE_SUSPENDED,
                                      &pThread->m_nThreadID);
  if (pThread->m_hThread == nullptr) {
    delete pThread;
    return nullptr;
  }
  pThread->SetThreadPriority(nPriority);
  if ((dwCreateFlags & CREATE_SUSPENDED) == 0) pThread->ResumeThread();
  return pThread;
}
