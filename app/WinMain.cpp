// Program entry: the framework's main routine runs the application object.
#include "app/tavrel.h"

CTavrelApp theApp;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    return AfxWinMain(instance, previous, commandLine, show);
}
