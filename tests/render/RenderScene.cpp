/*
 * Supports the rendering tests. A render window subclass exposes its protected fields. A recording
 * output window keeps each VTK message with its debug or error kind, and OutputCapture installs it
 * for its own lifetime. Waits run FLTK's event loop in 50 ms steps until a condition holds.
 * ConeScene builds a cone pipeline, counts finished renders through an EndEvent observer, and
 * hosts the render window in an FLTK panel. Single pixels can be read back from the X server.
 */
#include "RenderScene.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkObjectFactory.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/Xutil.h>

#include "TestSupport.h"

#include <chrono>

RenderWindowProbe* RenderWindowProbe::New()
{
  RenderWindowProbe* probe = new RenderWindowProbe;
  // InitializeObjectBase completes the setup that plain new leaves out; the caller owns the one
  // reference the object starts with.
  probe->InitializeObjectBase();
  return probe;
}

vtkStandardNewMacro(RecordingOutputWindow);

void RecordingOutputWindow::DisplayText(const char* text)
{
  // The message type is read while the text is being shown, so each entry keeps the kind of the
  // message it came from; null text is stored as an empty string.
  MessageTypes type = this->GetCurrentMessageType();
  this->entries.push_back(
    { type == MESSAGE_TYPE_DEBUG, type == MESSAGE_TYPE_ERROR, text ? text : "" });
}

int RecordingOutputWindow::countDebug(const std::string& part) const
{
  int n = 0;
  for (const Entry& e : this->entries)
  {
    // An empty part matches every debug entry, because find of an empty string returns 0.
    if (e.debug && e.text.find(part) != std::string::npos)
    {
      ++n;
    }
  }
  return n;
}

int RecordingOutputWindow::countErrors() const
{
  int n = 0;
  for (const Entry& e : this->entries)
  {
    n += e.error ? 1 : 0;
  }
  return n;
}

OutputCapture::OutputCapture()
  : previous(vtkOutputWindow::GetInstance())
  , window(RecordingOutputWindow::New())
{
  // The extra reference keeps the replaced window alive while it is not installed, so the
  // destructor can put it back.
  this->previous->Register(nullptr);
  vtkOutputWindow::SetInstance(this->window);
}

OutputCapture::~OutputCapture()
{
  // The previous window is reinstalled before its extra reference is dropped, and the recorder is
  // deleted only after it is no longer installed.
  vtkOutputWindow::SetInstance(this->previous);
  this->previous->UnRegister(nullptr);
  this->window->Delete();
}

bool pumpUntil(const std::function<bool()>& pred, int milliseconds)
{
  return testsupport::waitUntil(
    pred, std::chrono::milliseconds(milliseconds), [] { Fl::wait(0.05); });
}

bool exposeUntil(Fl_Window* top, const std::function<bool()>& pred, int milliseconds)
{
  return testsupport::waitUntil(pred, std::chrono::milliseconds(milliseconds), [top] {
    if (top->shown())
    {
      // An unshown window has no X window to raise, so only a shown one is raised.
      XRaiseWindow(fl_display, fl_xid(top));
    }
    Fl::wait(0.05);
  });
}

void settle()
{
  // Four waits of at most 50 ms each, then flush sends out any drawing still pending.
  for (int i = 0; i < 4; ++i)
  {
    Fl::wait(0.05);
  }
  Fl::flush();
}

ConeScene::ConeScene(bool withRenderer, int viewWidth, int viewHeight)
{
  this->cone->SetResolution(40);
  this->mapper->SetInputConnection(this->cone->GetOutputPort());
  this->actor->SetMapper(this->mapper);
  this->renderer->AddActor(this->actor);
  this->renderer->SetBackground(0.1, 0.2, 0.4);
  // ResetCamera runs after the actor is added, so the camera frames the cone.
  this->renderer->ResetCamera();

  this->renderWindow = RenderWindowProbe::New();
  if (withRenderer)
  {
    this->renderWindow->AddRenderer(this->renderer);
  }
  vtkNew<vtkCallbackCommand> counter;
  counter->SetClientData(this);
  // The lambda captures nothing, so it converts to the plain callback pointer; the scene arrives
  // as client data and each EndEvent adds one to renders.
  counter->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
    ++static_cast<ConeScene*>(self)->renders;
  });
  this->renderWindow->AddObserver(vtkCommand::EndEvent, counter);

  // The panel adds the fixed margins: a 300x300 view gives 509x325.
  this->panel = new Fl_Window(viewWidth + 209, viewHeight + 25);
  // The view is created before end() is called, so it becomes a child of the panel.
  this->view = new Fl_vtk_Window(this->renderWindow, 5, 5, viewWidth, viewHeight, nullptr);
  this->panel->end();
  this->panel->resizable(this->view);
}

ConeScene::~ConeScene()
{
  // The widget goes first: the VTK objects must outlive it.
  delete this->panel;
  // Output for the deleted widgets reaches the server before the render window is deleted.
  Fl::flush();
  this->renderWindow->Delete();
}

bool ConeScene::show()
{
  this->panel->show();
  this->view->show();
  return exposeUntil(this->panel, [this] { return this->renders > 0 && this->view->valid(); });
}

bool ConeScene::waitForRenders(int count)
{
  // The target is counted from now: with renders at 3 and count 1, the wait ends at 4.
  int target = this->renders + count;
  return exposeUntil(this->panel, [this, target] { return this->renders >= target; });
}

unsigned long screenPixel(unsigned long window, int x, int y)
{
  // Syncing first means earlier drawing is done before the pixel is read.
  XSync(fl_display, False);
  XImage* image = XGetImage(fl_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
  {
    // ~0ul cannot be a real answer, since real answers are masked to 24 bits.
    return ~0ul;
  }
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}
