// SPDX-License-Identifier: MIT
// VantrelDlg.cpp : implementation file
//

#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"

/////////////////////////////////////////////////////////////////////////////
// Shared device state

CString g_strStatus;
GUID g_hidGuid;
HDEVINFO g_hDevInfo;
HANDLE g_hDevice;
HANDLE g_hRead;
DWORD g_detailLength;
DWORD g_detailRequired;
HIDP_CAPS g_caps;
BYTE g_inputReport[INPUT_REPORT_BUFFER_SIZE];
DWORD g_bytesRead;

CVantrelDlg* g_pMainDlg;

static BOOL IsOpen(HANDLE h)
{
	return h != NULL && h != INVALID_HANDLE_VALUE;
}

/////////////////////////////////////////////////////////////////////////////
// CVantrelDlg dialog

CVantrelDlg::CVantrelDlg(CWnd* pParent /*=NULL*/)
	: CDialog(CVantrelDlg::IDD, pParent), m_eventStop(FALSE, FALSE, NULL, NULL)
{
	//{{AFX_DATA_INIT(CVantrelDlg)
	//}}AFX_DATA_INIT
	m_pReadThread = NULL;	// no reader yet
	m_bStopping = FALSE;
	m_bEnding = FALSE;
	m_nEndPending = 0;
	m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CVantrelDlg::DoDataExchange(CDataExchange* pDX)
{
	CDialog::DoDataExchange(pDX);
	//{{AFX_DATA_MAP(CVantrelDlg)
	DDX_Control(pDX, IDC_LIST_REPORT, m_listReport);
	DDX_Control(pDX, IDC_LIST_STATUS, m_listStatus);
	DDX_Control(pDX, IDC_RADIO_UP, m_radioUp);
	DDX_Control(pDX, IDC_RADIO_RIGHT, m_radioRight);
	DDX_Control(pDX, IDC_RADIO_BOTTOM, m_radioBottom);
	DDX_Control(pDX, IDC_RADIO_LEFT, m_radioLeft);
	DDX_Control(pDX, IDC_BUTTON_RIGHT, m_buttonRight);
	DDX_Control(pDX, IDC_BUTTON_LEFT, m_buttonLeft);
	//}}AFX_DATA_MAP
}

BEGIN_MESSAGE_MAP(CVantrelDlg, CDialog)
	//{{AFX_MSG_MAP(CVantrelDlg)
	ON_WM_PAINT()
	ON_WM_QUERYDRAGICON()
	ON_WM_CLOSE()
	ON_BN_CLICKED(IDC_BEGIN, OnBegin)
	ON_BN_CLICKED(IDC_STOP, OnStop)
	//}}AFX_MSG_MAP
END_MESSAGE_MAP()

/////////////////////////////////////////////////////////////////////////////
// CVantrelDlg message handlers

BOOL CVantrelDlg::OnInitDialog()
{
	CDialog::OnInitDialog();

	// Set the icon for this dialog.
	SetIcon(m_hIcon, TRUE);			// Set big icon
	SetIcon(m_hIcon, FALSE);		// Set small icon

	g_pMainDlg = this;

	return TRUE;  // return TRUE  unless you set the focus to a control
}

// If you add a minimize button to your dialog, you will need the code below
//  to draw the icon.

void CVantrelDlg::OnPaint()
{
	if (IsIconic())
	{
		CPaintDC dc(this); // device context for painting

		SendMessage(WM_ICONERASEBKGND, (WPARAM) dc.GetSafeHdc(), 0);

		// Center icon in client rectangle
		int cxIcon = GetSystemMetrics(SM_CXICON);
		int cyIcon = GetSystemMetrics(SM_CYICON);
		CRect rect;
		GetClientRect(&rect);
		int x = (rect.Width() - cxIcon + 1) / 2;
		int y = (rect.Height() - cyIcon + 1) / 2;

		// Draw the icon
		dc.DrawIcon(x, y, m_hIcon);
	}
	else
	{
		CDialog::OnPaint();
	}
}

// The system calls this to obtain the cursor to display while the user drags
//  the minimized window.
HCURSOR CVantrelDlg::OnQueryDragIcon()
{
	return (HCURSOR) m_hIcon;
}

/////////////////////////////////////////////////////////////////////////////
// Device detection

BOOL CVantrelDlg::DetectDevice()
{
	BOOL found = FALSE;
	BOOL end = FALSE;
	DWORD memberIndex = 0;
	SP_DEVICE_INTERFACE_DATA devInfoData;
	PSP_DEVICE_INTERFACE_DETAIL_DATA detailData = NULL;
	HIDD_ATTRIBUTES attributes;

	// Each search owns at most one pair of device handles: the pair of an earlier search
	// goes before anything is opened.  OnBegin has stopped any reader that used it.
	CloseDevice();

	g_detailLength = 0;
	g_hDevice = NULL;

	HidD_GetHidGuid(&g_hidGuid);
	g_hDevInfo = SetupDiGetClassDevs(&g_hidGuid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

	devInfoData.cbSize = sizeof(devInfoData);

	do
	{
		if (!SetupDiEnumDeviceInterfaces(g_hDevInfo, NULL, &g_hidGuid, memberIndex, &devInfoData))
		{
			end = TRUE;
		}
		else
		{
			// The first call only tells how big the detail record has to be.
			SetupDiGetDeviceInterfaceDetail(g_hDevInfo, &devInfoData, NULL, 0, &g_detailLength, NULL);

			if (g_detailLength >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA))
				detailData = (PSP_DEVICE_INTERFACE_DETAIL_DATA) malloc(g_detailLength);

			if (detailData != NULL)
			{
				detailData->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);

				if (SetupDiGetDeviceInterfaceDetail(g_hDevInfo, &devInfoData, detailData,
					g_detailLength, &g_detailRequired, NULL))
				{
					g_hDevice = CreateFile(detailData->DevicePath,
						GENERIC_READ | GENERIC_WRITE,
						FILE_SHARE_READ | FILE_SHARE_WRITE,
						NULL, OPEN_EXISTING, 0, NULL);

					attributes.Size = sizeof(attributes);

					if (HidD_GetAttributes(g_hDevice, &attributes)
						&& attributes.VendorID == DEVICE_VENDOR_ID
						&& attributes.ProductID == DEVICE_PRODUCT_ID)
					{
						found = TRUE;

						g_strStatus = "Mouse detected";
						m_listStatus.AddString(g_strStatus);

						GetDeviceCapabilities();

						g_hRead = CreateFile(detailData->DevicePath,
							GENERIC_READ | GENERIC_WRITE,
							FILE_SHARE_READ | FILE_SHARE_WRITE,
							NULL, OPEN_EXISTING, 0, NULL);

						if (g_hRead == INVALID_HANDLE_VALUE)
							m_listStatus.AddString("I cann't open port for reading");
					}
					else
					{
						if (IsOpen(g_hDevice))
							CloseHandle(g_hDevice);
						g_hDevice = NULL;
					}
				}

				free(detailData);
				detailData = NULL;
			}
		}

		memberIndex++;
	} while (!end && !found);

	if (!found)
		m_listStatus.AddString("Device not detected");

	SetupDiDestroyDeviceInfoList(g_hDevInfo);

	return found;
}

