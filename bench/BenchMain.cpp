// surfsteer_bench: the data path, the render path and the idle viewer, each figure beside a
// baseline measured in the same run. Run it under Xvfb (see docs/performance.md); without a
// display the render benchmarks are skipped.
//
// The viewer's code prints progress lines on standard output; they go to /dev/null here, and
// the benchmark's own report goes to the original standard output.
#include "BenchSupport.h"

// VTK's headers (through the render bridge) come before FLTK's X11 header.
#include "Fl_vtk_Window.h"
#include "ViewerState.h"

#include <vtkVersion.h>

#include <FL/Fl.H>
#include <GL/gl.h>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <string>

#ifndef SURFSTEER_BUILD_TYPE
#define SURFSTEER_BUILD_TYPE "unknown"
#endif

namespace {

std::string cpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The viewer's own setting: a line reaches its destination as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::fflush(stdout);
  int console = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  __gnu_cxx::stdio_filebuf<char> consoleBuffer(console, std::ios::out);
  std::ostream consoleStream(&consoleBuffer);

  utsname system{};
  uname(&system);
  benchmark::AddCustomContext("cpu_model", cpuModel());
  benchmark::AddCustomContext("nproc", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
  benchmark::AddCustomContext("kernel", std::string(system.release));
  benchmark::AddCustomContext("build_type", SURFSTEER_BUILD_TYPE);
  benchmark::AddCustomContext("vtk", vtkVersion::GetVTKVersion());
  benchmark::AddCustomContext("fltk", std::to_string(Fl::api_version()));

  bench::setUpViewer();
  if (bench::viewerShown()) {
    viewerState.view->make_current();
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    benchmark::AddCustomContext("gl_renderer", renderer ? renderer : "unknown");
  } else {
    benchmark::AddCustomContext("gl_renderer", "no display: render benchmarks skipped");
  }

  bench::registerReceiveBenchmarks();
  bench::registerSurfaceBenchmarks();
  bench::registerIdleBenchmarks();

  bench::SummaryReporter reporter;
  reporter.SetOutputStream(&consoleStream);
  // The context lines and any benchmark errors go with the results.
  reporter.SetErrorStream(&consoleStream);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  consoleStream.flush();
  return 0;
}
