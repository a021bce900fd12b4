// SPDX-License-Identifier: MIT
// afxdisp.h: hosting of ActiveX controls.
#ifndef __AFXDISP_H__
#define __AFXDISP_H__

#include <afxwin.h>

class COccManager;

// Dialogs here hold only the system's own controls; hosting is accepted and needs no work.
// A null manager selects the framework's default one.
void AFXAPI AfxEnableControlContainer(COccManager* pOccManager = nullptr);

#endif  // __AFXDISP_H__
