// SPDX-License-Identifier: MIT
//{{NO_DEPENDENCIES}}
// Resource identifiers of Vantrel.rc.
//
#define IDD_VANTREL_DIALOG              102
#define IDR_MAINFRAME                   128
#define IDC_BUTTON_LEFT                 1000
#define IDC_BUTTON_RIGHT                1001
#define IDC_RADIO_UP                    1003
#define IDC_RADIO_LEFT                  1004
#define IDC_RADIO_RIGHT                 1005
#define IDC_RADIO_BOTTOM                1006
#define IDC_LIST_STATUS                 1007
#define IDC_BEGIN                       1008
#define IDC_STOP                        1009
#define IDC_LIST_REPORT                 1010

// Next default values for new objects
//
#ifdef APSTUDIO_INVOKED
#ifndef APSTUDIO_READONLY_SYMBOLS
#define _APS_NEXT_RESOURCE_VALUE        129
#define _APS_NEXT_COMMAND_VALUE         32771
#define _APS_NEXT_CONTROL_VALUE         1011
#define _APS_NEXT_SYMED_VALUE           101
#endif
#endif
