// SPDX-License-Identifier: MIT
// What the framework's own files share, not seen by the program.
#pragma once

#include <afxwin.h>

// The application stops referring to a main window that is going away.
void AfxForgetMainWnd(CWnd* pWnd);

// Attaches `pWnd` to the next window this thread creates, through a CBT hook that stays in
// place until AfxUnhookWindowCreate (the dialog that DoModal is about to make).
void AfxHookWindowCreate(CWnd* pWnd);
void AfxUnhookWindowCreate();
