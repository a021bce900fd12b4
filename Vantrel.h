// SPDX-License-Identifier: MIT
// Vantrel.h : main header file for the VANTREL application
//

#if !defined(AFX_VANTREL_H__VANTREL__INCLUDED_)
#define AFX_VANTREL_H__VANTREL__INCLUDED_

#ifndef __AFXWIN_H__
	#error include 'StdAfx.h' before including this file for PCH
#endif

#include "resource.h"		// main symbols

/////////////////////////////////////////////////////////////////////////////
// CVantrelApp:
// See Vantrel.cpp for the implementation of this class
//

class CVantrelApp : public CWinApp
{
public:
	CVantrelApp();

// Overrides
	// ClassWizard generated virtual function overrides
	//{{AFX_VIRTUAL(CVantrelApp)
	public:
	virtual BOOL InitInstance();
	//}}AFX_VIRTUAL

// Implementation

	//{{AFX_MSG(CVantrelApp)
	//}}AFX_MSG
	DECLARE_MESSAGE_MAP()
};

extern CVantrelApp theApp;

/////////////////////////////////////////////////////////////////////////////

#endif // !defined(AFX_VANTREL_H__VANTREL__INCLUDED_)
