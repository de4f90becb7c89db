// Pullfront.ini: loading into the controls and saving them back.
#include "app/PullfrontU.h"

// Filled in with the settings subsystem.
void TPullfrontForm::LoadSettings() {}
void TPullfrontForm::SaveSettings() {}
void TPullfrontForm::restoreScaleAndLayer() {}
