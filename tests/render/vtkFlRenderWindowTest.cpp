// vtkFlRenderWindow in a real X server: creation, adopting the host's window and context,
// following its size, messages, full-screen members, stereo state, visual queries and
// destruction.
// GoogleTest before any X11 header (VTK's X render window includes Xlib): Xlib's macros
// (None, Bool) break it.
#include <gtest/gtest.h>

#include "RenderScene.h"

#include <vtkObjectFactory.h>
#include <vtkXOpenGLRenderWindow.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <GL/gl.h>
#include <GL/glx.h>

#include <X11/Xutil.h>


#include <regex>
#include <sstream>

#include "TestSupport.h"

namespace
{

// A factory that would put another class in place of vtkFlRenderWindow if New asked it.
class SubstitutingFactory : public vtkObjectFactory
{
public:
  static SubstitutingFactory* New()
  {
    SubstitutingFactory* f = new SubstitutingFactory;
    f->InitializeObjectBase();
    return f;
  }
  const char* GetVTKSourceVersion() override { return "9.1"; }
  const char* GetDescription() override { return "substitute for vtkFlRenderWindow"; }

protected:
  SubstitutingFactory()
  {
    // Maps the class name vtkFlRenderWindow to a creator of vtkXOpenGLRenderWindow and enables it,
    // so any lookup through the factory by that name gets the substitute.
    this->RegisterOverride("vtkFlRenderWindow", "vtkXOpenGLRenderWindow", "substitute", 1,
      []() -> vtkObject* { return vtkXOpenGLRenderWindow::New(); });
  }
};

std::vector<std::string> textLines(const std::string& text)
{
  return testsupport::lines(text);
}

// The four lines of one of the window's messages: header, "<class> (<address>): <text>",
// and the two empty lines that end it.
void expectMessage(const std::string& text, const std::string& kind, const void* object,
  const std::string& message)
{
  // Exactly four lines are expected; the regex lets the header carry any directory before the file
  // name and any digits as its line number.
  std::vector<std::string> l = textLines(text);
  ASSERT_EQ(l.size(), 4u) << text;
  EXPECT_TRUE(std::regex_match(l[0], std::regex(kind + ": In .*vtkFlRenderWindow\\.cpp, line [0-9]+")))
    << l[0];
  std::ostringstream second;
  // The object is printed through the stream's void* form, and the message keeps whatever leading
  // space the caller passes.
  second << "vtkFlRenderWindow (" << object << "): " << message;
  EXPECT_EQ(l[1], second.str());
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "");
}

bool glFlag(GLenum cap)
{
  // This reads the state of whichever context is current, so callers make the view's context
  // current first.
  return glIsEnabled(cap) == GL_TRUE;
}

GLint glInt(GLenum name)
{
  // v starts at 0, so a query that writes nothing reads as 0.
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}

} // namespace

TEST(vtkFlRenderWindowTest, NewWindowHasNoHostAndItsOwnName)
{
  vtkFlRenderWindow* window = vtkFlRenderWindow::New();
  EXPECT_STREQ(window->GetClassName(), "vtkFlRenderWindow");
  EXPECT_STREQ(window->GetWindowName(), "Visualization Toolkit - Fl");
  EXPECT_FALSE(window->IsA("vtkFlRenderWindow"));
  EXPECT_TRUE(window->IsA("vtkXOpenGLRenderWindow"));
  EXPECT_EQ(window->GetFlWindow(), nullptr);
  EXPECT_EQ(window->GetWindowId(), 0u);
  EXPECT_EQ(window->GetDisplayId(), nullptr);
  EXPECT_EQ(window->GetMapped(), 0);
  window->Delete();

  // The probe makes the protected fields readable; before any host is attached they are all zero.
  RenderWindowProbe* probe = RenderWindowProbe::New();
  EXPECT_EQ(probe->NextWindowId, 0u);
  EXPECT_EQ(probe->ColorMap, 0u);
  EXPECT_EQ(probe->OwnWindow, 0);
  probe->Delete();
}

