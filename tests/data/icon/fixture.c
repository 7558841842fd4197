/* A program with known resources for the icon tests. Its exit code is the
   size of its own "MAINICON" group icon as the loader finds it, or -1 when it
   finds none, so that a test can tell that Windows loads and reads a changed
   copy. */
#include <windows.h>

int main(void) {
    HRSRC group = FindResourceW(NULL, L"MAINICON", (LPCWSTR)RT_GROUP_ICON);
    return group != NULL ? (int)SizeofResource(NULL, group) : -1;
}