void CVantrelDlg::GetDeviceCapabilities()
{
	PHIDP_PREPARSED_DATA PreparsedData = NULL;

	HidD_GetPreparsedData(g_hDevice, &PreparsedData);
	if (PreparsedData == NULL)
		return;

	HidP_GetCaps(PreparsedData, &g_caps);
	HidD_FreePreparsedData(PreparsedData);
}

// Closes the handles of the last search, each only if it is open.
void CVantrelDlg::CloseDevice()
{
	if (IsOpen(g_hDevice))
		CloseHandle(g_hDevice);
	g_hDevice = NULL;

	if (IsOpen(g_hRead))
		CloseHandle(g_hRead);
	g_hRead = NULL;
}

/////////////////////////////////////////////////////////////////////////////
// Reading

UINT ReadingThread(LPVOID pParam)
{
	char buf[100];

	wsprintf(buf, "Create Reading");
	g_pMainDlg->SendDlgItemMessage(IDC_LIST_STATUS, LB_ADDSTRING, 0, (LPARAM) buf);

	CEvent* pEventStop = &g_pMainDlg->m_eventStop;

	wsprintf(buf, "%d", g_caps.InputReportByteLength);
	g_pMainDlg->SendDlgItemMessage(IDC_LIST_STATUS, LB_ADDSTRING, 0, (LPARAM) buf);

	// STOP is noticed between reads: a read in progress finishes, and its report is shown.
	while (WaitForSingleObject(pEventStop->m_hObject, 0) != WAIT_OBJECT_0)
	{
		if (!ReadFile(g_hRead, g_inputReport, g_caps.InputReportByteLength, &g_bytesRead, NULL))
			continue;

		g_pMainDlg->m_listReport.ResetContent();
		for (UINT i = 0; i < g_caps.InputReportByteLength; i++)
		{
			wsprintf(buf, "%d", g_inputReport[i]);
			g_pMainDlg->SendDlgItemMessage(IDC_LIST_REPORT, LB_ADDSTRING, 0, (LPARAM) buf);
		}
	}

	wsprintf(buf, "Terminated reading");
	g_pMainDlg->SendDlgItemMessage(IDC_LIST_STATUS, LB_ADDSTRING, 0, (LPARAM) buf);

	return 0;
}

