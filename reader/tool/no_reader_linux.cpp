// Why zxd25-tool finds no reader on Linux: whether the bridge maker's driver
// library is there and complete, and for each attached USB device with our
// ids, what keeps the driver from opening it. Read from sysfs, /dev and
// /proc only: nothing is opened for writing, no device is touched.
// 64-bit file offsets and inode numbers: 32-bit ARM's plain readdir fails
// on a file system with large inode numbers (EOVERFLOW).
#define _FILE_OFFSET_BITS 64
#include "no_reader_linux.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tests point the tool at a fake tree holding sys/, dev/ and proc/.
std::string Root() {
  const char* root = std::getenv("ZXD25_TOOL_TEST_ROOT");
  return root ? root : "";
}

std::string ReadLine(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[128];
    if (std::fgets(buf, sizeof buf, f)) text = buf;
    std::fclose(f);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

std::string LinkName(const std::string& link) {
  char buf[512];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  const std::string target(buf, static_cast<size_t>(n));
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string LinkTarget(const std::string& link) {
  char buf[512];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The processes that have the device node open, as "name (pid N)".
std::vector<std::string> Holders(const std::string& root, const std::string& node) {
  std::vector<std::string> holders;
  const std::string proc = root + "/proc";
  for (const std::string& pid : List(proc)) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const std::string& fd : List(proc + "/" + pid + "/fd")) {
      if (LinkTarget(proc + "/" + pid + "/fd/" + fd) == node) {
        holders.push_back(ReadLine(proc + "/" + pid + "/comm") + " (pid " + pid + ")");
        break;
      }
    }
  }
  return holders;
}

// The USB product ids of the readers (the driver lists only these).
bool OurIds(const std::string& vendor, const std::string& product) {
  return vendor == "0403" && (product == "e3b5" || product == "e3b6");
}

void Explain(const std::string& root, const std::string& name) {
  const std::string dev = root + "/sys/bus/usb/devices/" + name;
  const int bus = std::atoi(ReadLine(dev + "/busnum").c_str());
  const int num = std::atoi(ReadLine(dev + "/devnum").c_str());
  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, num);
  std::fprintf(stderr, "USB device %s (0403:%s, %s):\n", name.c_str(), ReadLine(dev + "/idProduct").c_str(),
               node);

  // The driver library opens the node for writing: without that, nothing else matters.
  if (access((root + node).c_str(), W_OK) != 0) {
    std::fprintf(stderr,
                 "  its device node is not writable by this user. Install the udev rule 60-zxd25.rules\n"
                 "  (lib/udev/rules.d of the library's tree) into /etc/udev/rules.d, run\n"
                 "  sudo udevadm control --reload && sudo udevadm trigger, then log in again, or add this\n"
                 "  user to the plugdev group.\n");
    return;
  }
  bool told = false;
  for (const std::string& entry : List(dev)) {
    if (entry.rfind(name + ":", 0) != 0) continue;  // its interfaces: <device>:<config>.<interface>
    const std::string driver = LinkName(dev + "/" + entry + "/driver");
    if (driver.empty()) continue;
    if (driver == "usbfs") {
      // A program has claimed the interface through usbfs (libusb, or a driver library).
      const std::vector<std::string> holders = Holders(root, node);
      std::string who = "another program";
      for (size_t i = 0; i < holders.size(); ++i) who += (i ? ", " : ": ") + holders[i];
      std::fprintf(stderr, "  interface %s is held by %s. Close it, then list again.\n", entry.c_str(),
                   who.c_str());
    } else {
      std::fprintf(
          stderr,
          "  interface %s is bound to the kernel's %s driver, so the driver library cannot open it.\n"
          "  Release it:  echo -n %s | sudo tee /sys/bus/usb/drivers/%s/unbind\n"
          "  or install the udev rule 60-zxd25.rules, whose second line does that itself\n"
          "  (Linux 4.14 and later).\n",
          entry.c_str(), driver.c_str(), entry.c_str(), driver.c_str());
    }
    told = true;
  }
  if (told) return;
  const std::vector<std::string> holders = Holders(root, node);
  if (!holders.empty()) {
    std::string who;
    for (size_t i = 0; i < holders.size(); ++i) who += (i ? ", " : "") + holders[i];
    std::fprintf(stderr, "  it is held by another process: %s. Close it, then list again.\n", who.c_str());
    return;
  }
  std::fprintf(
      stderr,
      "  nothing seen keeps it from the driver library; unplug it and plug it back in, then list again.\n");
}

// The functions our library takes from the driver (D2xxApi_linux.cpp).
const char* const kDriverFunctions[] = {"FT_ListDevices",    "FT_Open",           "FT_OpenEx",
                                        "FT_Close",          "FT_SetBaudRate",    "FT_SetDataCharacteristics",
                                        "FT_SetFlowControl", "FT_SetTimeouts",    "FT_Purge",
                                        "FT_Write",          "FT_GetQueueStatus", "FT_Read",
                                        "FT_EE_Read",        "FT_EE_Program"};

}  // namespace

void ExplainNoReaderLinux() {
  const char* name = "libftd2xx.so";
  if (void* loaded = dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
    // The library loaded the driver, which lists none of our readers.
    dlclose(loaded);
    const std::string root = Root();
    int ours = 0;
    for (const std::string& dev : List(root + "/sys/bus/usb/devices")) {
      if (dev.find(':') != std::string::npos) continue;  // an interface, not a device
      const std::string dir = root + "/sys/bus/usb/devices/" + dev;
      if (!OurIds(ReadLine(dir + "/idVendor"), ReadLine(dir + "/idProduct"))) continue;
      if (ours++ == 0) std::fprintf(stderr, "The driver library lists no reader, though USB has:\n");
      Explain(root, dev);
    }
    if (ours == 0)
      std::fprintf(stderr,
                   "No USB device with vendor 0403 and product E3B5 or E3B6 is attached: check the cable.\n");
    return;
  }
  // The library did not load it: found where this tool looks (beside it,
  // ../lib), the library's search may still miss it, or it is not the driver.
  void* found = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!found) {
    std::fprintf(stderr, "The driver library %s could not be loaded: %s\n", name, dlerror());
    std::fprintf(stderr, "Install the USB-serial bridge maker's D2XX driver library for Linux.\n");
    return;
  }
  std::string missing;
  for (const char* fn : kDriverFunctions) {
    if (!dlsym(found, fn)) missing += std::string(missing.empty() ? "" : ", ") + fn;
  }
  // Where it was found: the file holding any of its functions.
  std::string path = name;
  for (const char* fn : kDriverFunctions) {
    Dl_info info{};
    if (void* any = dlsym(found, fn)) {
      if (dladdr(any, &info) && info.dli_fname) path = info.dli_fname;
      break;
    }
  }
  if (!missing.empty()) {
    std::fprintf(stderr, "The driver library %s was found but lacks the driver's functions: %s\n",
                 path.c_str(), missing.c_str());
  } else {
    std::fprintf(stderr,
                 "The driver library %s was found by this tool, but not by libzxd25.so, which looks\n"
                 "beside itself, on LD_LIBRARY_PATH and in the loader's folders.\n"
                 "Put it beside libzxd25.so.1, or install it (ldconfig).\n",
                 path.c_str());
  }
  dlclose(found);
}
