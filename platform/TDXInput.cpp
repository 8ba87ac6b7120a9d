// Placeholder until the device implementation lands.
#include "platform/TDXInput.h"
void TDXInput::Update() {}