// Ends a running reader and waits until it has gone, so that nothing else uses the device
// handles, the report buffer or this dialog while it still runs. Its pending read is
// cancelled, so a silent device cannot hold this up. The reader hands every line over with
// a sent message, which this thread carries out only when it looks at its message queue:
// the wait therefore also returns for sent messages, and PeekMessage carries them out, so
// the reader's last lines still arrive.
void CVantrelDlg::StopReading()
{
	if (m_pReadThread == NULL)
		return;

	HANDLE hThread = m_pReadThread->m_hThread;
	if (WaitForSingleObject(hThread, 0) == WAIT_TIMEOUT)
	{
		m_bStopping = TRUE;
		m_eventStop.SetEvent();
		for (;;)
		{
			// The read is synchronous: CancelSynchronousIo reaches it through the thread
			// that waits in it, CancelIoEx through the handle it reads. A cancel only
			// reaches a read already waiting, and the reader may be just about to start
			// one, so cancel again until it has noticed the stop.
			CancelSynchronousIo(hThread);
			CancelIoEx(g_hRead, NULL);

			DWORD result = MsgWaitForMultipleObjects(1, &hThread, FALSE, 10, QS_SENDMESSAGE);
			if (result == WAIT_OBJECT_0 + 1)
			{
				MSG msg;
				PeekMessage(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
			}
			else if (result != WAIT_TIMEOUT)
				break;
		}
		m_bStopping = FALSE;
	}

	// Only now that the thread has ended may its object go.
	delete m_pReadThread;
	m_pReadThread = NULL;

	// An end of the dialog that came during the wait is carried out now, as a message of
	// its own; the handler that stopped sees m_bEnding and goes no further.
	if (m_nEndPending != 0)
	{
		if (m_nEndPending == WM_CLOSE)
			PostMessage(WM_CLOSE);
		else
			PostMessage(WM_COMMAND, MAKEWPARAM(m_nEndPending, BN_CLICKED));
		m_nEndPending = 0;
	}
}

// An end of the dialog that arrives while StopReading waits is put off until the stop is
// over, once: during an end's own stop it has nothing to add. TRUE when it was put off.
BOOL CVantrelDlg::DeferEnd(UINT nEnd)
{
	if (!m_bStopping)
		return FALSE;
	if (!m_bEnding)
	{
		m_bEnding = TRUE;
		m_nEndPending = nEnd;
	}
	return TRUE;
}

void CVantrelDlg::OnBegin()
{
	// A BEGIN sent during a stop joins the BEGIN that is stopping, or is dropped when the
	// dialog is ending.
	if (m_bStopping || m_bEnding)
		return;

	// One reader at a time: BEGIN while reading starts over - the running reader ends
	// (with "Terminated reading") and the device is looked for afresh.
	StopReading();
	if (m_bEnding)
		return;

	if (!DetectDevice())
		return;

	m_eventStop.ResetEvent();

	// Started suspended so the framework keeps the thread object until this dialog has
	// waited for the thread.
	m_pReadThread = AfxBeginThread(ReadingThread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, NULL);
	if (m_pReadThread != NULL)
	{
		m_pReadThread->m_bAutoDelete = FALSE;
		m_pReadThread->ResumeThread();
	}
}

void CVantrelDlg::OnStop()
{
	// During a stop the reader is already being ended.
	if (m_bStopping)
		return;

	m_eventStop.SetEvent();
}

void CVantrelDlg::OnClose()
{
	if (DeferEnd(WM_CLOSE))
		return;

	m_bEnding = TRUE;
	m_eventStop.SetEvent();
	StopReading();
	CloseDevice();

	CDialog::OnClose();
}

// Enter and Escape end the dialog without a close request; they too stop the reader and
// release the device first.
void CVantrelDlg::OnOK()
{
	if (DeferEnd(IDOK))
		return;

	m_bEnding = TRUE;
	StopReading();
	CloseDevice();

	CDialog::OnOK();
}

void CVantrelDlg::OnCancel()
{
	if (DeferEnd(IDCANCEL))
		return;

	m_bEnding = TRUE;
	StopReading();
	CloseDevice();

	CDialog::OnCancel();
}
