// The sanitizer runtimes look for these in each test program that runs Qt
// widgets; variables set in the environment take precedence.

#include "qt_sanitizer_suppressions.h"

extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return settings_test::QT_LEAK_SUPPRESSIONS;
}

__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    return settings_test::QT_RACE_SUPPRESSIONS;
}

}  // extern "C"
