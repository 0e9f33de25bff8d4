// A library named libftd2xx.so that is not the driver: it counts devices but
// has none of the other entry points. Our library must leave it alone.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t FT_ListDevices(void* count, void*, uint32_t) {
  *static_cast<uint32_t*>(count) = 3;
  return 0;
}
