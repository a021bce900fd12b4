// SPDX-License-Identifier: MIT
// VantrelDlg.h : header file
//

#if !defined(AFX_VANTRELDLG_H__VANTREL__INCLUDED_)
#define AFX_VANTRELDLG_H__VANTREL__INCLUDED_

// The one device this tool serves.
#define DEVICE_VENDOR_ID	0x2702
#define DEVICE_PRODUCT_ID	0x1980

// An input report can be as long as its 16-bit length field can say.
#define INPUT_REPORT_BUFFER_SIZE	0x10000

/////////////////////////////////////////////////////////////////////////////
// CVantrelDlg dialog

class CVantrelDlg : public CDialog
{
// Construction
public:
	CVantrelDlg(CWnd* pParent = NULL);	// standard constructor

	BOOL DetectDevice();
	void GetDeviceCapabilities();

	CEvent m_eventStop;
	CWinThread* m_pReadThread;

// Dialog Data
	//{{AFX_DATA(CVantrelDlg)
	enum { IDD = IDD_VANTREL_DIALOG };
	CListBox	m_listReport;
	CListBox	m_listStatus;
	CButton	m_radioUp;
	CButton	m_radioRight;
	CButton	m_radioBottom;
	CButton	m_radioLeft;
	CButton	m_buttonRight;
	CButton	m_buttonLeft;
	//}}AFX_DATA

	// ClassWizard generated virtual function overrides
	//{{AFX_VIRTUAL(CVantrelDlg)
	protected:
	virtual void DoDataExchange(CDataExchange* pDX);	// DDX/DDV support
	//}}AFX_VIRTUAL

// Implementation
protected:
	HICON m_hIcon;

	// StopReading carries out the messages other threads send while it waits, commands
	// among them. Those must not run inside the stop: BEGIN has nothing to add there, as
	// the BEGIN that stops starts a reader afterwards and an end of the dialog starts
	// none; STOP has nothing to add either; an end of the dialog is kept in
	// m_nEndPending and posted again once the stop is over.
	BOOL m_bStopping;
	BOOL m_bEnding;		// an end of the dialog has begun: no reader starts any more
	UINT m_nEndPending;	// WM_CLOSE, IDOK or IDCANCEL, or 0

	void StopReading();
	void CloseDevice();
	BOOL DeferEnd(UINT nEnd);

	// Generated message map functions
	//{{AFX_MSG(CVantrelDlg)
	virtual BOOL OnInitDialog();
	afx_msg void OnPaint();
	afx_msg HCURSOR OnQueryDragIcon();
	afx_msg void OnClose();
	afx_msg void OnBegin();
	afx_msg void OnStop();
	virtual void OnOK();
	virtual void OnCancel();
	//}}AFX_MSG
	DECLARE_MESSAGE_MAP()
};

// The shared device state: found and opened by DetectDevice on the UI thread, read by the
// reader thread, released when the dialog ends.
extern CString g_strStatus;
extern GUID g_hidGuid;
extern HDEVINFO g_hDevInfo;
extern HANDLE g_hDevice;
extern HANDLE g_hRead;
extern DWORD g_detailLength;
extern DWORD g_detailRequired;
extern HIDP_CAPS g_caps;
extern BYTE g_inputReport[INPUT_REPORT_BUFFER_SIZE];
extern DWORD g_bytesRead;

extern CVantrelDlg* g_pMainDlg;

UINT ReadingThread(LPVOID pParam);

//{{AFX_INSERT_LOCATION}}

#endif // !defined(AFX_VANTRELDLG_H__VANTREL__INCLUDED_)