TEST(vtkFlRenderWindowTest, NewDoesNotAskTheObjectFactory)
{
  SubstitutingFactory* factory = SubstitutingFactory::New();
  vtkObjectFactory::RegisterFactory(factory);

  // CreateInstance goes through the registered factory and returns the substitute, while New below
  // still returns the real class.
  vtkObject* substitute = vtkObjectFactory::CreateInstance("vtkFlRenderWindow");
  ASSERT_NE(substitute, nullptr);
  EXPECT_STRNE(substitute->GetClassName(), "vtkFlRenderWindow");
  substitute->Delete();

  vtkFlRenderWindow* window = vtkFlRenderWindow::New();
  EXPECT_STREQ(window->GetClassName(), "vtkFlRenderWindow");
  window->Delete();

  // The factory is unregistered before it is deleted, so no later test meets the substitute.
  vtkObjectFactory::UnRegisterFactory(factory);
  factory->Delete();
}

TEST(vtkFlRenderWindowTest, FirstDrawAdoptsTheHost)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;

  EXPECT_EQ(rw->GetFlWindow(), scene.view);
  EXPECT_EQ(rw->Size[0], 300);
  EXPECT_EQ(rw->Size[1], 300);
  EXPECT_EQ(rw->Position[0], 5);
  EXPECT_EQ(rw->Position[1], 5);
  // The render window draws into FLTK's own X window and colormap and owns no window of its own.
  EXPECT_EQ(rw->GetWindowId(), fl_xid(scene.view));
  EXPECT_NE(rw->GetWindowId(), 0u);
  EXPECT_EQ(rw->GetDisplayId(), fl_display);
  EXPECT_EQ(rw->ColorMap, fl_colormap);
  EXPECT_EQ(rw->OwnWindow, 0);
  EXPECT_EQ(rw->GetMapped(), 1);

  // The adopted context is the view's, and it is the one current now.
  scene.view->make_current();
  EXPECT_EQ(static_cast<void*>(glXGetCurrentContext()), scene.view->context());
  EXPECT_EQ(rw->GetContextId(), scene.view->context());
  EXPECT_TRUE(rw->IsCurrent());

  // Each of these states was set in the view's context when the host was adopted: modelview
  // matrix, depth test with LEQUAL, alpha blending, normalisation, alpha test above 0, and
  // modulated textures.
  EXPECT_EQ(glInt(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_TRUE(glFlag(GL_DEPTH_TEST));
  EXPECT_EQ(glInt(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_TRUE(glFlag(GL_BLEND));
  EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glFlag(GL_NORMALIZE));
  EXPECT_EQ(glInt(GL_ALPHA_TEST_FUNC), GL_GREATER);
  // alphaRef starts at -1, so a query that fills nothing fails the check.
  GLfloat alphaRef = -1;
  glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);
  EXPECT_EQ(alphaRef, 0.0f);
  GLfloat envMode = 0;
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  EXPECT_EQ(static_cast<GLint>(envMode), GL_MODULATE);
}

TEST(vtkFlRenderWindowTest, InitialisationSetsTheGlStateInTheCurrentContext)
{
  // A render window attached by hand, on a context whose state differs from what VTK wants.
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  scene.view->make_current();
  // Each state is set away from what adoption sets, so the checks below show that the fresh window
  // set them again.
  glMatrixMode(GL_PROJECTION);
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_DEPTH_TEST);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_BLEND);
  glDisable(GL_NORMALIZE);
  glAlphaFunc(GL_ALWAYS, 0.5f);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_REPLACE));

  // A second render window, with no renderers, is attached by hand to the same view.
  RenderWindowProbe* fresh = RenderWindowProbe::New();
  // The capture is installed before DebugOn, so the debug text of the attach goes to the recorder.
  OutputCapture capture;
  fresh->DebugOn();
  fresh->SetFlWindow(scene.view);
  fresh->DebugOff();

  EXPECT_EQ(fresh->GetWindowId(), fl_xid(scene.view));
  EXPECT_TRUE(fresh->IsCurrent());
  EXPECT_EQ(glInt(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_TRUE(glFlag(GL_DEPTH_TEST));
  EXPECT_EQ(glInt(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_TRUE(glFlag(GL_BLEND));
  EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glFlag(GL_NORMALIZE));
  EXPECT_EQ(glInt(GL_ALPHA_TEST_FUNC), GL_GREATER);
  GLfloat envMode = 0;
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  EXPECT_EQ(static_cast<GLint>(envMode), GL_MODULATE);

  // The four debug messages of the initialisation, in order.
  std::vector<std::string> texts;
  for (const auto& e : capture->entries)
  {
    // Only messages whose header names this source file are kept, which ignores messages from
    // other classes; each of them must be a debug message.
    if (e.text.find("vtkFlRenderWindow.cpp") != std::string::npos)
    {
      EXPECT_TRUE(e.debug);
      texts.push_back(e.text);
    }
  }
  ASSERT_EQ(texts.size(), 4u);
  expectMessage(texts[0], "Debug", fresh, " glMatrixMode ModelView");
  expectMessage(texts[1], "Debug", fresh, " zbuffer enabled");
  expectMessage(texts[2], "Debug", fresh, " texture stuff");
  expectMessage(texts[3], "Debug", fresh, " blend func stuff");
  fresh->Delete();
}

TEST(vtkFlRenderWindowTest, LaterAttachFollowsTheSizeWithoutInitialisingAgain)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;
  unsigned long window = rw->GetWindowId();

  // The view is resized before the second attach, and its context is made current as it would be
  // during a draw.
  scene.view->size(400, 350);
  scene.view->make_current();
  vtkMTimeType before = rw->GetMTime();
  OutputCapture capture;
  rw->DebugOn();
  rw->SetFlWindow(scene.view);
  rw->DebugOff();

  EXPECT_EQ(rw->Size[0], 400);
  EXPECT_EQ(rw->Size[1], 350);
  // The size follows the view, but the modification time, the window id and the lack of
  // initialisation messages show that a repeated attach only copies the size.
  EXPECT_EQ(rw->GetMTime(), before);
  EXPECT_EQ(rw->GetWindowId(), window);
  EXPECT_EQ(capture->countDebug("zbuffer enabled"), 0);
  EXPECT_EQ(capture->countDebug("glMatrixMode"), 0);
}

TEST(vtkFlRenderWindowTest, ResizedViewGivesItsSizeAtTheNextDraw)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;

  scene.view->size(400, 350);
  ASSERT_TRUE(scene.waitForRenders());
  // valid() is set once the view has finished a draw, so the size is read after a complete redraw.
  ASSERT_TRUE(pumpUntil([&] { return scene.view->valid(); }));
  EXPECT_EQ(rw->Size[0], 400);
  EXPECT_EQ(rw->Size[1], 350);
  int* size = rw->GetSize();
  EXPECT_EQ(size[0], 400);
  EXPECT_EQ(size[1], 350);
}

