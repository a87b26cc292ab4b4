#include "SurfaceUpdate.h"

#include <vtkCellArray.h>
#include <vtkConeSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStripper.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "CommandSender.h"
#include "DataReceiver.h"
#include "Fl_vtk_Window.h"
#include "ViewerState.h"
#include "vtkFlRenderWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Value_Slider.H>

namespace {

constexpr double PollInterval = 0.1;
constexpr int NameBufferSize = 128;

// The surface is read as 4 bytes per element whatever the type code; an array whose elements
// are smaller holds fewer 4-byte values than its count, and only those may be read.
int usableElements(int count, int typeCode) {
  int64_t bytes = static_cast<int64_t>(count) * DataReceiver::localElementSize(typeCode);
  return static_cast<int>(std::min<int64_t>(count, bytes / 4));
}

void releaseVertices() {
  delete[] reinterpret_cast<char*>(viewerState.vertices);
  viewerState.vertices = nullptr;
}

// Reads the isovalue after the first '=' and "min:max" after the second. A number that is
// missing or does not read is left out; nothing outside the NUL-terminated name is looked at.
struct NameNumbers {
  float value = 0, min = 0, max = 0;
  bool haveValue = false, haveMin = false, haveMax = false;
};

NameNumbers readNameNumbers(const char* name) {
  NameNumbers n;
  const char* first = std::strchr(name, '=');
  std::printf("Name=[%s]\n", name);
  if (!first) return n;
  n.haveValue = std::sscanf(first + 1, "%f", &n.value) == 1;
  const char* second = std::strchr(first + 1, '=');
  if (!second) return n;
  int read = std::sscanf(second + 1, "%f:%f", &n.min, &n.max);
  n.haveMin = read >= 1;
  n.haveMax = read >= 2;
  return n;
}

void takeVertexArray(char* payload, int count, int typeCode, const char* name) {
  ViewerState& s = viewerState;
  releaseVertices();
  s.vertices = reinterpret_cast<float*>(payload);
  s.pointCount = usableElements(count, typeCode) / 3;

  if (s.rangeState == ViewerState::NoDataYet || s.rangeState == ViewerState::FollowingData) {
    NameNumbers n = readNameNumbers(name);
    if (s.rangeState == ViewerState::NoDataYet) {
      if (n.haveValue) s.isoValue = n.value;
      if (n.haveMin) s.isoMin = n.min;
      if (n.haveMax) s.isoMax = n.max;
    } else {
      if (n.haveMin && n.min < s.isoMin) s.isoMin = n.min;
      if (n.haveMax && n.max > s.isoMax) s.isoMax = n.max;
      if (s.commandCountdown == 0 && n.haveValue && n.value != s.isoValue) {
        s.isoValue = n.value;
        s.valueChanged = 1;
      }
    }
  }

  switch (s.rangeState) {
    case ViewerState::NoDataYet:
      isoSlider->range(s.isoMax, s.isoMin);
      isoSlider->value(s.isoValue);
      s.rangeState = ViewerState::FollowingData;
      break;
    case ViewerState::FollowingData:
      isoSlider->range(s.isoMax, s.isoMin);
      if (s.valueChanged == 1) {
        isoSlider->value(s.isoValue);
        s.valueChanged = 0;
      }
      break;
    default:
      break;
  }

  if (s.commandCountdown > 0) --s.commandCountdown;
}

bool rebuildSurface(char* payload, int count, int typeCode) {
  ViewerState& s = viewerState;
  // A rebuild needs the points of a pending vertex array; without one the triangles have
  // nothing to refer to, so the array is dropped and the surface stays as it is.
  if (!s.vertices) {
    delete[] payload;
    return false;
  }
  s.connectivity = reinterpret_cast<int*>(payload);
  s.triangleCount = usableElements(count, typeCode) / 3;

  // Run the cone source once before its output is replaced; otherwise the pipeline's first
  // update would regenerate the cone over the received surface.
  s.cone->Update();
  vtkPolyData* output = s.cone->GetOutput();

  vtkCellArray* cells = vtkCellArray::New();
  cells->Allocate(3 * static_cast<vtkIdType>(s.triangleCount), 1000);
  vtkPoints* points = vtkPoints::New();
  points->Allocate(s.pointCount, 1000);

  for (int i = 0; i < s.pointCount; ++i) {
    float point[3];
    std::memcpy(point, s.vertices + 3 * static_cast<size_t>(i), sizeof point);
    points->InsertNextPoint(point);
  }
  for (int j = 0; j < s.triangleCount; ++j) {
    int index[3];
    std::memcpy(index, s.connectivity + 3 * static_cast<size_t>(j), sizeof index);
    // A triangle that names a point the vertex array does not have never reaches the pipeline.
    bool inRange = true;
    for (int k : index) inRange = inRange && k >= 0 && k < s.pointCount;
    if (!inRange) continue;
    vtkIdType ids[3] = {index[0], index[1], index[2]};
    cells->InsertNextCell(3, ids);
  }

  output->SetPoints(points);
  points->Delete();
  output->SetPolys(cells);
  cells->Delete();
  // The pipeline re-runs a filter only when a filter upstream changed, not when the data it
  // already read changed in place; the stripper must take the new surface on the next render.
  s.stripper->Modified();

  delete[] reinterpret_cast<char*>(s.connectivity);
  s.connectivity = nullptr;
  releaseVertices();
  return true;
}

}  // namespace

bool handleArray(char* payload, const char* name, int count, int typeCode) {
  bool rebuilt = false;
  switch (name[0]) {
    case 'v':
      takeVertexArray(payload, count, typeCode, name);
      break;
    case 'c':
      rebuilt = rebuildSurface(payload, count, typeCode);
      break;
    default:
      delete[] payload;
      break;
  }
  if (viewerState.vertices && count > 0)
    std::printf("Got %u elements with name [%s]\n", static_cast<unsigned>(count), name);
  return rebuilt;
}

void pollData(void*) {
  char name[NameBufferSize];
  int count = 0;
  int typeCode = 0;
  char* payload = viewerState.receiver->receiveNewData(name, &count, &typeCode);
  if (payload && handleArray(payload, name, count, typeCode)) {
    viewerState.renderWindow->Render();
    viewerState.view->redraw();
  }
  Fl::add_timeout(PollInterval, pollData);
}

void isoValueChanged(Fl_Widget* widget, void*) {
  double value = static_cast<Fl_Valuator*>(widget)->value();
  if (!viewerState.sender->isAlive()) {
    std::puts("No Command Interface!!!!!!!!!!");
    return;
  }
  if (viewerState.rangeState == ViewerState::NoDataYet) return;

  std::printf("New Isovalue= %lf\n", value);
  char text[CommandRecord::FieldSize];
  std::snprintf(text, sizeof text, "%lg", value);
  CommandRecord record("morvath", "kelmora::phi[0]", text);
  viewerState.sender->Send(&record);
  viewerState.commandCountdown = 2;
}
