// SPDX-License-Identifier: MIT
// afxext.h: the framework's extensions. A dialog application needs none beyond afxwin.h.
#ifndef __AFXEXT_H__
#define __AFXEXT_H__

#include <afxwin.h>

#endif  // __AFXEXT_H__
