#include "vtkFlRenderWindow.h"

#include <vtkFloatArray.h>
#include <vtkIndent.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLShaderCache.h>
#include <vtkOutputWindow.h>
#include <vtkUnsignedCharArray.h>

// FLTK and the GL headers come after VTK's (Xlib's macros).
#include <FL/Fl_Gl_Window.H>
#include <FL/x.H>
#include <GL/gl.h>
#include <GL/glx.h>

#include <X11/Xutil.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>

// VTK keeps this type opaque in its header; it is XVisualInfo under another name.
struct vtkXVisualInfo : public XVisualInfo
{
};

namespace
{

// VTK's message layout: "<Kind>: In <file>, line <n>\n<class> (<address>): <text>\n\n". The
// whole text goes to VTK's output window in one piece (standard error by default), not through
// VTK's logger, which would decorate it.
std::string messageText(const char* kind, const char* file, int line, const vtkObject* object,
  const char* className, const char* text)
{
  std::ostringstream s;
  s << kind << ": In " << file << ", line " << line << "\n"
    << className << " (" << static_cast<const void*>(object) << "): " << text << "\n\n";
  return s.str();
}

// A rectangle given by two inclusive corners in any order.
struct PixelRect
{
  int xLow, yLow, width, height;

  PixelRect(int x1, int y1, int x2, int y2)
  {
    this->xLow = x1 < x2 ? x1 : x2;
    this->yLow = y1 < y2 ? y1 : y2;
    // Widths are computed in 64 bits: corners far apart would overflow int.
    long long w = static_cast<long long>(x1 < x2 ? x2 : x1) - this->xLow + 1;
    long long h = static_cast<long long>(y1 < y2 ? y2 : y1) - this->yLow + 1;
    this->width = w > INT_MAX ? INT_MAX : static_cast<int>(w);
    this->height = h > INT_MAX ? INT_MAX : static_cast<int>(h);
  }

  // Number of values for `components` per pixel, or 0 when it would not fit an int (the
  // size VTK's arrays and GL's calls are built for).
  size_t count(int components) const
  {
    unsigned long long n = static_cast<unsigned long long>(this->width) *
      static_cast<unsigned long long>(this->height) * static_cast<unsigned long long>(components);
    return n > static_cast<unsigned long long>(INT_MAX) ? 0 : static_cast<size_t>(n);
  }
};

} // namespace

#define vtkFlDebugMessage(text)                                                                    \
  do                                                                                               \
  {                                                                                                \
    if (this->Debug && vtkObject::GetGlobalWarningDisplay())                                       \
    {                                                                                              \
      vtkOutputWindow::GetInstance()->DisplayDebugText(                                           \
        messageText("Debug", __FILE__, __LINE__, this, this->GetClassName(), text).c_str());      \
    }                                                                                              \
  } while (false)

#define vtkFlErrorMessage(text)                                                                    \
  do                                                                                               \
  {                                                                                                \
    if (vtkObject::GetGlobalWarningDisplay())                                                      \
    {                                                                                              \
      vtkOutputWindow::GetInstance()->DisplayErrorText(                                           \
        messageText("ERROR", __FILE__, __LINE__, this, this->GetClassName(), text).c_str());      \
      vtkObject::BreakOnError();                                                                   \
    }                                                                                              \
  } while (false)

vtkFlRenderWindow* vtkFlRenderWindow::New()
{
  vtkFlRenderWindow* window = new vtkFlRenderWindow;
  window->InitializeObjectBase();
  return window;
}

vtkFlRenderWindow::vtkFlRenderWindow()
  : FlWindow(nullptr)
  , ContextId(nullptr)
  , StereoStatus(0)
{
  this->DisplayId = nullptr;
  this->WindowId = 0;
  this->NextWindowId = 0;
  this->ColorMap = 0;
  this->OwnWindow = 0;

  static const char name[] = "Visualization Toolkit - Fl";
  delete[] this->WindowName;
  this->WindowName = new char[std::strlen(name) + 1];
  std::strcpy(this->WindowName, name);
}

