#include "Viewer.h"

#include <vtkActor.h>
#include <vtkConeSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkRenderer.h>
#include <vtkStripper.h>

#include "ControlPanel.h"
#include "Fl_vtk_Window.h"
#include "ViewerOptions.h"
#include "ViewerState.h"
#include "vtkFlRenderWindow.h"

#include <FL/Fl_Value_Slider.H>
#include <FL/filename.H>
#include <FL/Fl_Window.H>

void takeOptions(ViewerState& s, const ViewerOptions& options) {
  s.isoMin = options.isoMin;
  s.isoMax = options.isoMax;
  s.isoValue = options.isoValue;
  s.rangeState = options.rangeMode;
}

void buildPipeline(ViewerState& s) {
  s.renderer = vtkRenderer::New();
  s.renderWindow = vtkFlRenderWindow::New();
  s.renderWindow->AddRenderer(s.renderer);

  s.cone = vtkConeSource::New();
  s.cone->SetResolution(40);
  s.stripper = vtkStripper::New();
  s.stripper->SetInputConnection(s.cone->GetOutputPort());
  s.normals = vtkPolyDataNormals::New();
  s.normals->SetInputConnection(s.stripper->GetOutputPort());
  s.normals->SetSplitting(0);
  s.mapper = vtkPolyDataMapper::New();
  s.mapper->SetInputConnection(s.normals->GetOutputPort());
  s.actor = vtkActor::New();
  s.actor->SetMapper(s.mapper);
  s.renderer->AddActor(s.actor);
}

Fl_Window* showControlPanel(ViewerState& s, char** argv) {
  const int argc = 1;
  Fl_Window* panel = makeControlPanel();
  // Being its own resizable widget when first shown lets the user resize the panel window.
  panel->resizable(panel);
  // FLTK 1.3.8 keeps its default class "FLTK" unless one is set; with the program's name as the
  // class, show() also takes it as the window's title.
  panel->xclass(fl_filename_name(argv[0]));
  panel->show(argc, argv);

  panel->begin();
  s.view = new Fl_vtk_Window(s.renderWindow, 5, 5, 300, 300, nullptr);
  s.view->show(argc, argv);
  panel->end();
  panel->resizable(s.view);

  // The larger end of the range at the top, as on every panel slider.
  isoSlider->range(s.isoMax, s.isoMin);
  isoSlider->value(s.isoValue);
  return panel;
}
