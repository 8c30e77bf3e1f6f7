#pragma once
// The system's text for an errno value, safe to use from any thread.

#include "platform/errno_text.h"

using zan::ErrnoText;
