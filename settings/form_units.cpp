/*
 * Converts each direct child's geometry and the form's own size, both written in dialog units,
 * into pixels for the given base units; a second call would convert the pixels again.
 */
#include "form_units.h"

#include <QRect>
#include <QWidget>

namespace {

QRect ToPixels(const QRect& units, zan::DialogBaseUnits base) {
    return zan::DialogRectToPixels({units.x(), units.y(), units.width(), units.height()}, base);
}

}  // namespace

void ConvertFormFromDialogUnits(QWidget& form, zan::DialogBaseUnits base) {
    for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        control->setGeometry(ToPixels(control->geometry(), base));
    }
    form.setFixedSize(ToPixels(QRect(QPoint(0, 0), form.size()), base).size());
}
