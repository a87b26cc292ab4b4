// What the X server shows: the rendered cone, the picture reaching the screen only with
// FLTK's swap, and the keyboard grab of full screen. These read the screen or grab the
// keyboard, so they run alone.
// GoogleTest before any X11 header (VTK's X render window includes Xlib): Xlib's macros
// (None, Bool) break it.
#include <gtest/gtest.h>

#include "RenderScene.h"

#include <vtkRenderWindow.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/Xlib.h>

#include <cstdlib>
#include <ostream>


namespace
{

// A second connection to the X server, as another client would hold it.
class OtherClient
{
public:
  OtherClient()
    : display(XOpenDisplay(nullptr))
  {
  }
  ~OtherClient()
  {
    if (this->display)
    {
      XCloseDisplay(this->display);
    }
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  // Whether this client could take the keyboard (it lets go again at once).
  bool canGrabKeyboard()
  {
    int result = XGrabKeyboard(this->display, DefaultRootWindow(this->display), False,
      GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess)
    {
      XUngrabKeyboard(this->display, CurrentTime);
    }
    XSync(this->display, False);
    return result == GrabSuccess;
  }

  Display* display;
};

const unsigned long kBackground = 0x1a3366; // the scene's background (0.1, 0.2, 0.4)

bool nearColour(unsigned long a, unsigned long b)
{
  for (int shift = 0; shift < 24; shift += 8)
  {
    int ca = static_cast<int>((a >> shift) & 0xff), cb = static_cast<int>((b >> shift) & 0xff);
    if (ca - cb > 1 || cb - ca > 1)
    {
      return false;
    }
  }
  return true;
}

struct Rgb
{
  int red, green, blue;
};

Rgb rgbOf(unsigned long pixel)
{
  return { static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
    static_cast<int>(pixel & 0xff) };
}

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
  return os << "(" << c.red << "," << c.green << "," << c.blue << ")";
}

bool near(const Rgb& a, const Rgb& b, int tolerance)
{
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
    std::abs(a.blue - b.blue) <= tolerance;
}

// The centre pixel of the same cone scene in VTK's own X render window, off screen, in mono or
// in red-blue stereo. Made and destroyed before any FLTK window exists, so that FLTK's record
// of the current context is not misled by VTK's own context. It works on FLTK's display: a
// display of its own would take the GL driver with it when it closes, and the driver's
// allocations would then show as leaks of an unknown module in the sanitizer build.
Rgb vtkOwnWindowCentre(bool redBlue)
{
  fl_open_display();
  vtkNew<vtkConeSource> cone;
  cone->SetResolution(40);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(cone->GetOutputPort());
  vtkNew<vtkActor> actor;
  actor->SetMapper(mapper);
  vtkNew<vtkRenderer> renderer;
  renderer->AddActor(actor);
  renderer->SetBackground(0.1, 0.2, 0.4);
  renderer->ResetCamera();
  vtkNew<vtkRenderWindow> window;
  window->SetDisplayId(fl_display);
  window->SetOffScreenRendering(1);
  window->SetSize(300, 300);
  window->AddRenderer(renderer);
  if (redBlue)
  {
    window->SetStereoTypeToRedBlue();
    window->StereoRenderOn();
  }
  window->Render();
  unsigned char* pixel = window->GetPixelData(150, 150, 150, 150, 0);
  Rgb centre{ pixel[0], pixel[1], pixel[2] };
  delete[] pixel;
  return centre;
}

} // namespace

TEST(OnScreenTest, RedBlueStereoShowsBothEyesAsVTKsOwnWindowDoesAndMonoAgainWhenSwitchedOff)
{
  const Rgb ownMono = vtkOwnWindowCentre(false);
  const Rgb ownStereo = vtkOwnWindowCentre(true);
  // The lit cone: grey in mono; red (left eye) and blue (right eye) without green in stereo.
  ASSERT_GT(ownMono.green, 100) << ownMono;
  ASSERT_GT(ownStereo.red, 100) << ownStereo;
  ASSERT_GT(ownStereo.blue, 100) << ownStereo;
  ASSERT_LT(ownStereo.green, 8) << ownStereo;

  ConeScene scene;
  scene.renderWindow->SetStereoTypeToRedBlue();
  scene.renderWindow->StereoRenderOn();
  ASSERT_TRUE(scene.show());
  unsigned long xid = fl_xid(scene.view);
  // X rows run top down: GL row 150 of the 300-pixel view is X row 149.
  auto centre = [&] { return rgbOf(screenPixel(xid, 150, 149)); };
  EXPECT_TRUE(pumpUntil([&] { return near(centre(), ownStereo, 6); })) << "the view shows "
    << centre() << ", VTK's own window " << ownStereo;
  EXPECT_EQ(scene.renderWindow->GetStereoStatus(), 1);

  scene.renderWindow->StereoRenderOff();
  scene.view->redraw();
  EXPECT_TRUE(pumpUntil([&] { return near(centre(), ownMono, 6); })) << "the view shows "
    << centre() << ", VTK's own window " << ownMono;
}

