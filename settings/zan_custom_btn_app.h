#pragma once
// The settings program's application object: builds the dialog, runs it
// modally and ends when it closes. Any number of instances may run side by
// side; the program takes no arguments.

#include "zan_custom_btn_dlg.h"

class CZanCustomBtnApp {
public:
    explicit CZanCustomBtnApp(SettingsEnvironment environment = {});

    // Needs a QApplication. Returns the process's exit status: 0, whether
    // the dialog closed with OK or Cancel.
    int InitInstance();

private:
    SettingsEnvironment environment_;
};
