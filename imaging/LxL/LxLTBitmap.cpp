#include "imaging/LxL/LxLTBitmap.h"

// Temporary stubs; the implementation follows.
bool DraftResampling = false;
TLxLTBitmap::~TLxLTBitmap() {}
bool TLxLTBitmap::Draw(TLxDeviceContext*, const TRect&, const TRect&, const TRect&) { return false; }
bool TLxLTBitmap::Print(TLxDeviceContext*, const TRect&) { return false; }
bool TLxLTBitmap::SetSize(int, int, uint32_t) { return false; }
std::unique_ptr<TLxLTBitmap> TLxLTBitmap::Clone() const { return nullptr; }
bool TLxLTBitmap::Assign(const TLxPixels&) { return false; }
bool TLxLTBitmap::CopyTo(TLxPixelBuffer&) const { return false; }
bool TLxLTBitmap::Crop(const TRect&) { return false; }
bool TLxLTBitmap::MirrorHorizontal() { return false; }
bool TLxLTBitmap::FlipVertical() { return false; }
bool TLxLTBitmap::RotateLeft() { return false; }
bool TLxLTBitmap::RotateRight() { return false; }
bool TLxLTBitmap::Resize(int, int) { return false; }
bool TLxLTBitmap::ResizeCanvas(int, int) { return false; }
void TLxLTBitmap::Clear() {}
bool TLxLTBitmap::CreateImage(int, int, uint32_t, TImage&) { return false; }
void TLxLTBitmap::ReleaseImage(TImage&) {}
void TLxLTBitmap::Install(TImage&) {}
