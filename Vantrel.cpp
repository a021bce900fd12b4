// SPDX-License-Identifier: MIT
// Vantrel.cpp : Defines the class behaviors for the application.
//

#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"

/////////////////////////////////////////////////////////////////////////////
// CVantrelApp

BEGIN_MESSAGE_MAP(CVantrelApp, CWinApp)
	//{{AFX_MSG_MAP(CVantrelApp)
	//}}AFX_MSG_MAP
	ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

/////////////////////////////////////////////////////////////////////////////
// CVantrelApp construction

CVantrelApp::CVantrelApp()
{
}

/////////////////////////////////////////////////////////////////////////////
// The one and only CVantrelApp object

CVantrelApp theApp;

/////////////////////////////////////////////////////////////////////////////
// CVantrelApp initialization

BOOL CVantrelApp::InitInstance()
{
	AfxEnableControlContainer();

	Enable3dControls();			// Call this when using MFC in a shared DLL

	CVantrelDlg dlg;
	m_pMainWnd = &dlg;
	dlg.DoModal();

	// Since the dialog has been closed, return FALSE so that we exit the
	//  application, rather than start the application's message pump.
	return FALSE;
}
