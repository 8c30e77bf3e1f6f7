#pragma once
// What Qt's X11 (xcb) platform leaves undone for the notification popup.
// Both do nothing, and say so, when the application does not run on X11.
// Main thread; needs a QGuiApplication.

class QWidget;

// Qt queues some requests, the window opacity among them, without sending
// them; with no repaint to follow they would reach the X server only with
// the next unrelated request. Sends what is queued. False when not on X11.
bool SendQueuedX11Requests();

// Asks the window manager to leave the window out of task bars and pagers
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER). Call each time
// before the window is shown: a window manager drops the state of a window
// that was hidden. False when not on X11 or the X server refused.
bool KeepOffTaskbar(QWidget& window);
