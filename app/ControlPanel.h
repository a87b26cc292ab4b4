// The control panel: a window with the 3-D view on the left and six vertical sliders on the
// right (isovalue, red, green, blue, opacity, specular), and the callbacks of the five sliders
// that change the surface's look. The widgets are held in the panel globals of ViewerState.h.
#pragma once

class Fl_Widget;
class Fl_Window;

Fl_Window* makeControlPanel();

void redChanged(Fl_Widget* widget, void* data);
void greenChanged(Fl_Widget* widget, void* data);
void blueChanged(Fl_Widget* widget, void* data);
void opacityChanged(Fl_Widget* widget, void* data);
void specularChanged(Fl_Widget* widget, void* data);
