/*
 * Builds the control panel window with a framing box and six vertical sliders, stored in the panel
 * globals, plus the callbacks of the colour, opacity and specular sliders. Each callback writes
 * one value into the property of viewerState's actor, then renders and redraws, so the actor,
 * render window and view must exist before a slider moves.
 */
#include "ControlPanel.h"

#include <vtkActor.h>
#include <vtkProperty.h>

#include "Fl_vtk_Window.h"
#include "SurfaceUpdate.h"
#include "ViewerState.h"
#include "vtkFlRenderWindow.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

namespace {

// FLTK puts a vertical slider's minimum at the top, so minimum 1 and maximum 0 show 1 at the top.
Fl_Value_Slider* makeSlider(int x, const char* label, Fl_Callback* callback, bool startAtOne) {
  auto* slider = new Fl_Value_Slider(x, 40, 25, 275, label);
  slider->labeltype(FL_ENGRAVED_LABEL);
  slider->minimum(1.0);
  slider->maximum(0.0);
  if (startAtOne) slider->value(1.0);
  slider->callback(callback);
  slider->align(FL_ALIGN_TOP);
  return slider;
}

float sliderValue(Fl_Widget* widget) {
  return static_cast<float>(static_cast<Fl_Valuator*>(widget)->value());
}

void showChange() {
  viewerState.renderWindow->Render();
  viewerState.view->redraw();
}

// Reading the whole colour first keeps the other two components; component 0, 1 and 2 are red,
// green and blue.
void setColorComponent(int component, Fl_Widget* widget) {
  vtkProperty* property = viewerState.actor->GetProperty();
  double color[3];
  property->GetColor(color);
  color[component] = sliderValue(widget);
  property->SetColor(color);
  showChange();
}

}  // namespace

Fl_Window* makeControlPanel() {
  auto* panel = new Fl_Window(509, 325);
  panelBox = new Fl_Box(315, 5, 190, 315, "label");
  panelBox->box(FL_ENGRAVED_BOX);
  panelBox->labeltype(FL_NO_LABEL);

  isoSlider = makeSlider(325, "val", isoValueChanged, true);
  // Only a release sends the isovalue, so a drag does not send one command per step.
  isoSlider->when(FL_WHEN_RELEASE);
  redSlider = makeSlider(355, "R", redChanged, true);
  greenSlider = makeSlider(385, "G", greenChanged, true);
  blueSlider = makeSlider(415, "B", blueChanged, true);
  opacitySlider = makeSlider(445, "A", opacityChanged, true);
  // A new actor property has no specular light, so this slider keeps a new valuator's 0.
  specularSlider = makeSlider(475, "S", specularChanged, false);

  // Ends the group; showControlPanel reopens it to add the 3-D view.
  panel->end();
  return panel;
}

void redChanged(Fl_Widget* widget, void*) { setColorComponent(0, widget); }
void greenChanged(Fl_Widget* widget, void*) { setColorComponent(1, widget); }
void blueChanged(Fl_Widget* widget, void*) { setColorComponent(2, widget); }

void opacityChanged(Fl_Widget* widget, void*) {
  viewerState.actor->GetProperty()->SetOpacity(sliderValue(widget));
  showChange();
}

void specularChanged(Fl_Widget* widget, void*) {
  viewerState.actor->GetProperty()->SetSpecular(sliderValue(widget));
  showChange();
}