vtkFlRenderWindow::~vtkFlRenderWindow()
{
  for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
  {
    glDisable(light);
  }
  this->OwnWindow = 0;
  if (this->DisplayId && this->Mapped && this->FullScreen > 0)
  {
    XUngrabKeyboard(this->DisplayId, CurrentTime);
  }
  if (this->DisplayId)
  {
    XSync(this->DisplayId, False);
  }
  // VTK's buffers, shaders and framebuffers live in the adopted context; while it is current
  // they are freed there. The context itself is FLTK's and stays.
  if (this->WindowId && this->Initialized && this->IsCurrent())
  {
    this->ReleaseGraphicsResources(this);
  }
  // The X window is FLTK's too: the base's clean-up would unmap it and undefine its cursor.
  // Forgetting it here keeps the host on screen.
  this->WindowId = 0;
  this->Mapped = 0;
}

void vtkFlRenderWindow::PrintSelf(ostream& os, vtkIndent indent)
{
  // The X render window's report without its context line: the context is FLTK's, and this
  // window's own members (the host) are not printed either.
  std::ostringstream full;
  this->Superclass::PrintSelf(full, indent);
  std::ostringstream contextLine;
  contextLine << indent << "ContextId: ";
  const std::string skip = contextLine.str();
  std::istringstream lines(full.str());
  std::string line;
  while (std::getline(lines, line))
  {
    if (line.compare(0, skip.size(), skip) != 0)
    {
      os << line << "\n";
    }
  }
}

void vtkFlRenderWindow::SetFlWindow(Fl_Gl_Window* window)
{
  this->FlWindow = window;
  if (!window)
  {
    // Detached: renders do nothing until a host is attached again.
    return;
  }
  // Written directly: following the host's geometry is not a change of this object.
  this->Size[0] = window->w();
  this->Size[1] = window->h();
  this->Position[0] = window->x();
  this->Position[1] = window->y();

  // Hiding and showing the host gives it a new X window and a new context. VTK's framebuffers
  // and vertex arrays belong to the old context and its window is gone: drop them and adopt
  // the new ones, or every later render would draw nothing and query a destroyed window.
  if (this->WindowId && fl_xid(window) && glXGetCurrentContext() &&
    (fl_xid(window) != this->WindowId || !this->IsCurrent()))
  {
    this->ReleaseGraphicsResources(this);
    this->WindowId = 0;
    this->Mapped = 0;
  }
  this->Initialize();
}

void vtkFlRenderWindow::SetSize(int width, int height)
{
  // The host's size is FLTK's; only the stored size follows.
  if (this->Size[0] != width || this->Size[1] != height)
  {
    this->Modified();
    this->Size[0] = width;
    this->Size[1] = height;
  }
}

// The context is FLTK's: it makes it current before each draw of the host, and it stays
// current between draws. Switching contexts here would break FLTK's own bookkeeping.
void vtkFlRenderWindow::MakeCurrent() {}
bool vtkFlRenderWindow::IsCurrent()
{
  return this->ContextId && this->ContextId == glXGetCurrentContext();
}
void vtkFlRenderWindow::ReleaseCurrent() {}
void vtkFlRenderWindow::PushContext() {}
void vtkFlRenderWindow::PopContext() {}

void vtkFlRenderWindow::Start()
{
  if (!this->WindowId)
  {
    this->Initialize();
  }
  this->MakeCurrent();
  if (this->WindowId)
  {
    // Sets up VTK's own framebuffers and GL state for the frame; skips the X11 class's Start,
    // which would create a window and context of its own when it has none.
    this->vtkOpenGLRenderWindow::Start();
  }
}

void vtkFlRenderWindow::Render()
{
  if (!this->WindowId)
  {
    this->Initialize();
  }
  // Until the host's first draw there is no window and no context to draw into (a render from
  // a timer that comes first, for one), and a hidden or re-shown host has lost the window that
  // was adopted: such a render does nothing, and the host's next draw renders the scene.
  if (!this->WindowId || !this->FlWindow || fl_xid(this->FlWindow) != this->WindowId ||
    !glXGetCurrentContext())
  {
    return;
  }
  this->Superclass::Render();
}

