/*
 * Keeps the environment for one modal dialog run, whose result is ignored.
 */
#include "zan_custom_btn_app.h"

CZanCustomBtnApp::CZanCustomBtnApp(SettingsEnvironment environment)
    : environment_(std::move(environment)) {}

int CZanCustomBtnApp::InitInstance() {
    CZanCustomBtnDlg dialog(environment_);
    dialog.DoModal();
    return 0;
}