namespace
{
int ignoreXErrors(Display*, XErrorEvent*)
{
  // Returning 0 makes Xlib ignore the error instead of ending the process.
  return 0;
}

// Top-level windows that carry the render window's name, as a window of its own would.
int windowsNamed(const char* name)
{
  // The first sync lets errors from earlier requests reach the previous handler, and the sync at
  // the end collects the errors of these queries while the ignoring handler is still installed.
  XSync(fl_display, False);
  XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  int found = 0;
  // Other test processes may close their windows meanwhile; those just fail to answer.
  if (XQueryTree(fl_display, RootWindow(fl_display, fl_screen), &root, &parent, &children, &count))
  {
    for (unsigned int i = 0; i < count; ++i)
    {
      char* title = nullptr;
      if (XFetchName(fl_display, children[i], &title) && title)
      {
        // Only exact title matches count.
        found += std::string(title) == name ? 1 : 0;
        XFree(title);
      }
    }
    // children is freed only when XQueryTree succeeded.
    XFree(children);
  }
  XSync(fl_display, False);
  XSetErrorHandler(previous);
  return found;
}
} // namespace

TEST(vtkFlRenderWindowTest, RenderBeforeTheHostIsDrawnDoesNothingAndMakesNoWindow)
{
  // As a timer would do it: the view exists but has not been drawn yet.
  ConeScene scene;
  // The display is open, so X calls have a connection, but the view has not been shown.
  fl_open_display();

  // None of these entry points may create a window or a context, or end a render, before the host
  // has been drawn.
  scene.renderWindow->Render();
  scene.renderWindow->Start();
  scene.renderWindow->Initialize();
  scene.renderWindow->WindowInitialize();
  scene.renderWindow->Frame();

  EXPECT_EQ(windowsNamed(scene.renderWindow->GetWindowName()), 0);
  EXPECT_EQ(scene.renderWindow->GetWindowId(), 0u);
  EXPECT_EQ(scene.renderWindow->GetContextId(), nullptr);
  EXPECT_EQ(scene.renderWindow->GetMapped(), 0);
  EXPECT_EQ(scene.renders, 0);

  // The first draw still attaches and renders.
  ASSERT_TRUE(scene.show());
  EXPECT_EQ(scene.renderWindow->GetWindowId(), fl_xid(scene.view));
  EXPECT_EQ(windowsNamed(scene.renderWindow->GetWindowName()), 0);
}

