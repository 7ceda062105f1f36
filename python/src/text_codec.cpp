#include "python/src/text_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scan/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define DETOKEN_CODEC_X86 1
#endif

namespace detoken_python {

char* Buffer::Room(std::size_t n) {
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
// One unit below U+10000 as UTF-8 at w, by a store of four bytes of which
// one to three are kept; a surrogate sets surrogates.
inline char* PutNarrow(std::uint32_t c, char* w, std::uint32_t& surrogates) {
  const std::uint32_t two = c >= 0x80;
  const std::uint32_t three = c >= 0x800;
  surrogates |= (c & 0xF800) == 0xD800;
  const std::uint32_t b0 = three ? (0xE0 | (c >> 12)) : two ? (0xC0 | (c >> 6)) : c;
  const std::uint32_t b1 = three ? (0x80 | ((c >> 6) & 0x3F)) : (0x80 | (c & 0x3F));
  const std::uint32_t b2 = 0x80 | (c & 0x3F);
  const std::uint32_t word = b0 | b1 << 8 | b2 << 16;
  std::memcpy(w, &word, 4);
  return w + 1 + two + three;
}

template <typename Unit>
bool AppendUtf8Narrow(const Unit* units, std::size_t length, Buffer& out) {
  // Each unit stores four bytes and keeps at most `step` of them, so the
  // last store ends 4 - step bytes past the longest encoding.
  constexpr std::size_t step = sizeof(Unit) == 1 ? 2 : 3;
  char* w = out.Room(length * step + (4 - step));
  std::uint32_t surrogates = 0;
  for (std::size_t i = 0; i < length; ++i) w = PutNarrow(units[i], w, surrogates);
  if (surrogates != 0) return false;
  out.EndAt(w);
  return true;
}

#if DETOKEN_CODEC_X86
#define DETOKEN_CODEC_AVX2 __attribute__((target("avx2,popcnt")))

// For each pattern of four units' UTF-8 lengths (bit j: unit j takes two
// bytes or more; bit 4 + j: three), the shuffle that packs their bytes from
// 32-bit lanes [b0 b1 b2 -], and how many bytes it keeps.
struct Utf8Pack {
  alignas(16) unsigned char shuffle[16];
  unsigned char length;
};

constexpr std::array<Utf8Pack, 256> MakeUtf8Packs() {
  std::array<Utf8Pack, 256> packs{};
  for (int lengths = 0; lengths < 256; ++lengths) {
    int n = 0;
    for (int j = 0; j < 4; ++j) {
      const bool three = (lengths >> (4 + j) & 1) != 0;
      const bool two = three || (lengths >> j & 1) != 0;
      packs[lengths].shuffle[n++] = static_cast<unsigned char>(4 * j);
      if (two) packs[lengths].shuffle[n++] = static_cast<unsigned char>(4 * j + 1);
      if (three) packs[lengths].shuffle[n++] = static_cast<unsigned char>(4 * j + 2);
    }
    packs[lengths].length = static_cast<unsigned char>(n);
    for (int k = n; k < 16; ++k) packs[lengths].shuffle[k] = 0x80;
  }
  return packs;
}

constexpr std::array<Utf8Pack, 256> kUtf8Packs = MakeUtf8Packs();

DETOKEN_CODEC_AVX2 inline char* PutPacked(__m128i words, const Utf8Pack& pack, char* w) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(pack.shuffle));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(words, shuffle));
  return w + pack.length;
}

