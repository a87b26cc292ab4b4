// What the X server shows: the rendered cone, the picture reaching the screen only with
// FLTK's swap, and the keyboard grab of full screen. These read the screen or grab the
// keyboard, so they run alone.
// GoogleTest before any X11 header (VTK's X render window includes Xlib): Xlib's macros
// (None, Bool) break it.
#include <gtest/gtest.h>

#include "RenderScene.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/Xlib.h>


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

} // namespace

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