TEST(vtkFlRenderWindowTest, RenderAfterTheViewIsGoneDoesNothing)
{
  RenderWindowProbe* rw = nullptr;
  {
    ConeScene scene;
    ASSERT_TRUE(scene.show());
    rw = scene.renderWindow;
    // The extra reference keeps rw alive after the scene's destructor deletes it; setting panel to
    // null makes the destructor's delete do nothing.
    rw->Register(nullptr);
    delete scene.panel;
    scene.panel = nullptr;
    // Deleting the panel deletes the view, and the render window no longer points to it.
    EXPECT_EQ(rw->GetFlWindow(), nullptr);
    int renders = scene.renders;
    rw->Render();
    EXPECT_EQ(scene.renders, renders);
  }
  rw->UnRegister(nullptr);
}

TEST(vtkFlRenderWindowTest, ReshownViewIsAdoptedAgain)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  // Hiding and showing the view replaces its X window; settle lets FLTK handle the unmap first.
  scene.view->hide();
  settle();
  scene.view->show();
  ASSERT_TRUE(scene.waitForRenders());
  ASSERT_TRUE(pumpUntil([&] { return scene.view->valid(); }));
  scene.view->make_current();
  EXPECT_EQ(scene.renderWindow->GetWindowId(), fl_xid(scene.view));
  EXPECT_TRUE(scene.renderWindow->IsCurrent());
}

TEST(vtkFlRenderWindowTest, FrameFlushesAndNeverSwaps)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;
  scene.view->make_current();

  OutputCapture capture;
  rw->DebugOn();
  // Three renders give three swap messages; the leading space and the newline in the pattern match
  // only the exact message text.
  for (int i = 0; i < 3; ++i)
  {
    rw->Render();
  }
  EXPECT_EQ(capture->countDebug(" glXSwapBuffers\n"), 3);

  std::string swapText;
  for (const auto& e : capture->entries)
  {
    if (e.debug && e.text.find("glXSwapBuffers") != std::string::npos)
    {
      swapText = e.text;
    }
  }
  expectMessage(swapText, "Debug", rw, " glXSwapBuffers");

  capture->entries.clear();
  // With swapping off, a render writes no swap message.
  rw->SwapBuffersOff();
  rw->Render();
  EXPECT_EQ(capture->countDebug("glXSwapBuffers"), 0);
  rw->SwapBuffersOn();

  // While a render is being aborted, Frame writes nothing; after the flag is cleared, one Frame
  // writes one message.
  rw->SetAbortRender(1);
  rw->Frame();
  EXPECT_EQ(capture->countDebug("glXSwapBuffers"), 0);
  rw->SetAbortRender(0);
  rw->Frame();
  EXPECT_EQ(capture->countDebug("glXSwapBuffers"), 1);

  rw->DebugOff();
  // With debug off the count stays at 1.
  rw->Render();
  EXPECT_EQ(capture->countDebug("glXSwapBuffers"), 1);
}