// 16-bit units as UTF-8, eight at a time: ASCII packed, others encoded in
// 32-bit lanes and packed by their lengths.
DETOKEN_CODEC_AVX2 bool AppendUtf8Avx2(const std::uint16_t* units, std::size_t length, Buffer& out) {
  // A window stores 16 bytes from where its output starts.
  char* w = out.Room(length * 3 + 16);
  const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  __m256i surrogate = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    if (_mm_testz_si128(raw, not_ascii)) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(raw, raw));
      w += 8;
      continue;
    }
    const __m256i c = _mm256_cvtepu16_epi32(raw);
    const __m256i two = _mm256_cmpgt_epi32(c, _mm256_set1_epi32(0x7F));
    const __m256i three = _mm256_cmpgt_epi32(c, _mm256_set1_epi32(0x7FF));
    surrogate = _mm256_or_si256(surrogate, _mm256_cmpeq_epi32(_mm256_and_si256(c, _mm256_set1_epi32(0xF800)),
                                                              _mm256_set1_epi32(0xD800)));
    const __m256i six = _mm256_set1_epi32(0x3F);
    const __m256i low = _mm256_and_si256(c, six);
    const __m256i middle = _mm256_and_si256(_mm256_srli_epi32(c, 6), six);
    __m256i b0 = _mm256_blendv_epi8(c, _mm256_or_si256(_mm256_srli_epi32(c, 6), _mm256_set1_epi32(0xC0)), two);
    b0 = _mm256_blendv_epi8(b0, _mm256_or_si256(_mm256_srli_epi32(c, 12), _mm256_set1_epi32(0xE0)), three);
    const __m256i b1 = _mm256_or_si256(_mm256_blendv_epi8(low, middle, three), _mm256_set1_epi32(0x80));
    const __m256i b2 = _mm256_or_si256(low, _mm256_set1_epi32(0x80));
    const __m256i words =
        _mm256_or_si256(b0, _mm256_or_si256(_mm256_slli_epi32(b1, 8), _mm256_slli_epi32(b2, 16)));
    const int twos = _mm256_movemask_ps(_mm256_castsi256_ps(two));
    const int threes = _mm256_movemask_ps(_mm256_castsi256_ps(three));
    w = PutPacked(_mm256_castsi256_si128(words), kUtf8Packs[(twos & 0xF) | (threes & 0xF) << 4], w);
    w = PutPacked(_mm256_extracti128_si256(words, 1), kUtf8Packs[(twos >> 4) | (threes >> 4) << 4], w);
  }
  std::uint32_t surrogates = static_cast<std::uint32_t>(!_mm256_testz_si256(surrogate, surrogate));
  for (; i < length; ++i) w = PutNarrow(units[i], w, surrogates);
  if (surrogates != 0) return false;
  out.EndAt(w);
  return true;
}
#endif  // DETOKEN_CODEC_X86

template <typename Unit>
bool AppendUtf8Units(const Unit* units, std::size_t length, Buffer& out) {
  char* const start = out.Room(length * (sizeof(Unit) == 1 ? 2 : sizeof(Unit) == 2 ? 3 : 4));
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
  out.EndAt(w);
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


#if DETOKEN_CODEC_X86
// As DecodeNarrowFast, sixteen bytes at a time while sixteen are left: a
// window's leading ASCII bytes widened at once, four three-byte sequences
// (Han text) decoded at once, anything else one sequence at a time.
DETOKEN_CODEC_AVX2 bool DecodeNarrowAvx2(const unsigned char*& p, const unsigned char* stop, std::uint16_t*& w,
                                         std::uint32_t& max_char) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b0_at = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1_at = _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b2_at = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i high_five = _mm_set1_epi16(static_cast<short>(0xF800));
  __m128i max = zero;
  std::uint32_t scalar_max = max_char;
  while (stop - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
    if ((high & 1) == 0) {
      // Room: the units buffer holds two bytes for each byte of the text.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), _mm256_cvtepu8_epi16(x));
      const int ascii = high == 0 ? 16 : __builtin_ctz(high);
      p += ascii;
      w += ascii;
      scalar_max = std::max<std::uint32_t>(scalar_max, 0x7F);
      continue;
    }
    const unsigned lead = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xF0))),
                                         _mm_set1_epi8(static_cast<char>(0xE0)))));
    const unsigned continuation = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xC0))),
                                         _mm_set1_epi8(static_cast<char>(0x80)))));
    if ((lead & 0xFFF) == 0x249 && (continuation & 0xFFF) == 0xDB6) {
      const __m128i b0 = _mm_shuffle_epi8(x, b0_at);
      const __m128i b1 = _mm_shuffle_epi8(x, b1_at);
      const __m128i b2 = _mm_shuffle_epi8(x, b2_at);
      const __m128i c = _mm_or_si128(
          _mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x0F)), 12),
          _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, _mm_set1_epi16(0x3F)), 6),
                       _mm_and_si128(b2, _mm_set1_epi16(0x3F))));
      // Overlong (below U+0800) or a surrogate, in the four units.
      const __m128i top = _mm_and_si128(c, high_five);
      const __m128i bad = _mm_or_si128(_mm_cmpeq_epi16(top, zero), _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
      if ((_mm_movemask_epi8(bad) & 0xFF) != 0) return false;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(w), c);
      max = _mm_max_epu16(max, _mm_unpacklo_epi64(c, zero));
      p += 12;
      w += 4;
      continue;
    }
    if (p[0] >= 0xF0) break;  // four bytes, or invalid: left to the careful decoder
    const unsigned char* one = p;
    std::uint16_t* one_w = w;
    // One sequence by the scalar step, which needs only four bytes.
    const unsigned char* one_stop = p + 4;
    if (!DecodeNarrowFast(one, one_stop, one_w, scalar_max)) return false;
    // The step decodes every sequence that starts in the four bytes.
    p = one;
    w = one_w;
  }
  // The largest of the vector's units.
  max = _mm_max_epu16(max, _mm_srli_si128(max, 8));
  max = _mm_max_epu16(max, _mm_srli_si128(max, 4));
  max = _mm_max_epu16(max, _mm_srli_si128(max, 2));
  max_char = std::max<std::uint32_t>(scalar_max, static_cast<std::uint32_t>(_mm_extract_epi16(max, 0)));
  return DecodeNarrowFast(p, stop, w, max_char);
}
#endif  // DETOKEN_CODEC_X86

}  // namespace