void vtkFlRenderWindow::Frame()
{
  // VTK draws into a framebuffer of its own; the OpenGL render window's Frame copies it into
  // the back buffer of the bound window. The X11 class's Frame would also swap: FLTK does that
  // after the host's draw, so it is skipped.
  if (this->WindowId && this->Initialized)
  {
    this->vtkOpenGLRenderWindow::Frame();
  }
  glFlush();
  if (!this->AbortRender && this->DoubleBuffer && this->SwapBuffers)
  {
    vtkFlDebugMessage(" glXSwapBuffers\n");
  }
}

void vtkFlRenderWindow::SetFullScreen(vtkTypeBool arg)
{
  if (this->FullScreen == arg)
  {
    return;
  }
  if (!this->Mapped)
  {
    this->PrefFullScreen();
    return;
  }

  this->FullScreen = arg;
  if (this->FullScreen <= 0)
  {
    this->Position[0] = this->OldScreen[0];
    this->Position[1] = this->OldScreen[1];
    this->Size[0] = this->OldScreen[2];
    this->Size[1] = this->OldScreen[3];
    this->Borders = this->OldScreen[4];
  }
  else if (this->WindowId)
  {
    XWindowAttributes attribs;
    XGetWindowAttributes(this->DisplayId, this->WindowId, &attribs);
    this->OldScreen[2] = attribs.width;
    this->OldScreen[3] = attribs.height;
    int* position = this->GetPosition();
    this->OldScreen[0] = position[0];
    this->OldScreen[1] = position[1];
    this->OldScreen[4] = this->Borders;
    this->PrefFullScreen();
  }

  this->WindowRemap();

  if (this->FullScreen)
  {
    XGrabKeyboard(
      this->DisplayId, this->WindowId, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  }
  else if (this->DisplayId)
  {
    // A grab kept after leaving full screen would take the keyboard from every other client.
    XUngrabKeyboard(this->DisplayId, CurrentTime);
    XFlush(this->DisplayId);
  }
  this->Modified();
}

void vtkFlRenderWindow::StereoUpdate()
{
  if (this->StereoRender && !this->StereoStatus)
  {
    if (this->StereoType == VTK_STEREO_RED_BLUE)
    {
      this->StereoStatus = 1;
    }
  }
  else if (!this->StereoRender && this->StereoStatus)
  {
    if (this->StereoType == VTK_STEREO_CRYSTAL_EYES || this->StereoType == VTK_STEREO_RED_BLUE)
    {
      this->StereoStatus = 0;
    }
  }
}

// The host window is FLTK's: it is neither re-created nor reconfigured from here.
void vtkFlRenderWindow::WindowRemap() {}
void vtkFlRenderWindow::WindowConfigure() {}

void vtkFlRenderWindow::WindowInitialize()
{
  // Adoption needs a shown host with its context current. Without them there is nothing to
  // adopt, and making a window of our own would put a second window on screen; the window
  // stays uninitialised until the host's draw attaches it.
  if (!this->FlWindow || !fl_xid(this->FlWindow) || !glXGetCurrentContext())
  {
    return;
  }

  // A display that VTK opened for a screen-size query before the host was known is replaced
  // by FLTK's; closing it here keeps the base's clean-up away from FLTK's display.
  if (this->OwnDisplay && this->DisplayId && this->DisplayId != fl_display)
  {
    XCloseDisplay(this->DisplayId);
  }
  this->OwnDisplay = 0;

  this->ContextId = glXGetCurrentContext();
  // The OpenGL render window's adoption path readies VTK's side of the current context:
  // extension loading and the state its renderers expect; it marks the context as not ours,
  // so it is never destroyed from here. The X11 class's path is skipped on purpose: it would
  // keep the context for itself and make it current again on its own during its clean-up,
  // behind FLTK's back and after FLTK may have destroyed it.
  this->vtkOpenGLRenderWindow::InitializeFromCurrentContext();
  this->WindowId = fl_xid(this->FlWindow);
  this->DisplayId = fl_display;
  // VTK's position query translates from the parent window; without it the server reports a
  // bad window.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(this->DisplayId, this->WindowId, &root, &parent, &children, &count))
  {
    this->ParentId = parent;
    XFree(children);
  }
  this->OwnWindow = 0;
  this->ColorMap = fl_colormap;

  vtkFlDebugMessage(" glMatrixMode ModelView\n");
  glMatrixMode(GL_MODELVIEW);

  vtkFlDebugMessage(" zbuffer enabled\n");
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);

  vtkFlDebugMessage(" texture stuff\n");
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));

  vtkFlDebugMessage(" blend func stuff\n");
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);

  glEnable(GL_NORMALIZE);
  glAlphaFunc(GL_GREATER, 0);

  this->Mapped = 1;
}

