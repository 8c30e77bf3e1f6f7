#pragma once
// The programs' own icon (the Palmkey handset), compiled into each program
// that links zan_program_icon, at every size a desktop asks for: window
// icons, task bars, about boxes. Needs a QGuiApplication.

class QIcon;

namespace zan {

// Never null: the pictures are part of the program.
QIcon ProgramIcon();

}  // namespace zan
