/*
 * Defines the single viewer state, whose iso defaults takeOptions overwrites, and the panel widget
 * globals, which stay null until makeControlPanel.
 */
#include "ViewerState.h"

ViewerState::ViewerState()
    : isoMin(0.0f), isoMax(1.0f), isoValue(0.0f), rangeState(NoDataYet), commandCountdown(0),
      valueChanged(0) {}

ViewerState viewerState;

Fl_Box* panelBox = nullptr;
Fl_Value_Slider* isoSlider = nullptr;
Fl_Value_Slider* redSlider = nullptr;
Fl_Value_Slider* greenSlider = nullptr;
Fl_Value_Slider* blueSlider = nullptr;
Fl_Value_Slider* opacitySlider = nullptr;
Fl_Value_Slider* specularSlider = nullptr;