void vtkFlRenderWindow::Initialize()
{
  // The context is adopted once; later attachments only refresh size and position.
  if (!this->WindowId)
  {
    this->WindowInitialize();
  }
}

void vtkFlRenderWindow::PrefFullScreen()
{
  int* size = this->GetScreenSize();
  this->Position[0] = 0;
  this->Position[1] = 0;
  if (size)
  {
    this->Size[0] = size[0];
    this->Size[1] = size[1];
  }
  this->Borders = 0;
}

vtkXVisualInfo* vtkFlRenderWindow::GetDesiredVisualInfo()
{
  if (!this->DisplayId)
  {
    this->MakeCurrent();
    this->DisplayId = fl_display;
    if (!this->DisplayId)
    {
      vtkFlErrorMessage("bad X server connection.\n");
    }
  }
  return static_cast<vtkXVisualInfo*>(fl_visual);
}

int vtkFlRenderWindow::GetDesiredDepth()
{
  XVisualInfo* info = this->GetDesiredVisualInfo();
  return info ? info->depth : 0;
}

Visual* vtkFlRenderWindow::GetDesiredVisual()
{
  XVisualInfo* info = this->GetDesiredVisualInfo();
  return info ? info->visual : nullptr;
}

Colormap vtkFlRenderWindow::GetDesiredColormap()
{
  if (this->ColorMap)
  {
    return this->ColorMap;
  }
  XVisualInfo* info = this->GetDesiredVisualInfo();
  if (!info || !this->DisplayId)
  {
    return 0;
  }
  this->ColorMap = XCreateColormap(
    this->DisplayId, RootWindow(this->DisplayId, info->screen), info->visual, AllocNone);
  return this->ColorMap;
}

// ---------------------------------------------------------------------------------------------
// Pixel transfer

bool vtkFlRenderWindow::HasDrawableSize() const
{
  return this->Size[0] > 0 && this->Size[1] > 0;
}

bool vtkFlRenderWindow::InOwnRender() const
{
  // While VTK renders, the picture lives in VTK's own framebuffer, not in the host's buffers:
  // between the eyes of a stereo render VTK reads the first eye from it, and it writes the
  // composed result frame back into it before Frame copies that to the host's back buffer.
  // The host's front and back buffers hold last frame's picture meanwhile.
  return this->InRender && this->Initialized && this->WindowId;
}

void vtkFlRenderWindow::PlaceRasterAt(int xLow, int yLow, bool withDepth)
{
  // VTK leaves its last shader program bound after a render; the raster position and the
  // drawn pixels must take the fixed-function path. Released through VTK's cache, so that
  // VTK binds its program again for the next render.
  if (this->Initialized)
  {
    this->GetShaderCache()->ReleaseCurrentShader();
  }

  // Both matrices at identity put window corner (0,0) at (-1,-1) whenever the viewport covers
  // the window; they are restored afterwards, leaving the projection mode selected.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();

  double rx = 2.0 * xLow / this->Size[0] - 1.0;
  double ry = 2.0 * yLow / this->Size[1] - 1.0;
  if (withDepth)
  {
    glRasterPos3f(static_cast<GLfloat>(rx), static_cast<GLfloat>(ry), -1.0f);
  }
  else
  {
    glRasterPos2f(static_cast<GLfloat>(rx), static_cast<GLfloat>(ry));
  }

  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
}

