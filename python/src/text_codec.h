// UTF-8 to and from the code units that Python's str objects hold, so that
// the workers convert lines without the interpreter lock: a str is read
// through its own code units, and a result is made from code units with one
// copy under the lock.
#ifndef DETOKEN_PYTHON_TEXT_CODEC_H_
#define DETOKEN_PYTHON_TEXT_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace detoken_python {

// A growing byte buffer that leaves the bytes it adds unset, for writing
// through a pointer.
class Buffer {
 public:
  // Room for n more bytes at the end; write them, then call EndAt.
  char* Room(std::size_t n);
  // Ends the buffer at end, a pointer into its room.
  void EndAt(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  // Rounds the size up to a multiple of 4, so that units of any width
  // written next are aligned.
  void Align() {
    const std::size_t aligned = (size_ + 3) & ~static_cast<std::size_t>(3);
    Room(aligned - size_);
    size_ = aligned;
  }
  void Clear() { size_ = 0; }
  char* Bytes() { return data_.get(); }
  const char* Bytes() const { return data_.get(); }
  std::size_t Length() const { return size_; }
  std::size_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// How the conversions run: a loop per character, or AVX2 for 16-bit units
// and for UTF-8 of one- and three-byte characters. Both give the same
// results.
enum class Codec { kScalar, kAvx2 };

// Whether this machine runs codec.
bool CodecRuns(Codec codec);

// AVX2 when the library's vector kernel is AVX2 (so that DETOKEN_KERNEL
// chooses for both), else the loop.
Codec ActiveCodec();

// Appends the UTF-8 of the `length` code units at `data`, each `kind` bytes
// wide (1, 2 or 4), to out. Returns false at a surrogate, which UTF-8 cannot
// hold.
bool AppendUtf8(const void* data, std::size_t length, int kind, Buffer& out, Codec codec = ActiveCodec());

// Code points written as units of one width.
struct CodeUnits {
  std::size_t offset = 0;      // in the buffer, a multiple of 4
  std::size_t count = 0;       // code points
  std::uint32_t max_char = 0;  // no smaller than the largest, and of its width class
  int kind = 1;                // bytes per unit: the narrowest that holds them all
};

// Appends the code points of the UTF-8 text [begin, end) to units, as code
// units of the narrowest kind that holds them (the width a Python str would
// choose), and describes them in result. Returns false when the text is not
// valid UTF-8 as Python's strict decoder sees it (no overlong form, no
// surrogate, nothing above U+10FFFF).
bool AppendCodeUnits(const char* begin, const char* end, Buffer& units, CodeUnits& result,
                     Codec codec = ActiveCodec());

}  // namespace detoken_python

#endif  // DETOKEN_PYTHON_TEXT_CODEC_H_
