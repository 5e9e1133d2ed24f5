// The camera recorder.
#include "cameras/CameraRecorder.h"

namespace kyv {

CameraRecorder::CameraRecorder() = default;
CameraRecorder::~CameraRecorder() = default;

void CameraRecorder::StartRecording(const char* path) { (void)path; }
void CameraRecorder::StopRecording() { m_recording = 0; }
void CameraRecorder::Sample(float now) { (void)now; }
bool CameraRecorder::HandleEvent(const KernelEvent& event) {
    (void)event;
    return false;
}
int32_t CameraRecorder::GetSampleCount() const { return 0; }

} // namespace kyv
