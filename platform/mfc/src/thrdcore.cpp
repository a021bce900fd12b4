// SPDX-License-Identifier: MIT
// Worker threads.
#include <afxwin.h>

namespace {

// Handed to a new thread instead of its object: the thread takes what it needs from the
// object, then signals `hTaken`; the resuming thread waits for that and frees the record.
struct ThreadStart {
  CWinThread* pThread;
  HANDLE hTaken;
};

DWORD WINAPI AfxThreadEntry(LPVOID pParam) {
  auto* start = static_cast<ThreadStart*>(pParam);
  CWinThread* pThread = start->pThread;
  const AFX_THREADPROC pfnThreadProc = pThread->m_pfnThreadProc;
  LPVOID pThreadParams = pThread->m_pThreadParams;
  const BOOL bAutoDelete = pThread->m_bAutoDelete;
  // From here on neither the record nor a kept object is this thread's to touch.
  ::SetEvent(start->hTaken);
  UINT nResult = pfnThreadProc(pThreadParams);
  if (bAutoDelete) pThread->Delete();
  return nResult;
}

}  // namespace

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  // A thread never resumed never runs; its start record goes with the object.
  if (auto* start = static_cast<ThreadStart*>(m_pThreadStart)) {
    ::CloseHandle(start->hTaken);
    delete start;
  }
  if (m_hThread != nullptr) ::CloseHandle(m_hThread);
}

DWORD CWinThread::ResumeThread() {
  // Once the thread runs, an auto-deleting object is its own and may be gone at any
  // moment: nothing here touches the object after the resume.
  auto* start = static_cast<ThreadStart*>(m_pThreadStart);
  m_pThreadStart = nullptr;
  const DWORD previous = ::ResumeThread(m_hThread);
  if (start != nullptr) {
    if (previous == 1) {
      ::WaitForSingleObject(start->hTaken, INFINITE);
      ::CloseHandle(start->hTaken);
      delete start;
    } else {
      m_pThreadStart = start;  // still suspended, so still ours
    }
  }
  return previous;
}
BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                                  DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  auto* pThread = new CWinThread(pfnThreadProc, pParam);
  auto* start = new ThreadStart{pThread, ::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  // Always born suspended, so the priority is in place before the procedure runs.
  if (start->hTaken != nullptr)
    pThread->m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &AfxThreadEntry, start, CREATE_SUSPENDED,
                                        &pThread->m_nThreadID);
  if (pThread->m_hThread == nullptr) {
    if (start->hTaken != nullptr) ::CloseHandle(start->hTaken);
    delete start;
    delete pThread;
    return nullptr;
  }
  pThread->m_pThreadStart = start;
  pThread->SetThreadPriority(nPriority);
  if ((dwCreateFlags & CREATE_SUSPENDED) == 0) pThread->ResumeThread();
  return pThread;
}
