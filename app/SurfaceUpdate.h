// The viewer's side of the exchange with the simulation: the 0.1-second poll timer that turns
// received vertex and connectivity arrays into the displayed surface and lets the isovalue
// slider follow the simulation, and the isovalue slider's callback that steers it.
#pragma once

class Fl_Widget;

// FLTK timeout handler; each run asks for at most one array and arms the next run.
void pollData(void* data);
// Callback of the isovalue slider (runs on release at a new value).
void isoValueChanged(Fl_Widget* widget, void* data);
