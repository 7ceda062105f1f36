#include "text_codec.h"

#include <algorithm>
#include <cstring>

namespace detoken_python {

char* Buffer::Extend(std::size_t n) {
  // Allocated on the first call even for no bytes: a buffer's data is
  // never null, so copying no bytes into it is well defined.
  if (size_ + n > capacity_ || data_ == nullptr) {
    const std::size_t capacity = std::max(size_ + n, 2 * capacity_ + 256);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

namespace {

// The number of bytes before the first one at or above 0x80, eight at a time.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < size && p[i] < 0x80) ++i;
  return i;
}

// Units below U+10000, as one, two or three bytes each, without a branch
// per unit: text that mixes scripts (Chinese words between ASCII spaces)
// would mispredict at nearly every word.
template <typename Unit>
bool AppendUtf8Narrow(const Unit* units, std::size_t length, Buffer& out) {
  // Each unit stores four bytes and keeps at most `step` of them, so the
  // last store ends 4 - step bytes past the longest encoding.
  constexpr std::size_t step = sizeof(Unit) == 1 ? 2 : 3;
  char* const start = out.Extend(length * step + (4 - step));
  char* w = start;
  std::uint32_t surrogates = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t c = units[i];
    const std::uint32_t two = c >= 0x80;
    const std::uint32_t three = c >= 0x800;
    surrogates |= (c & 0xF800) == 0xD800;
    const std::uint32_t b0 = three ? (0xE0 | (c >> 12)) : two ? (0xC0 | (c >> 6)) : c;
    const std::uint32_t b1 = three ? (0x80 | ((c >> 6) & 0x3F)) : (0x80 | (c & 0x3F));
    const std::uint32_t b2 = 0x80 | (c & 0x3F);
    const std::uint32_t word = b0 | b1 << 8 | b2 << 16;
    std::memcpy(w, &word, 4);
    w += 1 + two + three;
  }
  if (surrogates != 0) return false;
  out.Shrink(w);
  return true;
}

template <typename Unit>
bool AppendUtf8Units(const Unit* units, std::size_t length, Buffer& out) {
  char* const start = out.Extend(length * (sizeof(Unit) == 1 ? 2 : sizeof(Unit) == 2 ? 3 : 4));
  char* w = start;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t c = units[i];
    if (c < 0x80) {
      *w++ = static_cast<char>(c);
    } else if (c < 0x800) {
      w[0] = static_cast<char>(0xC0 | (c >> 6));
      w[1] = static_cast<char>(0x80 | (c & 0x3F));
      w += 2;
    } else if (c < 0x10000) {
      if ((c & 0xF800) == 0xD800) return false;  // a surrogate
      w[0] = static_cast<char>(0xE0 | (c >> 12));
      w[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      w[2] = static_cast<char>(0x80 | (c & 0x3F));
      w += 3;
    } else {
      w[0] = static_cast<char>(0xF0 | (c >> 18));
      w[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      w[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      w[3] = static_cast<char>(0x80 | (c & 0x3F));
      w += 4;
    }
  }
  out.Shrink(w);
  return true;
}

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes [p, stop) into units of type Unit at w. Returns the end of the
// units written, or nullptr when the text is not valid UTF-8 or holds a
// code point that Unit cannot (above U+FFFF for 16-bit units, which
// *wider is then set for).
template <typename Unit>
Unit* Decode(const unsigned char* p, const unsigned char* stop, Unit* w, std::uint32_t& max_char,
             bool* wider) {
  std::uint32_t max = 0;
  while (p != stop) {
    const std::uint32_t b = *p;
    std::uint32_t c;
    if (b < 0x80) {
      c = b;
      p += 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (stop - p < 3 || !Continuation(p[1]) || !Continuation(p[2])) return nullptr;
      c = (b & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (c < 0x800 || (c & 0xF800) == 0xD800) return nullptr;  // overlong, or a surrogate
      p += 3;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (stop - p < 2 || !Continuation(p[1])) return nullptr;
      c = (b & 0x1F) << 6 | (p[1] & 0x3Fu);
      p += 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (stop - p < 4 || !Continuation(p[1]) || !Continuation(p[2]) || !Continuation(p[3])) return nullptr;
      c = (b & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
      if (c < 0x10000 || c > 0x10FFFF) return nullptr;
      if (sizeof(Unit) == 2) {
        *wider = true;
        return nullptr;
      }
      p += 4;
    } else {
      return nullptr;
    }
    max = std::max(max, c);
    *w++ = static_cast<Unit>(c);
  }
  max_char = max;
  return w;
}

// Decodes [p, stop) into 16-bit units at w while four or more bytes are
// left and no sequence is of four bytes, without a branch per sequence;
// advances p and w past what it decoded. Returns false when a sequence is
// not valid UTF-8 (what it wrote is then of no use).
bool DecodeNarrowFast(const unsigned char*& p, const unsigned char* stop, std::uint16_t*& w,
                      std::uint32_t& max_char) {
  std::uint32_t invalid = 0;
  std::uint32_t max = max_char;
  while (stop - p >= 4) {
    const std::uint32_t b0 = p[0];
    if (b0 >= 0xF0) break;  // four bytes, or invalid: left to the careful decoder
    const std::uint32_t b1 = p[1];
    const std::uint32_t b2 = p[2];
    const std::uint32_t two = b0 >= 0xC0;
    const std::uint32_t three = b0 >= 0xE0;
    const std::uint32_t c2 = (b0 & 0x1F) << 6 | (b1 & 0x3F);
    const std::uint32_t c3 = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    const std::uint32_t c = three ? c3 : two ? c2 : b0;
    invalid |= (b0 >= 0x80) & (b0 < 0xC2);             // a continuation byte first, or overlong
    invalid |= two & ((b1 & 0xC0) != 0x80);
    invalid |= three & (((b2 & 0xC0) != 0x80) | (c3 < 0x800) | ((c3 & 0xF800) == 0xD800));
    max = c > max ? c : max;
    *w++ = static_cast<std::uint16_t>(c);
    p += 1 + two + three;
  }
  max_char = max;
  return invalid == 0;
}

}  // namespace

bool AppendUtf8(const void* data, std::size_t length, int kind, Buffer& out) {
  if (kind == 1) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (AsciiPrefix(bytes, length) == length) {
      std::memcpy(out.Extend(length), data, length);
      out.Shrink(out.data() + out.size() + length);
      return true;
    }
    return AppendUtf8Narrow(bytes, length, out);
  }
  if (kind == 2) return AppendUtf8Narrow(static_cast<const std::uint16_t*>(data), length, out);
  return AppendUtf8Units(static_cast<const std::uint32_t*>(data), length, out);
}

bool AppendCodeUnits(const char* begin, const char* end, Buffer& units, CodeUnits& result) {
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* stop = reinterpret_cast<const unsigned char*>(end);
  const std::size_t size = static_cast<std::size_t>(stop - p);
  units.Align();
  result = CodeUnits();
  result.offset = units.size();
  if (AsciiPrefix(p, size) == size) {  // the common case: one copy
    std::memcpy(units.Extend(size), begin, size);
    units.Shrink(units.data() + result.offset + size);
    result.count = size;
    result.max_char = 0x7F;
    return true;
  }
  // Sixteen-bit units first, as nearly all text needs; 32 only for code
  // points above U+FFFF; 8 when every one is below U+0100.
  bool wider = false;
  auto* w16 = reinterpret_cast<std::uint16_t*>(units.Extend(2 * size));
  const unsigned char* q = p;
  std::uint16_t* e16 = w16;
  std::uint32_t tail_max = 0;
  if (DecodeNarrowFast(q, stop, e16, result.max_char)) {
    e16 = Decode(q, stop, e16, tail_max, &wider);
    result.max_char = std::max(result.max_char, tail_max);
  } else {
    e16 = nullptr;
  }
  if (e16 != nullptr) {
    result.count = static_cast<std::size_t>(e16 - w16);
    if (result.max_char < 0x100) {
      auto* w8 = reinterpret_cast<std::uint8_t*>(w16);
      for (std::size_t i = 0; i < result.count; ++i) w8[i] = static_cast<std::uint8_t>(w16[i]);
      units.Shrink(reinterpret_cast<char*>(w8 + result.count));
      return true;
    }
    result.kind = 2;
    units.Shrink(reinterpret_cast<char*>(e16));
    return true;
  }
  if (!wider) {
    units.Shrink(units.data() + result.offset);
    return false;
  }
  auto* w32 = reinterpret_cast<std::uint32_t*>(units.Extend(4 * size));
  std::uint32_t* e32 = Decode(p, stop, w32, result.max_char, nullptr);
  if (e32 == nullptr) {
    units.Shrink(units.data() + result.offset);
    return false;
  }
  result.count = static_cast<std::size_t>(e32 - w32);
  result.kind = 4;
  units.Shrink(reinterpret_cast<char*>(e32));
  return true;
}

}  // namespace detoken_python