unsigned char* vtkFlRenderWindow::GetPixelData(
  int x1, int y1, int x2, int y2, int front, int right)
{
  this->MakeCurrent();
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(3);
  if (!count)
  {
    return nullptr;
  }
  if (this->InOwnRender())
  {
    return this->vtkOpenGLRenderWindow::GetPixelData(x1, y1, x2, y2, front, right);
  }
  glReadBuffer(front ? GL_FRONT : GL_BACK);
  unsigned char* data = new unsigned char[count];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(r.xLow, r.yLow, r.width, r.height, GL_RGB, GL_UNSIGNED_BYTE, data);
  return data;
}

int vtkFlRenderWindow::GetPixelData(
  int x1, int y1, int x2, int y2, int front, vtkUnsignedCharArray* data, int right)
{
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(3);
  if (!data || !count)
  {
    return 0;
  }
  unsigned char* pixels = this->GetPixelData(x1, y1, x2, y2, front, right);
  if (!pixels)
  {
    return 0;
  }
  data->SetNumberOfComponents(3);
  data->SetNumberOfTuples(static_cast<vtkIdType>(count / 3));
  std::memcpy(data->GetPointer(0), pixels, count);
  delete[] pixels;
  return 1;
}

int vtkFlRenderWindow::SetPixelData(
  int x1, int y1, int x2, int y2, unsigned char* data, int front, int right)
{
  this->MakeCurrent();
  if (this->InOwnRender())
  {
    return data &&
      this->vtkOpenGLRenderWindow::SetPixelData(x1, y1, x2, y2, data, front, right) == VTK_OK;
  }
  glDrawBuffer(front ? GL_FRONT : GL_BACK);
  PixelRect r(x1, y1, x2, y2);
  // Without a stored size the raster position has no finite value: nothing is drawn.
  if (!this->HasDrawableSize() || !data)
  {
    return 0;
  }
  this->PlaceRasterAt(r.xLow, r.yLow, true);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDisable(GL_BLEND);
  glDrawPixels(r.width, r.height, GL_RGB, GL_UNSIGNED_BYTE, data);
  glEnable(GL_BLEND);
  return 1;
}

int vtkFlRenderWindow::SetPixelData(
  int x1, int y1, int x2, int y2, vtkUnsignedCharArray* data, int front, int right)
{
  // The array must hold the whole rectangle: glDrawPixels reads that much.
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(3);
  if (!data || !count || data->GetNumberOfComponents() != 3 ||
    static_cast<size_t>(data->GetNumberOfValues()) < count)
  {
    return 0;
  }
  return this->SetPixelData(x1, y1, x2, y2, data->GetPointer(0), front, right);
}

float* vtkFlRenderWindow::GetRGBAPixelData(
  int x1, int y1, int x2, int y2, int front, int right)
{
  this->MakeCurrent();
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(4);
  if (!count)
  {
    return nullptr;
  }
  if (this->InOwnRender())
  {
    return this->vtkOpenGLRenderWindow::GetRGBAPixelData(x1, y1, x2, y2, front, right);
  }
  glReadBuffer(front ? GL_FRONT : GL_BACK);
  float* data = new float[count];
  glReadPixels(r.xLow, r.yLow, r.width, r.height, GL_RGBA, GL_FLOAT, data);
  return data;
}

int vtkFlRenderWindow::GetRGBAPixelData(
  int x1, int y1, int x2, int y2, int front, vtkFloatArray* data, int right)
{
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(4);
  if (!data || !count)
  {
    return 0;
  }
  float* pixels = this->GetRGBAPixelData(x1, y1, x2, y2, front, right);
  if (!pixels)
  {
    return 0;
  }
  data->SetNumberOfComponents(4);
  data->SetNumberOfTuples(static_cast<vtkIdType>(count / 4));
  std::memcpy(data->GetPointer(0), pixels, count * sizeof(float));
  delete[] pixels;
  return 1;
}

