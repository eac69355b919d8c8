// Command and string ids the framework itself uses (usable in resource scripts).
#pragma once

#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000
