// The BIOS area on a host: a 64 KB copy of F0000h-FFFFFh held in memory,
// or none, or the reason it could not be had.
#ifndef FERRO_PLATFORM_HOST_IMAGE_BIOS_AREA_H
#define FERRO_PLATFORM_HOST_IMAGE_BIOS_AREA_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ferro::host {

class ImageBiosArea : public BiosArea {
 public:
  // A PC without a BIOS area.
  ImageBiosArea() = default;
  // The area's 64 KB (kSize bytes).
  explicit ImageBiosArea(std::vector<uint8_t> area);

  Access Open() override { return access_; }
  const char* Refusal() override { return refusal_.c_str(); }
  void Read(uint32_t offset, uint8_t* bytes, unsigned count) override;

 protected:
  void Take(std::vector<uint8_t> area);
  void Refuse(std::string why);

 private:
  Access access_ = Access::Absent;
  std::vector<uint8_t> area_;
  std::string refusal_;
};

// The top 64 KB of an image of low memory (1 MB), or the image itself when
// it is the area alone (64 KB); false for any other size.
bool AreaOfImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& area);

}  // namespace ferro::host

#endif
