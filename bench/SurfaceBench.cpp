// The rebuild of the surface from received arrays (handleArray) beside a straight copy of the
// same bytes, and one render of that surface in the 3-D view beside an empty scene.
#include "BenchSupport.h"

// VTK's headers (through the render bridge) come before FLTK's X11 header.
#include "Fl_vtk_Window.h"
#include "SurfaceUpdate.h"
#include "ViewerState.h"
#include "vtkFlRenderWindow.h"

#include <vtkActor.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <GL/gl.h>

#include <cstring>
#include <string>

namespace bench {

namespace {

void rebuild(benchmark::State& state) {
  setUpViewer();
  const Surface& s = torus(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // handleArray takes the payloads over, as it takes them from the receiver.
    char* vertices = freshVertexPayload(s);
    char* connectivity = freshConnectivityPayload(s);
    state.ResumeTiming();
    handleArray(vertices, kVertexName, static_cast<int>(s.points.size()), 4);
    if (!handleArray(connectivity, kConnectivityName, static_cast<int>(s.triangles.size()), 2)) {
      state.SkipWithError("surface not replaced");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.vertexBytes() + s.connectivityBytes()) *
                          state.iterations());
}

// The same bytes copied into buffers that are reused (`fresh` false), or into buffers
// allocated for each surface, as the rebuild's new point list and cell array are.
void copy(benchmark::State& state, bool fresh) {
  const Surface& s = torus(state.range(0));
  std::vector<char> vertices(s.vertexBytes(), 1), connectivity(s.connectivityBytes(), 1);
  for (auto _ : state) {
    char* v = fresh ? new char[s.vertexBytes()] : vertices.data();
    char* c = fresh ? new char[s.connectivityBytes()] : connectivity.data();
    std::memcpy(v, s.points.data(), s.vertexBytes());
    std::memcpy(c, s.triangles.data(), s.connectivityBytes());
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(c);
    benchmark::ClobberMemory();
    if (fresh) {
      delete[] v;
      delete[] c;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.vertexBytes() + s.connectivityBytes()) *
                          state.iterations());
}

bool renderReady(benchmark::State& state) {
  setUpViewer();
  if (!viewerShown()) {
    state.SkipWithError("no X display: run under xvfb-run");
    return false;
  }
  return true;
}

// What pollData's Render costs, with the work finished: VTK's render into the view's context,
// then glFinish so that the rasteriser's threads are done too.
void renderOnce() {
  viewerState.view->make_current();
  viewerState.renderWindow->Render();
  glFinish();
}

// A full FLTK cycle: the view marked for redrawing, FLTK's flush (draw, which renders, then
// the buffer swap), and a round trip to the X server, so the frame has reached the screen.
void flushCycle() {
  viewerState.view->redraw();
  Fl::flush();
  XSync(fl_display, False);
}

void showSurface(const Surface& s) {
  rebuildFrom(s);
  viewerState.actor->VisibilityOn();
  renderOnce();
}

// The first render after a new surface: the stripper and the normals filter run, the mapper
// uploads the result.
void renderNewSurface(benchmark::State& state) {
  if (!renderReady(state)) return;
  const Surface& s = torus(state.range(0));
  showSurface(s);
  for (auto _ : state) {
    state.PauseTiming();
    rebuildFrom(s);
    state.ResumeTiming();
    renderOnce();
  }
}

// The part of that render that runs the pipeline's filters: the stripper and the normals.
void pipelineUpdate(benchmark::State& state) {
  if (!renderReady(state)) return;
  const Surface& s = torus(state.range(0));
  showSurface(s);
  for (auto _ : state) {
    state.PauseTiming();
    rebuildFrom(s);
    state.ResumeTiming();
    viewerState.normals->Update();
  }
}

// A render of a surface that has not changed (an expose, a colour slider move).
void renderUnchanged(benchmark::State& state) {
  if (!renderReady(state)) return;
  showSurface(torus(state.range(0)));
  for (auto _ : state) renderOnce();
}

void flushUnchanged(benchmark::State& state) {
  if (!renderReady(state)) return;
  showSurface(torus(state.range(0)));
  flushCycle();
  for (auto _ : state) flushCycle();
}

// Baselines: the same view with nothing visible in it, and a bare clear of its context.
void renderEmpty(benchmark::State& state) {
  if (!renderReady(state)) return;
  viewerState.actor->VisibilityOff();
  renderOnce();
  for (auto _ : state) renderOnce();
  viewerState.actor->VisibilityOn();
}

void flushEmpty(benchmark::State& state) {
  if (!renderReady(state)) return;
  viewerState.actor->VisibilityOff();
  flushCycle();
  for (auto _ : state) flushCycle();
  viewerState.actor->VisibilityOn();
}

void clearOnly(benchmark::State& state) {
  if (!renderReady(state)) return;
  viewerState.view->make_current();
  for (auto _ : state) {
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
  }
}

}  // namespace

void registerSurfaceBenchmarks() {
  using benchmark::kMillisecond;
  for (int64_t n : surfaceSizes()) {
    std::string size = std::to_string(n);
    benchmark::RegisterBenchmark("Rebuild/handleArray", rebuild)
        ->Arg(n)->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Rebuild/Copy", [](benchmark::State& s) { copy(s, false); })
        ->Arg(n)->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Rebuild/Copy_freshbuffers", [](benchmark::State& s) { copy(s, true); })
        ->Arg(n)->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
    addComparison({"rebuild " + size + " triangles (handleArray v + c) vs copy",
                   "Rebuild/handleArray/" + size, "Rebuild/Copy/" + size, ""});
    addComparison({"rebuild " + size + " triangles vs copy into fresh buffers",
                   "Rebuild/handleArray/" + size, "Rebuild/Copy_freshbuffers/" + size, ""});
  }
  benchmark::RegisterBenchmark("Render/EmptyScene", renderEmpty)
      ->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
  benchmark::RegisterBenchmark("Render/FltkCycle_EmptyScene", flushEmpty)
      ->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
  benchmark::RegisterBenchmark("Render/Clear", clearOnly)
      ->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
  for (int64_t n : surfaceSizes()) {
    std::string size = std::to_string(n);
    benchmark::RegisterBenchmark("Render/NewSurface", renderNewSurface)
        ->Arg(n)->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Render/NewSurface_filtersOnly", pipelineUpdate)
        ->Arg(n)->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Render/Unchanged", renderUnchanged)
        ->Arg(n)->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Render/FltkCycle", flushUnchanged)
        ->Arg(n)->Unit(kMillisecond)->UseRealTime()->Repetitions(5);
    addComparison({"render " + size + " triangles, first render of a new surface vs empty scene",
                   "Render/NewSurface/" + size, "Render/EmptyScene", ""});
    addComparison({"  part: stripper + normals filters of that render vs empty scene",
                   "Render/NewSurface_filtersOnly/" + size, "Render/EmptyScene", ""});
    addComparison({"render " + size + " triangles, unchanged surface vs empty scene",
                   "Render/Unchanged/" + size, "Render/EmptyScene", ""});
    addComparison({"FLTK redraw+flush " + size + " triangles vs same with empty scene",
                   "Render/FltkCycle/" + size, "Render/FltkCycle_EmptyScene", ""});
  }
  addComparison({"render empty scene vs bare glClear", "Render/EmptyScene", "Render/Clear", ""});
}

}  // namespace bench