TEST(OnScreenTest, RenderedConeIsVisible)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), kBackground); }));
  EXPECT_FALSE(nearColour(screenPixel(xid, 150, 150), kBackground));
  EXPECT_TRUE(nearColour(screenPixel(xid, 296, 296), kBackground));
}

TEST(OnScreenTest, ConeIsVisibleAtTheNewSizeAfterAResize)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  scene.panel->size(609, 425);
  ASSERT_TRUE(pumpUntil([&] { return scene.view->w() == 400 && scene.view->valid(); }));
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 396, 396), kBackground); }));
  EXPECT_FALSE(nearColour(screenPixel(xid, 200, 200), kBackground));
  EXPECT_EQ(scene.renderWindow->Size[0], 400);
  EXPECT_EQ(scene.renderWindow->Size[1], 400);
}

TEST(OnScreenTest, RenderReachesTheScreenOnlyWithTheViewsDraw)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), kBackground); }));

  // A render from outside the view's draw, as the viewer's timer does it.
  scene.renderer->SetBackground(1.0, 0.0, 0.0);
  scene.view->make_current();
  scene.renderWindow->Render();
  settle();
  EXPECT_TRUE(nearColour(screenPixel(xid, 3, 3), kBackground));

  scene.view->redraw();
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), 0xff0000); }));
}

TEST(OnScreenTest, ReshownViewShowsTheConeAgain)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  scene.view->hide();
  settle();
  scene.view->show();
  ASSERT_TRUE(pumpUntil([&] { return scene.view->shown() && scene.view->valid(); }));
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), kBackground); }));
  EXPECT_FALSE(nearColour(screenPixel(xid, 150, 150), kBackground));
}

TEST(OnScreenTest, FullScreenGrabsTheKeyboardAndLeavesTheHostAlone)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;
  OtherClient other;
  ASSERT_NE(other.display, nullptr);
  ASSERT_TRUE(other.canGrabKeyboard());

  int* position = rw->GetPosition();
  int x = position[0], y = position[1];
  rw->SetBorders(1);
  rw->SetFullScreen(1);

  EXPECT_EQ(rw->GetFullScreen(), 1);
  EXPECT_EQ(rw->OldScreen[0], x);
  EXPECT_EQ(rw->OldScreen[1], y);
  EXPECT_EQ(rw->OldScreen[2], 300);
  EXPECT_EQ(rw->OldScreen[3], 300);
  EXPECT_EQ(rw->OldScreen[4], 1);
  int* screen = rw->GetScreenSize();
  EXPECT_EQ(rw->Position[0], 0);
  EXPECT_EQ(rw->Position[1], 0);
  EXPECT_EQ(rw->Size[0], screen[0]);
  EXPECT_EQ(rw->Size[1], screen[1]);
  EXPECT_EQ(rw->Borders, 0);
  EXPECT_FALSE(other.canGrabKeyboard());

  XWindowAttributes attributes;
  XGetWindowAttributes(fl_display, fl_xid(scene.view), &attributes);
  EXPECT_EQ(attributes.width, 300);
  EXPECT_EQ(attributes.height, 300);

  rw->SetFullScreen(0);
  EXPECT_EQ(rw->GetFullScreen(), 0);
  EXPECT_EQ(rw->Position[0], x);
  EXPECT_EQ(rw->Position[1], y);
  EXPECT_EQ(rw->Size[0], 300);
  EXPECT_EQ(rw->Size[1], 300);
  EXPECT_EQ(rw->Borders, 1);
  EXPECT_TRUE(other.canGrabKeyboard());
  XGetWindowAttributes(fl_display, fl_xid(scene.view), &attributes);
  EXPECT_EQ(attributes.width, 300);
  EXPECT_EQ(attributes.height, 300);
}
