// SPDX-License-Identifier: MIT
// stdafx.cpp : source file that includes just the standard includes
//	Vantrel.pch will be the pre-compiled header
//	stdafx.obj will contain the pre-compiled type information

#include "StdAfx.h"
