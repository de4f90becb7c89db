// "Get Params": the map position from the browser's page.
#include "app/PullfrontU.h"

#include <QLineEdit>

void TPullfrontForm::edtCoordEnter(QLineEdit *Sender)
{
    FLastCoordEdit = Sender;
}

// Filled in with the browser subsystem.
void TPullfrontForm::btnGrabURLClick() {}
