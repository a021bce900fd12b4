// SPDX-License-Identifier: MIT
// Control hosting: the dialogs of this framework hold only the system's own controls.
#include <afxdisp.h>

void AFXAPI AfxEnableControlContainer(COccManager*) {}
