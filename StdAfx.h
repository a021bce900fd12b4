// SPDX-License-Identifier: MIT
// stdafx.h : include file for standard system include files,
//  or project specific include files that are used frequently, but
//      are changed infrequently
//

#if !defined(AFX_STDAFX_H__VANTREL__INCLUDED_)
#define AFX_STDAFX_H__VANTREL__INCLUDED_

#define VC_EXTRALEAN		// Exclude rarely-used stuff from Windows headers

#include <afxwin.h>         // MFC core and standard components
#include <afxext.h>         // MFC extensions
#include <afxdisp.h>        // MFC OLE automation classes
#include <afxmt.h>          // MFC synchronisation objects (CEvent)

#include <stdlib.h>

#include <setupapi.h>       // device interfaces of the HID class
#include <hidsdi.h>         // HID user-mode library
#include <hidpi.h>

#endif // !defined(AFX_STDAFX_H__VANTREL__INCLUDED_)
