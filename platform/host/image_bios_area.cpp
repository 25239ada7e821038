#include "platform/host/image_bios_area.h"

#include <utility>

namespace ferro::host {

namespace {
constexpr size_t kLowMemory = 0x100000;
}  // namespace

ImageBiosArea::ImageBiosArea(std::vector<uint8_t> area) { Take(std::move(area)); }

void ImageBiosArea::Take(std::vector<uint8_t> area) {
  area.resize(kSize);
  area_ = std::move(area);
  access_ = Access::Readable;
}

void ImageBiosArea::Refuse(std::string why) {
  refusal_ = std::move(why);
  access_ = Access::Refused;
}

void ImageBiosArea::Read(uint32_t offset, uint8_t* bytes, unsigned count) {
  // The core asks only inside the area; anything else reads as zeros.
  for (unsigned i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(offset) + i;
    bytes[i] = at < area_.size() ? area_[at] : 0;
  }
}

bool AreaOfImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& area) {
  if (image.size() == BiosArea::kSize) {
    area = image;
    return true;
  }
  if (image.size() == kLowMemory) {
    area.assign(image.end() - BiosArea::kSize, image.end());
    return true;
  }
  return false;
}

}  // namespace ferro::host