TEST(vtkFlRenderWindowTest, MessagesNeedTheGlobalWarningDisplay)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  scene.view->make_current();
  OutputCapture capture;
  scene.renderWindow->DebugOn();
  // Turning off the global warning display silences debug messages as well.
  vtkObject::GlobalWarningDisplayOff();
  scene.renderWindow->Frame();
  vtkObject::GlobalWarningDisplayOn();
  scene.renderWindow->DebugOff();
  EXPECT_TRUE(capture->entries.empty());
}

TEST(vtkFlRenderWindowTest, SetSizeMarksOnlyAChange)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;

  vtkMTimeType before = rw->GetMTime();
  // Setting the current 300x300 leaves the modification time alone; a different size moves it
  // forward.
  rw->SetSize(300, 300);
  EXPECT_EQ(rw->GetMTime(), before);

  rw->SetSize(200, 120);
  EXPECT_GT(rw->GetMTime(), before);
  EXPECT_EQ(rw->Size[0], 200);
  EXPECT_EQ(rw->Size[1], 120);

  int pair[2] = { 210, 130 };
  rw->SetSize(pair);
  EXPECT_EQ(rw->Size[0], 210);
  EXPECT_EQ(rw->Size[1], 130);

  // The host keeps its size: it is FLTK's.
  settle();
  // SetSize changes only the render window's fields; FLTK's X window keeps 300x300.
  XWindowAttributes attributes;
  XGetWindowAttributes(fl_display, fl_xid(scene.view), &attributes);
  EXPECT_EQ(attributes.width, 300);
  EXPECT_EQ(attributes.height, 300);
  EXPECT_EQ(scene.view->w(), 300);
}

TEST(vtkFlRenderWindowTest, FullScreenBeforeInitialisationOnlySetsTheGeometry)
{
  RenderWindowProbe* rw = RenderWindowProbe::New();
  rw->Position[0] = 7;
  rw->Position[1] = 8;
  rw->Size[0] = 100;
  rw->Size[1] = 90;
  // Borders is set to 1, so its reset to 0 is visible.
  rw->SetBorders(1);
  vtkMTimeType before = rw->GetMTime();

  rw->SetFullScreen(1);
  int* screen = rw->GetScreenSize();
  EXPECT_EQ(rw->Position[0], 0);
  EXPECT_EQ(rw->Position[1], 0);
  EXPECT_EQ(rw->Size[0], screen[0]);
  EXPECT_EQ(rw->Size[1], screen[1]);
  EXPECT_GT(rw->Size[0], 0);
  EXPECT_EQ(rw->Borders, 0);
  // The flag itself stays 0 and the modification time does not move, so only the geometry changed.
  EXPECT_EQ(rw->GetFullScreen(), 0);
  EXPECT_EQ(rw->GetMTime(), before);

  // FullScreen stayed 0, so the same request acts again.
  rw->Size[0] = 100;
  rw->Position[0] = 3;
  rw->SetFullScreen(1);
  EXPECT_EQ(rw->Size[0], screen[0]);
  EXPECT_EQ(rw->Position[0], 0);
  rw->Delete();
}

// name becomes the suffix of the test's name; the two status fields give the status before and the
// status expected after StereoUpdate.
struct StereoCase
{
  const char* name;
  int stereoRender;
  int stereoType;
  int statusBefore;
  int statusAfter;
};

class StereoUpdateTest : public ::testing::TestWithParam<StereoCase>
{
};

TEST_P(StereoUpdateTest, KeepsTheStereoStatus)
{
  const StereoCase& c = GetParam();
  RenderWindowProbe* rw = RenderWindowProbe::New();
  rw->SetStereoCapableWindow(1);
  rw->SetStereoType(c.stereoType);
  rw->SetStereoRender(c.stereoRender);
  // The status is set through the probe, so each case can start from either state.
  rw->StereoStatus = c.statusBefore;
  rw->StereoUpdate();
  EXPECT_EQ(rw->GetStereoStatus(), c.statusAfter);
  rw->Delete();
}