int vtkFlRenderWindow::SetRGBAPixelData(
  int x1, int y1, int x2, int y2, float* data, int front, int blend, int right)
{
  this->MakeCurrent();
  if (this->InOwnRender())
  {
    return data &&
      this->vtkOpenGLRenderWindow::SetRGBAPixelData(x1, y1, x2, y2, data, front, blend, right) ==
      VTK_OK;
  }
  glDrawBuffer(front ? GL_FRONT : GL_BACK);
  PixelRect r(x1, y1, x2, y2);
  if (!this->HasDrawableSize() || !data)
  {
    return 0;
  }
  this->PlaceRasterAt(r.xLow, r.yLow, true);
  if (!blend)
  {
    glDisable(GL_BLEND);
    glDrawPixels(r.width, r.height, GL_RGBA, GL_FLOAT, data);
    glEnable(GL_BLEND);
  }
  else
  {
    glDrawPixels(r.width, r.height, GL_RGBA, GL_FLOAT, data);
  }
  return 1;
}

int vtkFlRenderWindow::SetRGBAPixelData(
  int x1, int y1, int x2, int y2, vtkFloatArray* data, int front, int blend, int right)
{
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(4);
  if (!data || !count || data->GetNumberOfComponents() != 4 ||
    static_cast<size_t>(data->GetNumberOfValues()) < count)
  {
    return 0;
  }
  return this->SetRGBAPixelData(x1, y1, x2, y2, data->GetPointer(0), front, blend, right);
}

float* vtkFlRenderWindow::GetZbufferData(int x1, int y1, int x2, int y2)
{
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(1);
  if (!count)
  {
    return nullptr;
  }
  float* data = new float[count];
  this->GetZbufferData(x1, y1, x2, y2, data);
  return data;
}

int vtkFlRenderWindow::GetZbufferData(int x1, int y1, int x2, int y2, float* z)
{
  this->MakeCurrent();
  PixelRect r(x1, y1, x2, y2);
  if (!z || !r.count(1))
  {
    return 0;
  }
  if (this->InOwnRender())
  {
    return this->vtkOpenGLRenderWindow::GetZbufferData(x1, y1, x2, y2, z) == VTK_OK;
  }
  glReadPixels(r.xLow, r.yLow, r.width, r.height, GL_DEPTH_COMPONENT, GL_FLOAT, z);
  return 1;
}

int vtkFlRenderWindow::GetZbufferData(int x1, int y1, int x2, int y2, vtkFloatArray* z)
{
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(1);
  if (!z || !count)
  {
    return 0;
  }
  z->SetNumberOfComponents(1);
  z->SetNumberOfTuples(static_cast<vtkIdType>(count));
  return this->GetZbufferData(x1, y1, x2, y2, z->GetPointer(0));
}

int vtkFlRenderWindow::SetZbufferData(int x1, int y1, int x2, int y2, float* z)
{
  this->MakeCurrent();
  PixelRect r(x1, y1, x2, y2);
  if (!z)
  {
    return 0;
  }
  if (this->InOwnRender())
  {
    return this->vtkOpenGLRenderWindow::SetZbufferData(x1, y1, x2, y2, z) == VTK_OK;
  }
  if (!this->HasDrawableSize())
  {
    return 0;
  }
  this->PlaceRasterAt(r.xLow, r.yLow, false);
  glDrawPixels(r.width, r.height, GL_DEPTH_COMPONENT, GL_FLOAT, z);
  return 1;
}

int vtkFlRenderWindow::SetZbufferData(int x1, int y1, int x2, int y2, vtkFloatArray* z)
{
  PixelRect r(x1, y1, x2, y2);
  size_t count = r.count(1);
  if (!z || !count || static_cast<size_t>(z->GetNumberOfValues()) < count)
  {
    return 0;
  }
  return this->SetZbufferData(x1, y1, x2, y2, z->GetPointer(0));
}
