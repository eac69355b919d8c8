// Resource identifiers shared by the resource script and the code.
// The numbers are part of the program's interface (windows look controls and
// resources up by them), so they never change; add new ones, don't renumber.
#pragma once

// ---------------------------------------------------------------------------
// Dialog templates
#define IDD_ABOUTBOX                100
#define IDD_TAVREL_DIALOG           102
#define IDD_SPLASH                  151
#define IDD_DRIVER_DATA_RECOVERY    152     // volume picker "Devices"
#define IDD_RECOVER_PROGRESS        153     // compact progress dialog (release at exit)
#define IDD_DEEP_FILE_TYPE          176     // deep-scan file-type chooser
#define IDD_DEEP_FILE_CHILD         177     // file-type group page
#define IDD_RECOVERY_DISK_RANGE     178     // "Disk Range"
#define IDD_RECOVER_WAIT            181
#define IDD_ASSAIST                 193     // assistant panel
#define IDD_TIP                     195     // tip of the day
#define IDD_FILTER                  197     // result filter
#define IDD_ASSAIST_MAIN            206     // assistant frame
#define IDD_MULTY_PROCESS           212     // progress dialog
#define IDD_SERCH_FILTER            218     // search filter
#define IDD_BIG_PIC                 222     // full-size picture preview

// ---------------------------------------------------------------------------
// Strings
#define IDS_ABOUTBOX                101     // "关于 Palimor(&A)..."
#define IDS_TIP_FILE_ABSENT         32783
#define IDS_TIP_FILE_CORRUPT        32784
#define IDS_TIP_DID_YOU_KNOW        32785

// ---------------------------------------------------------------------------
// Menus and commands
#define IDR_MENU_HELP               183     // the main window's Help menu
#define ID_MENU_HELP                32771
#define ID_MENU_EXIT                32772
#define ID_MENU_ABOUT               32773
#define ID_MENU_ASSISTANT           32774
#define ID_MENU_DOWNLOAD            32788
#define IDM_ABOUTBOX                0x0010  // system-menu command of the About box

// ---------------------------------------------------------------------------
// Icons
#define IDR_MAINFRAME               128     // the application icon
#define IDI_HARD_DISK               136     // disk-map row header
#define IDI_TREE_FOLDER             143
#define IDI_TREE_FOLDER_DELETED     144
#define IDI_TREE_FOLDER_LOST        145
#define IDI_TREE_FOLDER_OPEN        146
#define IDI_TREE_FOLDER_OPEN_DELETED 147
#define IDI_TREE_DRIVE              149
#define IDI_VOLUME                  156     // volume picker rows (48 x 48)
#define IDI_CHECK_OFF               165
#define IDI_CHECK_ON                166
#define IDI_COMBO_OPEN              167
#define IDI_COMBO_ARROW             168
#define IDI_COMBO_HOVER             169
#define IDI_CAPTION_CLOSE           186
#define IDI_CAPTION_MAXIMIZE        187
#define IDI_CAPTION_MINIMIZE        188
#define IDI_CAPTION_MENU            189
#define IDI_BANNER                  191     // dialog title banners
#define IDI_FILE_DELETED            192
#define IDI_FILE_EXISTING           204
#define IDI_MENU_HELP               207
#define IDI_MENU_ABOUT              215
#define IDI_MENU_EXIT               216
#define IDI_MENU_ASSISTANT          217
#define IDI_MENU_DOWNLOAD           221

// ---------------------------------------------------------------------------
// Cursors
#define IDC_CURSOR_HAND             150

// ---------------------------------------------------------------------------
// Bitmaps
#define IDB_HEADER_DIVIDER          129     // 2 x 19
#define IDB_HEADER_BACK             130     // 1 x 17
#define IDB_HEADER_LEFT             131     // 2 x 17
#define IDB_HSCROLL_LEFT            132     // 26 x 12
#define IDB_HSCROLL_TRACK           133     // 1 x 12
#define IDB_HSCROLL_RIGHT           134     // 26 x 12
#define IDB_HSCROLL_THUMB           135     // 26 x 12
#define IDB_VSCROLL_TOP             137     // 12 x 11
#define IDB_VSCROLL_UP              138     // 12 x 26
#define IDB_VSCROLL_TRACK           139     // 12 x 1
#define IDB_VSCROLL_DOWN            140     // 12 x 26
#define IDB_VSCROLL_BOTTOM          141     // 11 x 11
#define IDB_VSCROLL_THUMB           142     // 12 x 26
#define IDB_FILE_TREE_STATES        184     // 16 cells of 16 x 15, 8-bit
#define IDB_CHECK_STATES            185     // 4 cells of 13 x 13, white transparent
#define IDB_TIP_BULB                196
#define IDB_SPLASH                  205     // 400 x 300
#define IDB_ABOUT                   211
#define IDB_PROGRESS                213     // 178 x 306
#define IDB_ASSISTANT_HEADER        219     // 190 x 72
#define IDB_MAIN_HEADER             220     // 584 x 69

// ---------------------------------------------------------------------------
// Controls