// Turning stereo on sets the status only for red-blue; turning it off clears it for red-blue and
// crystal eyes, while interlaced stays on.
INSTANTIATE_TEST_SUITE_P(vtkFlRenderWindowTest, StereoUpdateTest,
  ::testing::Values(StereoCase{ "RedBlueOn", 1, VTK_STEREO_RED_BLUE, 0, 1 },
    StereoCase{ "CrystalEyesOnStaysOff", 1, VTK_STEREO_CRYSTAL_EYES, 0, 0 },
    StereoCase{ "InterlacedOnStaysOff", 1, VTK_STEREO_INTERLACED, 0, 0 },
    StereoCase{ "RedBlueOff", 0, VTK_STEREO_RED_BLUE, 1, 0 },
    StereoCase{ "CrystalEyesOff", 0, VTK_STEREO_CRYSTAL_EYES, 1, 0 },
    StereoCase{ "InterlacedOffStaysOn", 0, VTK_STEREO_INTERLACED, 1, 1 },
    StereoCase{ "AlreadyOn", 1, VTK_STEREO_RED_BLUE, 1, 1 },
    StereoCase{ "AlreadyOff", 0, VTK_STEREO_RED_BLUE, 0, 0 }),
  [](const ::testing::TestParamInfo<StereoCase>& info) { return std::string(info.param.name); });

TEST(vtkFlRenderWindowTest, VisualQueryWithoutFltkDisplayReportsABadConnection)
{
  // FLTK's own globals say whether it has opened its display; they are put back afterwards.
  Display* savedDisplay = fl_display;
  XVisualInfo* savedVisual = fl_visual;
  fl_display = nullptr;
  fl_visual = nullptr;

  RenderWindowProbe* rw = RenderWindowProbe::New();
  {
    OutputCapture capture;
    // With no FLTK display, the query returns null and writes exactly one error message.
    EXPECT_EQ(rw->GetDesiredVisualInfo(), nullptr);
    ASSERT_EQ(capture->entries.size(), 1u);
    EXPECT_TRUE(capture->entries[0].error);
    expectMessage(capture->entries[0].text, "ERROR", rw, "bad X server connection.");
    EXPECT_EQ(rw->GetDisplayId(), nullptr);
  }
  {
    OutputCapture capture;
    vtkObject::GlobalWarningDisplayOff();
    EXPECT_EQ(rw->GetDesiredVisualInfo(), nullptr);
    vtkObject::GlobalWarningDisplayOn();
    EXPECT_TRUE(capture->entries.empty());
  }
  {
    OutputCapture capture;
    // The depth, visual and colormap queries answer zero or null, and no colormap is stored.
    EXPECT_EQ(rw->GetDesiredDepth(), 0);
    EXPECT_EQ(rw->GetDesiredVisual(), nullptr);
    EXPECT_EQ(rw->GetDesiredColormap(), 0u);
    EXPECT_EQ(rw->ColorMap, 0u);
  }
  rw->Delete();
  // FLTK's globals are put back only after the probe has been deleted.
  fl_display = savedDisplay;
  fl_visual = savedVisual;
}

