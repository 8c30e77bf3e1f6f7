#pragma once
// The dialog's Designer form holds its template's rectangles in dialog units
// (its x, y, width and height are the template's numbers), because what a
// dialog unit is in pixels depends on the font the dialog really gets on
// this machine. This turns them into pixels once, when the dialog is built.

#include "platform/dialog_units.h"

class QWidget;

// Converts the geometry of form and of each of its direct children, and
// fixes the form's size: a template dialog has a modal frame and does not
// resize.
void ConvertFormFromDialogUnits(QWidget& form, zan::DialogBaseUnits base);
