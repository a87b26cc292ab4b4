// Shared pieces of the render bridge suites: a cone scene shown in an Fl_vtk_Window inside a
// panel window on the X server, a probe that reads the render window's protected members, and
// a capture of the text that VTK's output window receives.
#pragma once

// VTK's headers come before FLTK's X11 header.
#include "Fl_vtk_Window.h"
#include "vtkFlRenderWindow.h"

#include <vtkActor.h>
#include <vtkConeSource.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>

#include <FL/Fl_Window.H>

#include <functional>
#include <string>
#include <vector>

// vtkFlRenderWindow with its protected members in reach; it adds no behaviour.
class RenderWindowProbe : public vtkFlRenderWindow
{
public:
  static RenderWindowProbe* New();
  using vtkFlRenderWindow::Borders;
  using vtkFlRenderWindow::ColorMap;
  using vtkFlRenderWindow::NextWindowId;
  using vtkFlRenderWindow::OldScreen;
  using vtkFlRenderWindow::OwnWindow;
  using vtkFlRenderWindow::Position;
  using vtkFlRenderWindow::Size;
  using vtkFlRenderWindow::StereoStatus;

protected:
  RenderWindowProbe() = default;
  ~RenderWindowProbe() override = default;
};

// Records every text handed to VTK's output window while installed.
class RecordingOutputWindow : public vtkOutputWindow
{
public:
  static RecordingOutputWindow* New();
  vtkTypeMacro(RecordingOutputWindow, vtkOutputWindow);

  struct Entry
  {
    bool debug;
    bool error;
    std::string text;
  };
  std::vector<Entry> entries;

  void DisplayText(const char* text) override;
  // Texts of debug messages that contain `part`.
  int countDebug(const std::string& part) const;
  int countErrors() const;

protected:
  RecordingOutputWindow() = default;
};

// Installs a RecordingOutputWindow as VTK's output window for its lifetime.
class OutputCapture
{
public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  RecordingOutputWindow* operator->() { return this->window; }

private:
  vtkOutputWindow* previous;
  RecordingOutputWindow* window;
};

// Runs FLTK's loop until pred holds or the deadline passes.
bool pumpUntil(const std::function<bool()>& pred, int milliseconds = 10000);
// The same, raising `top` first each time: FLTK draws a new window only after the server has
// exposed it, and windows of other test processes stacked above would keep it covered.
bool exposeUntil(Fl_Window* top, const std::function<bool()>& pred, int milliseconds = 10000);
// Runs FLTK's loop for a short while, so pending redraws and X events are handled.
void settle();

// A cone of resolution 40 in a renderer, a render window, and the 3-D view at 5,5 with size
// 300x300 inside a 509x325 panel, as the viewer builds them. Another view size keeps the
// panel's margins (209 to the right, 25 below).
struct ConeScene
{
  explicit ConeScene(bool withRenderer = true, int viewWidth = 300, int viewHeight = 300);
  ~ConeScene();
  ConeScene(const ConeScene&) = delete;
  ConeScene& operator=(const ConeScene&) = delete;

  // Shows panel and view and waits for the view's first complete draw.
  bool show();
  // Waits until the render window has finished `count` more renders.
  bool waitForRenders(int count = 1);

  vtkNew<vtkRenderer> renderer;
  vtkNew<vtkConeSource> cone;
  vtkNew<vtkPolyDataMapper> mapper;
  vtkNew<vtkActor> actor;
  RenderWindowProbe* renderWindow = nullptr;
  Fl_Window* panel = nullptr;
  Fl_vtk_Window* view = nullptr;
  int renders = 0;
};

// The colour of one pixel of an X window as the server shows it (0xRRGGBB).
unsigned long screenPixel(unsigned long window, int x, int y);