bool CodecRuns(Codec codec) {
  if (codec == Codec::kScalar) return true;
#if DETOKEN_CODEC_X86
  return decoder_detokenizer::KernelRuns(decoder_detokenizer::Kernel::kAvx2);
#else
  return false;
#endif
}

Codec ActiveCodec() {
  static const Codec codec =
      decoder_detokenizer::ActiveKernel() == decoder_detokenizer::Kernel::kAvx2 ? Codec::kAvx2 : Codec::kScalar;
  return codec;
}

bool AppendUtf8(const void* data, std::size_t length, int kind, Buffer& out, Codec codec) {
  if (kind == 1) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (AsciiPrefix(bytes, length) == length) {
      std::memcpy(out.Room(length), data, length);
      out.EndAt(out.Bytes() + out.Length() + length);
      return true;
    }
    return AppendUtf8Narrow(bytes, length, out);
  }
  if (kind == 2) {
#if DETOKEN_CODEC_X86
    if (codec == Codec::kAvx2) return AppendUtf8Avx2(static_cast<const std::uint16_t*>(data), length, out);
#else
    (void)codec;
#endif
    return AppendUtf8Narrow(static_cast<const std::uint16_t*>(data), length, out);
  }
  return AppendUtf8Units(static_cast<const std::uint32_t*>(data), length, out);
}

bool AppendCodeUnits(const char* begin, const char* end, Buffer& units, CodeUnits& result, Codec codec) {
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* stop = reinterpret_cast<const unsigned char*>(end);
  const std::size_t size = static_cast<std::size_t>(stop - p);
  units.Align();
  result = CodeUnits();
  result.offset = units.Length();
  if (AsciiPrefix(p, size) == size) {  // the common case: one copy
    std::memcpy(units.Room(size), begin, size);
    units.EndAt(units.Bytes() + result.offset + size);
    result.count = size;
    result.max_char = 0x7F;
    return true;
  }
  // Sixteen-bit units first, as nearly all text needs; 32 only for code
  // points above U+FFFF; 8 when every one is below U+0100.
  bool wider = false;
  auto* w16 = reinterpret_cast<std::uint16_t*>(units.Room(2 * size));
  const unsigned char* q = p;
  std::uint16_t* e16 = w16;
  std::uint32_t tail_max = 0;
#if DETOKEN_CODEC_X86
  const bool fast = codec == Codec::kAvx2 ? DecodeNarrowAvx2(q, stop, e16, result.max_char)
                                          : DecodeNarrowFast(q, stop, e16, result.max_char);
#else
  (void)codec;
  const bool fast = DecodeNarrowFast(q, stop, e16, result.max_char);
#endif
  if (fast) {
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
      units.EndAt(reinterpret_cast<char*>(w8 + result.count));
      return true;
    }
    result.kind = 2;
    units.EndAt(reinterpret_cast<char*>(e16));
    return true;
  }
  if (!wider) {
    units.EndAt(units.Bytes() + result.offset);
    return false;
  }
  auto* w32 = reinterpret_cast<std::uint32_t*>(units.Room(4 * size));
  std::uint32_t* e32 = Decode(p, stop, w32, result.max_char, nullptr);
  if (e32 == nullptr) {
    units.EndAt(units.Bytes() + result.offset);
    return false;
  }
  result.count = static_cast<std::size_t>(e32 - w32);
  result.kind = 4;
  units.EndAt(reinterpret_cast<char*>(e32));
  return true;
}

}  // namespace detoken_python