// Main dialog (IDD_TAVREL_DIALOG); IDOK is the Recover button.
#define IDC_QUICK_SCAN              1000
#define IDC_PARTITION_DEEP_SCAN     1002
#define IDC_DISK_DEEP_SCAN          1003
#define IDC_FOLDER_TREE             1004
#define IDC_FILE_LIST               1005
#define IDC_SEARCH_EDIT             1006
#define IDC_SEARCH                  1008
#define IDC_TEXT_PREVIEW            1009
#define IDC_SPLITTER                1010
#define IDC_PICTURE_PREVIEW         1035
#define IDC_STATUS                  1039
#define IDC_CAPTION_MAXIMIZE        1042
#define IDC_CAPTION_MINIMIZE        1043
#define IDC_CAPTION_CLOSE           1044
#define IDC_CAPTION_MENU            1046
#define IDC_HIDDEN_BUTTON           1064
#define IDC_FULL_SCAN               1066
#define IDC_FILTER                  1068
#define IDC_RELEASE_PROGRESS        1102
#define IDC_VIEW                    1114

// Volume picker (IDD_DRIVER_DATA_RECOVERY).
#define IDC_VOLUME_LIST             1011

// Progress dialogs (IDD_MULTY_PROCESS, IDD_RECOVER_PROGRESS, IDD_RECOVER_WAIT).
#define IDC_PROGRESS                1012
#define IDC_WAIT_PROGRESS           1033
#define IDC_REMAINING_TIME          1040
#define IDC_ELAPSED_TIME            1041
#define IDC_PROGRESS_PICTURE        1087
#define IDC_PROGRESS_LIST           1088
#define IDC_PROGRESS_LABEL          1089
#define IDC_PROGRESS_PERCENT        1090

// File-type chooser (IDD_DEEP_FILE_TYPE); 1013 is created at run time.
#define IDC_TYPE_DESCRIPTION        1013
#define IDC_TYPE_LINK               1037
#define IDC_TYPE_TREE               1050

// File-type group page (IDD_DEEP_FILE_CHILD): labels created at run time.
#define IDC_GROUP_PICTURES          1014
#define IDC_GROUP_OFFICE            1015
#define IDC_GROUP_MUSIC             1016
#define IDC_GROUP_VIDEO             1017
#define IDC_GROUP_COMPRESSED        1018
#define IDC_GROUP_OTHER             1019
#define IDC_TYPE_ZIP                1020

// Disk-range chooser (IDD_RECOVERY_DISK_RANGE); all but 1021 and 1096 are
// created at run time.
#define IDC_DISK_COMBO              1021
#define IDC_WHOLE_DISK              1022
#define IDC_REGION                  1023
#define IDC_START_SECTOR            1024
#define IDC_END_SECTOR              1025
#define IDC_RANGE_GROUP             1026
#define IDC_MAP_GROUP               1027
#define IDC_MAP_HINT                1028
#define IDC_TOTAL_SECTORS           1029
#define IDC_START_LABEL             1030
#define IDC_END_LABEL               1031
#define IDC_DISK_MAP                1032
#define IDC_SEARCH_FILTER           1096

// Assistant panel (IDD_ASSAIST).
#define IDC_AST_PARTITION_DEEP_SCAN 1055
#define IDC_AST_OTHER_TYPES         1056
#define IDC_AST_NO_NAMES            1057
#define IDC_AST_WHAT_IS_DEEP_SCAN   1058
#define IDC_AST_HEADING             1059
#define IDC_AST_ADVICE              1060
#define IDC_AST_DISK_DEEP_SCAN      1062
#define IDC_AST_QUICK_SCAN          1063
#define IDC_AST_CONTACT             1065
#define IDC_AST_FULL_SCAN           1084
#define IDC_AST_FEEDBACK            1093
#define IDC_AST_FEEDBACK_NOTE       1094
#define IDC_AST_CHANGE_FILTER       1095
#define IDC_AST_MAIL_NOTE           1101

// Tip dialog (IDD_TIP).
#define IDC_TIP_BULB                196
#define IDC_TIP_SHOW_AT_START       1085
#define IDC_TIP_HEADER              32776
#define IDC_TIP_TEXT                32777
#define IDC_TIP_FOOTER              32778
#define IDC_TIP_FRAME               32779
#define IDC_TIP_STARTUP             32780
#define IDC_TIP_MORE                32781
#define IDC_TIP_NEXT                32782

// Result filter (IDD_FILTER).
#define IDC_FLT_FILTER              1070
#define IDC_FLT_ALL                 1071
#define IDC_FLT_BY_EXT              1072
#define IDC_FLT_BY_SIZE             1073
#define IDC_FLT_BY_DATE             1074
#define IDC_FLT_DATE_KIND           1075
#define IDC_FLT_EXT_GROUP           1079
#define IDC_FLT_MIN_SIZE            1080
#define IDC_FLT_MAX_SIZE            1081
#define IDC_FLT_FROM_DATE           1082
#define IDC_FLT_TO_DATE             1083

// Search filter (IDD_SERCH_FILTER).
#define IDC_SF_ALL_FILES            1097
#define IDC_SF_LISTED_FILES         1098
#define IDC_SF_EXTENSIONS           1099
#define IDC_SF_NOTE                 1100
#define IDC_SF_BY_SIZE              1103
#define IDC_SF_MIN_SIZE             1104
#define IDC_SF_MAX_SIZE             1105
#define IDC_SF_BY_DATE              1106
#define IDC_SF_DATE_KIND            1107
#define IDC_SF_FROM_DATE            1108
#define IDC_SF_TO_DATE              1109
#define IDC_SF_FROM_LABEL           1110
#define IDC_SF_TO_LABEL             1111
#define IDC_SF_KB_LABEL             1112
#define IDC_SF_DATE_TO_LABEL        1113

// Picture preview (IDD_BIG_PIC).
#define IDC_BIG_PICTURE             1115

#ifndef IDC_STATIC
#define IDC_STATIC                  (-1)
#endif
