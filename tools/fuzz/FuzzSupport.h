#pragma once
// Shared by the fuzz targets: reading an input front to back, caller buffers
// that show any access past their end, and checks that stop the run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

// A property the code under test must keep for every input.
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::fuzz::Fail(#cond, __FILE__, __LINE__))

// An input read front to back. Past its end every read gives zeros, so every
// input, however short, is a whole one.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  bool Empty() const { return p_ == end_; }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }
  // Up to n bytes: fewer when the input ends first.
  std::vector<uint8_t> Take(std::size_t n) {
    if (n > Left()) n = Left();
    std::vector<uint8_t> out(p_, p_ + n);
    p_ += n;
    return out;
  }
  std::string TakeString(std::size_t n) {
    const std::vector<uint8_t> b = Take(n);
    return std::string(b.begin(), b.end());
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A caller's buffer of exactly n bytes in a heap allocation of its own, so
// that the address sanitizer reports a read or write one byte past it (a
// buffer of no bytes points just past a one-byte allocation). Remembers what
// it held, to tell whether a call wrote into it.
class Buffer {
 public:
  Buffer(std::size_t n, const std::vector<uint8_t>& initial)
      : size_(n), base_(static_cast<uint8_t*>(std::malloc(n ? n : 1))) {
    if (!base_) std::abort();
    const std::size_t given = initial.size() < n ? initial.size() : n;
    if (given) std::memcpy(base_, initial.data(), given);
    if (n > given) std::memset(base_ + given, 0xEE, n - given);
    before_.assign(data(), data() + n);
  }
  ~Buffer() { std::free(base_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint8_t* data() { return size_ ? base_ : base_ + 1; }
  const uint8_t* data() const { return size_ ? base_ : base_ + 1; }
  std::size_t size() const { return size_; }
  bool Unchanged() const { return size_ == 0 || std::memcmp(base_, before_.data(), size_) == 0; }
  template <class T>
  T Value() const {
    T v{};
    std::memcpy(&v, base_, sizeof v < size_ ? sizeof v : size_);
    return v;
  }

 private:
  std::size_t size_;
  uint8_t* base_;
  std::vector<uint8_t> before_;
};

}  // namespace fuzz
