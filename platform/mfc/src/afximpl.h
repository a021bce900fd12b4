// SPDX-License-Identifier: MIT
// What the framework's own files share, not seen by the program.
#pragma once

#include <afxwin.h>

// The application stops referring to a main window that is going away.
void AfxForgetMainWnd(CWnd* pWnd);

// Makes sure windows created on this thread are offered to the framework as they are born.
void AfxInstallCreateHook();

// The window object to attach to the next window created on this thread (the dialog that
// DoModal is about to make); returns the previous one so modal runs can nest.
CWnd* AfxSetWndInit(CWnd* pWnd);