TEST(vtkFlRenderWindowTest, MessagesAppearOnStandardErrorAsTheyAreWritten)
{
  Display* savedDisplay = fl_display;
  XVisualInfo* savedVisual = fl_visual;
  fl_display = nullptr;
  fl_visual = nullptr;
  RenderWindowProbe* rw = RenderWindowProbe::New();

  testsupport::CaptureOutput output;
  // No OutputCapture is installed here, so VTK's default output window writes the text.
  rw->GetDesiredVisualInfo();
  rw->DebugOn();
  rw->Frame();
  rw->DebugOff();
  output.stop();
  fl_display = savedDisplay;
  fl_visual = savedVisual;

  EXPECT_EQ(output.out(), "");
  std::vector<std::string> l = textLines(output.err());
  // Eight lines make two four-line messages, the error first and the debug message second, in call
  // order.
  ASSERT_EQ(l.size(), 8u) << output.err();
  std::ostringstream object;
  object << "vtkFlRenderWindow (" << static_cast<const void*>(rw) << "): ";
  EXPECT_TRUE(std::regex_match(l[0], std::regex("ERROR: In .*vtkFlRenderWindow\\.cpp, line [0-9]+")))
    << l[0];
  EXPECT_EQ(l[1], object.str() + "bad X server connection.");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "");
  EXPECT_TRUE(std::regex_match(l[4], std::regex("Debug: In .*vtkFlRenderWindow\\.cpp, line [0-9]+")))
    << l[4];
  EXPECT_EQ(l[5], object.str() + " glXSwapBuffers");
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(l[7], "");
  rw->Delete();
}

TEST(vtkFlRenderWindowTest, VisualQueriesAnswerWithFltksVisual)
{
  fl_open_display();
  RenderWindowProbe* rw = RenderWindowProbe::New();
  OutputCapture capture;
  XVisualInfo* info = reinterpret_cast<XVisualInfo*>(rw->GetDesiredVisualInfo());
  EXPECT_EQ(info, fl_visual);
  EXPECT_EQ(rw->GetDisplayId(), fl_display);
  EXPECT_EQ(rw->GetDesiredDepth(), fl_visual->depth);
  EXPECT_EQ(rw->GetDesiredVisual(), fl_visual->visual);

  // Asked before any host is attached, a colormap is made once and kept.
  Colormap made = rw->GetDesiredColormap();
  EXPECT_NE(made, 0u);
  EXPECT_EQ(rw->GetDesiredColormap(), made);
  EXPECT_TRUE(capture->entries.empty());
  rw->Delete();
}

TEST(vtkFlRenderWindowTest, ColormapAfterAttachIsFltks)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  // Once a host is attached, the colormap is the one FLTK uses.
  EXPECT_EQ(scene.renderWindow->GetDesiredColormap(), fl_colormap);
}

TEST(vtkFlRenderWindowTest, DestructionSwitchesTheLightsOffAndLeavesTheHost)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;
  scene.view->make_current();
  // GL_LIGHT0 to GL_LIGHT7 are consecutive values, so the loop enables all eight fixed lights.
  for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
  {
    glEnable(light);
  }

  // The view lets go first: a widget must not outlive its render window.
  scene.view->SetRenderWindow(nullptr);
  rw->Delete();
  // A fresh probe gives the scene's destructor something to delete.
  scene.renderWindow = RenderWindowProbe::New();

  for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
  {
    // The view's context is still current, so these flags show that destruction switched each
    // light off there.
    EXPECT_FALSE(glFlag(light)) << "light " << (light - GL_LIGHT0);
  }
  XWindowAttributes attributes;
  // The host's X window still exists and is still viewable after its render window has been
  // destroyed.
  ASSERT_NE(XGetWindowAttributes(fl_display, fl_xid(scene.view), &attributes), 0);
  EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST(vtkFlRenderWindowTest, PrintSelfLeavesOutTheContext)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  std::ostringstream os;
  scene.renderWindow->PrintSelf(os, vtkIndent());
  std::vector<std::string> l = textLines(os.str());
  bool windowId = false, displayId = false, colorMap = false;
  for (const std::string& line : l)
  {
    EXPECT_EQ(line.find("ContextId"), std::string::npos) << line;
    // rfind with position 0 is a prefix test.
    windowId = windowId || line.rfind("Window Id: ", 0) == 0;
    displayId = displayId || line.rfind("Display Id: ", 0) == 0;
    colorMap = colorMap || line.rfind("Color Map: ", 0) == 0;
  }
  EXPECT_TRUE(windowId);
  EXPECT_TRUE(displayId);
  EXPECT_TRUE(colorMap);
}
