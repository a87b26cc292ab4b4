// The baseline of the idle viewer: an FLTK program that shows a window of the viewer's panel
// size and waits in FLTK's event loop. Options: --timer runs an empty 0.1 s timer that re-arms
// itself, as the viewer's poll timer does; --gl puts an OpenGL window of the 3-D view's size
// and place into it, drawn once with a clear, so the same GL driver is loaded and running.
#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <cstring>

namespace {

void tick(void*) { Fl::add_timeout(0.1, tick); }

class ClearWindow : public Fl_Gl_Window {
public:
  ClearWindow(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h) {}
  void draw() override {
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool withTimer = false, withGl = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--timer") == 0) withTimer = true;
    if (std::strcmp(argv[i], "--gl") == 0) withGl = true;
  }
  Fl_Window window(509, 325, "idle");
  if (withGl) new ClearWindow(5, 5, 300, 300);
  window.end();
  char* showArgs[] = {argv[0], nullptr};
  window.show(1, showArgs);
  if (withTimer) Fl::add_timeout(0.1, tick);
  return Fl::run();
}
