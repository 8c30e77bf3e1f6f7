// An integrator's program: built from the installed headers and pkg-config
// files alone. No Palmkey is attached, so every look-up finds nothing.

#include <commlink/CHidWriteAndRead.h>
#include <devscout/Cregedit.h>

#include <cstdio>
#include <string>

int main() {
    Cregedit locator;
    std::wstring path;
    const int found = locator.GetHIDDevicePathName(path, 0x10000, 0, 0);
    CHidWriteAndRead channel;
    const int opened = channel.OpenHidR(CommlinkString(), 0);
    std::printf("search %d, open %d\n", found, opened);
    return found == 0 && opened == 0 ? 0 : 1;
}
