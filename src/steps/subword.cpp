#include "steps/subword.h"

#include <cstdint>
#include <cstring>

#include "scan/kernels.h"
#include "scan/text_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace decoder_detokenizer {

namespace {

// The helpers run for each piece or mark: always inlined, so that the
// vector constants stay in registers.
#define DETOKEN_STEP_INLINE inline __attribute__((always_inline))

inline unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

// "@@" at p that a continuation mark ends with: the line ends after it or
// a space follows.
inline bool BpeMarkAt(const char* p, const char* end) {
  return end - p >= 2 && p[0] == '@' && p[1] == '@' && (end - p == 2 || p[2] == ' ');
}

// ▁ (U+2581, E2 96 81) at p.
inline bool SpaceMarkAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xE2 && Byte(p + 1) == 0x96 && Byte(p + 2) == 0x81;
}

// ￭ (U+FFED, EF BF AD) at p.
inline bool JoinerAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xEF && Byte(p + 1) == 0xBF && Byte(p + 2) == 0xAD;
}

// ｟ (U+FF5F, EF BD 9F) and ｠ (U+FF60, EF BD A0), a placeholder's ends.
inline bool OpensPlaceholderAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xEF && Byte(p + 1) == 0xBD && Byte(p + 2) == 0x9F;
}

inline bool ClosesPlaceholderAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xEF && Byte(p + 1) == 0xBD && Byte(p + 2) == 0xA0;
}

// The piece of [p, end) ends at p + n: the line ends there or a space
// follows.
inline bool PieceEndsAt(const char* p, const char* end, std::ptrdiff_t n) {
  return end - p == n || (end - p > n && p[n] == ' ');
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the piece "<0xNN>" at p, or -1 when the piece at p is not one.
inline int BytePieceAt(const char* p, const char* end) {
  if (!PieceEndsAt(p, end, 6) || p[0] != '<' || p[1] != '0' || p[2] != 'x' || p[5] != '>') return -1;
  const int high = HexDigit(p[3]);
  const int low = HexDigit(p[4]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The piece at p is the whole text of [piece, piece + n).
inline bool PieceIs(const char* p, const char* end, const char* piece, std::ptrdiff_t n) {
  return PieceEndsAt(p, end, n) && std::memcmp(p, piece, static_cast<std::size_t>(n)) == 0;
}

constexpr char kUnknownPiece[] = "<unk>";
constexpr char kUnknownText[] = " \xE2\x81\x87 ";  // " ⁇ ", as long as "<unk>"
static_assert(sizeof kUnknownPiece == sizeof kUnknownText, "<unk> is written in its own room");

inline char* WriteReplacement(char* w) {
  w[0] = '\xEF';
  w[1] = '\xBF';
  w[2] = '\xBD';
  return w + 3;
}

// --- byte pieces, by the ranges of each byte of a well-formed character

// The length of the character that lead starts, or 0 when no character
// starts with it (a continuation byte, C0, C1, F5 to FF).
inline int CharacterLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 0;
}

// Whether b may follow lead as its character's second byte: the ranges
// that keep out overlong forms, surrogates and code points past U+10FFFF.
inline bool SecondByteFits(unsigned char lead, unsigned char b) {
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  return b >= low && b <= high;
}

// The bytes of a run of byte pieces that are not written yet: the start of
// a character that may still be completed. A byte that turns out to start
// no whole character is written as U+FFFD, and the bytes after it are
// looked at again. Each byte piece takes six bytes of the line and gives at
// most three, so the output stays behind the input.
class ByteRun {
 public:
  bool empty() const { return size_ == 0; }

  char* Add(unsigned char byte, char* w) {
    bytes_[size_++] = byte;
    return Settle(w, false);
  }

  // The run has ended: what is left can be no whole character.
  char* Finish(char* w) { return Settle(w, true); }

 private:
  char* Settle(char* w, bool ended) {
    while (size_ > 0) {
      const int length = CharacterLength(bytes_[0]);
      bool fits = length > 0;
      for (int i = 1; fits && i < size_ && i < length; ++i) {
        fits = i == 1 ? SecondByteFits(bytes_[0], bytes_[1]) : (bytes_[i] & 0xC0) == 0x80;
      }
      if (fits && size_ >= length) {
        for (int i = 0; i < length; ++i) *w++ = static_cast<char>(bytes_[i]);
        Drop(length);
      } else if (fits && !ended) {
        break;
      } else {
        w = WriteReplacement(w);
        Drop(1);
      }
    }
    return w;
  }

  void Drop(int n) {
    for (int i = n; i < size_; ++i) bytes_[i - n] = bytes_[i];
    size_ -= n;
  }

  unsigned char bytes_[4] = {};
  int size_ = 0;
};

// The first byte of [p, end) that is a or b, or end; begin is the start of
// the line (its bytes before p may have been rewritten). With wide (any
// kernel but the scalar one), sixteen bytes are looked at a time, the
// line's last sixteen once more for its tail; else eight.
DETOKEN_STEP_INLINE const char* FindStop(bool wide, const char* begin, const char* p, const char* end, char a,
                                         char b) {
#if defined(__SSE2__)
  if (wide) {
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const auto stops = [&](const char* at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb));
      return static_cast<unsigned>(_mm_movemask_epi8(either));
    };
    while (end - p >= 16) {
      const unsigned found = stops(p);
      if (found != 0) return p + __builtin_ctz(found);
      p += 16;
    }
    if (p == end) return end;
    if (end - begin >= 16) {
      const unsigned found = stops(end - 16) >> (16 - (end - p));
      return found != 0 ? p + __builtin_ctz(found) : end;
    }
  }
#endif
  while (end - p >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t found = FlagBytes(bytes, a) | FlagBytes(bytes, b);
    if (found != 0) return p + (__builtin_ctzll(found) >> 3);
    p += 8;
  }
  while (p != end && *p != a && *p != b) ++p;
  return p;
}

// Copies the n bytes at p down to w (w <= p, in the same line), exactly:
// each load is made before any store that could reach its bytes.
DETOKEN_STEP_INLINE void CopyDown(char* w, const char* p, std::size_t n) {
  if (n >= 16) {
    char tail[16];
    std::memcpy(tail, p + n - 16, 16);
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      char chunk[16];
      std::memcpy(chunk, p + i, 16);
      std::memcpy(w + i, chunk, 16);
    }
    std::memcpy(w + n - 16, tail, 16);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(w, &head, 8);
    std::memcpy(w + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    std::memcpy(w, &head, 4);
    std::memcpy(w + n - 4, &tail, 4);
  } else if (n > 0) {
    const char a = p[0], b = p[n / 2], c = p[n - 1];
    w[0] = a;
    w[n / 2] = b;
    w[n - 1] = c;
  }
}

// Moves [from, to) down to w, w <= from, and returns its new end; end is
// the line's. Once w is 16 bytes behind, 16 bytes are copied at a time,
// the last store reaching past the new end but never up to from: no byte
// still to be read is written over.
DETOKEN_STEP_INLINE char* MoveDown(char* w, const char* from, const char* to, const char* end) {
  const auto n = static_cast<std::size_t>(to - from);
  if (from - w >= 16 && end - to >= 16) {
    for (std::size_t i = 0; i < n; i += 16) {
      char chunk[16];
      std::memcpy(chunk, from + i, 16);
      std::memcpy(w + i, chunk, 16);
    }
  } else if (w != from) {
    CopyDown(w, from, n);
  }
  return w + n;
}

#if defined(__x86_64__)
// The windows of the forms in the AVX2 kernel: sixteen bytes at a time,
// the bytes that go found by compares and the rest packed to the front by
// a shuffle. The window is loaded before anything is written, and what is
// written ends before the window does (w <= p), so a line is rewritten in
// place without a store reaching a byte still to be read.
#define DETOKEN_STEP_AVX2 __attribute__((target("avx2,popcnt")))

// For each choice of bytes kept among eight (bit i: byte i), their indexes
// in order: the shuffle that packs them to the front.
struct PackOrder {
  std::uint64_t of[256] = {};
  constexpr PackOrder() {
    for (unsigned keep = 0; keep < 256; ++keep) {
      unsigned k = 0;
      for (unsigned i = 0; i < 8; ++i) {
        if ((keep >> i & 1u) != 0) of[keep] |= std::uint64_t{i} << (8 * k++);
      }
    }
  }
};
constexpr PackOrder kPackOrder;

// Writes the bytes of window that keep marks (bit i: byte i) to w, in
// order, and returns their end; stores reach w + 16 at most.
DETOKEN_STEP_AVX2 DETOKEN_STEP_INLINE char* Pack(char* w, __m128i window, unsigned keep) {
  const unsigned low = keep & 0xFFu;
  const unsigned high = keep >> 8;
  const __m128i order = _mm_set_epi64x(static_cast<long long>(kPackOrder.of[high] + 0x0808080808080808ULL),
                                       static_cast<long long>(kPackOrder.of[low]));
  const __m128i packed = _mm_shuffle_epi8(window, order);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), packed);
  w += __builtin_popcount(low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_unpackhi_epi64(packed, packed));
  return w + __builtin_popcount(high);
}

DETOKEN_STEP_AVX2 DETOKEN_STEP_INLINE __m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// UndoBpe from p while 18 bytes are left: every "@@ " goes (no "@@ "
// starts inside another, so each is a mark). Returns where it stopped,
// past the end of a mark that the last window started.
DETOKEN_STEP_AVX2 const char* BpeWindows(const char* p, const char* end, char*& w) {
  const __m128i at = _mm_set1_epi8('@');
  const __m128i space = _mm_set1_epi8(' ');
  unsigned carry = 0;  // bytes of the next window that end a mark
  while (end - p >= 18) {
    const __m128i bytes = Load(p);
    const __m128i starts = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(bytes, at), _mm_cmpeq_epi8(Load(p + 1), at)),
                                         _mm_cmpeq_epi8(Load(p + 2), space));
    const auto mark = static_cast<unsigned>(_mm_movemask_epi8(starts));
    const unsigned drop = mark | mark << 1 | mark << 2 | carry;
    carry = drop >> 16;
    w = Pack(w, bytes, ~drop & 0xFFFFu);
    p += 16;
  }
  return p + __builtin_popcount(carry);
}

// DecodePieces from p, once the output has begun and while no byte piece
// is pending and 18 bytes are left: spaces go, each ▁ is one space. Stops
// at a window holding a '<', which may start a piece of its own kind, and
// sets *special. *piece_start: whether the returned p starts a piece, when
// a window was taken.
DETOKEN_STEP_AVX2 const char* PieceWindows(const char* p, const char* end, char*& w, bool* piece_start,
                                           bool* special) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i open = _mm_set1_epi8('<');
  const __m128i first = _mm_set1_epi8('\xE2');
  const __m128i second = _mm_set1_epi8('\x96');
  const __m128i third = _mm_set1_epi8('\x81');
  unsigned carry = 0;  // bytes of the next window that end a ▁
  unsigned spaces = 0;
  const char* const from = p;
  *special = false;
  while (end - p >= 18) {
    const __m128i bytes = Load(p);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, open)) != 0) {
      *special = true;
      break;
    }
    const __m128i marks =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(Load(p + 1), second)),
                      _mm_cmpeq_epi8(Load(p + 2), third));
    const auto mark = static_cast<unsigned>(_mm_movemask_epi8(marks));
    spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
    const unsigned drop = spaces | mark << 1 | mark << 2 | carry;
    carry = drop >> 16;
    w = Pack(w, _mm_or_si128(_mm_andnot_si128(marks, bytes), _mm_and_si128(marks, space)), ~drop & 0xFFFFu);
    p += 16;
  }
  // (A ▁ that the next window ends is not a space at bit 15.)
  if (p != from) *piece_start = (spaces >> 15) != 0;
  return p + __builtin_popcount(carry);
}
#endif

}  // namespace

// --- continuation marks

char* UndoBpe(char* begin, char* end) { return UndoBpe(ActiveKernel(), begin, end); }

char* UndoBpe(Kernel kernel, char* begin, char* end) {
  const bool wide = kernel != Kernel::kScalar;
  char* w = begin;
  const char* p = begin;
#if defined(__x86_64__)
  if (kernel == Kernel::kAvx2) p = BpeWindows(p, end, w);
#endif
  const char* from = p;  // the bytes from here on are kept until a mark
  for (p = FindStop(wide, begin, p, end, '@', '@'); p != end; p = FindStop(wide, begin, p, end, '@', '@')) {
    if (!BpeMarkAt(p, end)) {
      // Not "@@" before a space or the end; the next byte may start one.
      ++p;
      continue;
    }
    w = MoveDown(w, from, p, end);
    from = p + (end - p == 2 ? 2 : 3);
    p = from;
  }
  return MoveDown(w, from, end, end);
}

char* UndoBpeScalar(char* begin, char* end) {
  char* w = begin;
  for (const char* p = begin; p != end;) {
    if (p[0] == '@' && end - p >= 2 && p[1] == '@' && (end - p == 2 || p[2] == ' ')) {
      p += end - p == 2 ? 2 : 3;
    } else {
      *w++ = *p++;
    }
  }
  return w;
}

// --- SentencePiece pieces

char* DecodePieces(char* begin, char* end) { return DecodePieces(ActiveKernel(), begin, end); }

char* DecodePieces(Kernel kernel, char* begin, char* end) {
  const bool wide = kernel != Kernel::kScalar;
  const char* p = begin;
  char* w = begin;
  // Before any output every ▁ goes, and so do <s> and </s>.
  for (;;) {
    if (p != end && *p == ' ') {
      ++p;
    } else if (SpaceMarkAt(p, end)) {
      p += 3;
    } else if ((p == begin || p[-1] == ' ') && (PieceIs(p, end, "<s>", 3) || PieceIs(p, end, "</s>", 4))) {
      p += p[1] == '/' ? 4 : 3;
    } else {
      break;
    }
  }
  ByteRun run;
  bool piece_start = p == begin || p[-1] == ' ';
#if defined(__x86_64__)
  const bool windows = kernel == Kernel::kAvx2;
  const char* windows_from = begin;  // no window before here: one held a '<'
#endif
  while (p != end) {
#if defined(__x86_64__)
    // The windows write each ▁ as a space: the output is not empty there,
    // as the first byte the loop above stopped at is text, or a piece
    // that starts with '<', which no window takes.
    if (windows && p >= windows_from && run.empty() && end - p >= 18) {
      bool special;
      p = PieceWindows(p, end, w, &piece_start, &special);
      windows_from = special ? p + 16 : end;
    }
#endif
    if (piece_start) {
      if (*p == '<') {
        const int byte = BytePieceAt(p, end);
        std::ptrdiff_t taken = 0;
        if (byte >= 0) {
          w = run.Add(static_cast<unsigned char>(byte), w);
          taken = 6;
        } else if (PieceIs(p, end, "<s>", 3) || PieceIs(p, end, "</s>", 4)) {
          w = run.Finish(w);
          taken = p[1] == '/' ? 4 : 3;
        } else if (PieceIs(p, end, kUnknownPiece, 5)) {
          w = run.Finish(w);
          std::memcpy(w, kUnknownText, 5);
          w += 5;
          taken = 5;
        }
        if (taken != 0) {
          p += taken;
          while (p != end && *p == ' ') ++p;
          continue;
        }
      }
      if (!run.empty()) w = run.Finish(w);
    }
    {
      const char* stop = FindStop(wide, begin, p, end, ' ', '\xE2');
      w = MoveDown(w, p, stop, end);
      p = stop;
    }
    if (p == end) break;
    if (*p == ' ') {
      while (++p != end && *p == ' ') {
      }
      piece_start = true;
      // Most pieces start with ▁: taken here, without a look for a stop.
      // (A text piece has ended any run of bytes.)
      if (!SpaceMarkAt(p, end)) continue;
      *w++ = ' ';
      p += 3;
    } else if (SpaceMarkAt(p, end)) {
      *w++ = ' ';
      p += 3;
    } else {
      *w++ = *p++;
    }
    piece_start = false;
  }
  return run.Finish(w);
}

namespace {

// The length of the well-formed UTF-8 character that starts [b, b + n), or
// 0 when none does: the character's value is decoded and held to its
// length's range, the surrogates and U+10FFFF.
int WholeCharacter(const unsigned char* b, int n) {
  int length;
  std::uint32_t c;
  if (b[0] < 0x80) return 1;
  if ((b[0] & 0xE0) == 0xC0) {
    length = 2;
    c = b[0] & 0x1Fu;
  } else if ((b[0] & 0xF0) == 0xE0) {
    length = 3;
    c = b[0] & 0x0Fu;
  } else if ((b[0] & 0xF8) == 0xF0) {
    length = 4;
    c = b[0] & 0x07u;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (int i = 1; i < length; ++i) {
    if ((b[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (b[i] & 0x3Fu);
  }
  static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return length;
}

// The reference's run of byte pieces: bytes are held until four are known
// (or the run ends), and then the first is decided on.
struct HeldBytes {
  unsigned char bytes[4] = {};
  int size = 0;

  char* Decide(char* w) {
    const int length = WholeCharacter(bytes, size);
    const int n = length > 0 ? length : 1;
    if (length > 0) {
      for (int i = 0; i < length; ++i) *w++ = static_cast<char>(bytes[i]);
    } else {
      w = WriteReplacement(w);
    }
    for (int i = n; i < size; ++i) bytes[i - n] = bytes[i];
    size -= n;
    return w;
  }
  char* Add(unsigned char byte, char* w) {
    bytes[size++] = byte;
    return size == 4 ? Decide(w) : w;
  }
  char* Finish(char* w) {
    while (size > 0) w = Decide(w);
    return w;
  }
};

bool PieceEquals(const char* piece, const char* piece_end, const char* text) {
  const std::size_t n = std::strlen(text);
  return static_cast<std::size_t>(piece_end - piece) == n && std::memcmp(piece, text, n) == 0;
}

}  // namespace

char* DecodePiecesScalar(char* begin, char* end) {
  char* w = begin;
  bool written = false;  // the output is not empty
  HeldBytes held;
  for (const char* p = begin; p != end;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    const char* piece = p;
    while (p != end && *p != ' ') ++p;
    const std::ptrdiff_t n = p - piece;
    if (n == 6 && piece[0] == '<' && piece[1] == '0' && piece[2] == 'x' && HexDigit(piece[3]) >= 0 &&
        HexDigit(piece[4]) >= 0 && piece[5] == '>') {
      w = held.Add(static_cast<unsigned char>(HexDigit(piece[3]) * 16 + HexDigit(piece[4])), w);
      written = true;
      continue;
    }
    w = held.Finish(w);
    if (PieceEquals(piece, p, "<s>") || PieceEquals(piece, p, "</s>")) continue;
    if (PieceEquals(piece, p, "<unk>")) {
      for (const char* u = kUnknownText; *u != '\0'; ++u) *w++ = *u;
      written = true;
      continue;
    }
    for (const char* q = piece; q != p;) {
      if (p - q >= 3 && Byte(q) == 0xE2 && Byte(q + 1) == 0x96 && Byte(q + 2) == 0x81) {
        if (written) *w++ = ' ';
        q += 3;
      } else {
        *w++ = *q++;
        written = true;
      }
    }
  }
  return held.Finish(w);
}

// --- joiner annotation

char* UndoJoiners(char* begin, char* end) { return UndoJoiners(ActiveKernel(), begin, end); }

char* UndoJoiners(Kernel kernel, char* begin, char* end) {
  const bool wide = kernel != Kernel::kScalar;
  const char* p = begin;
  char* w = begin;
  bool glue = true;        // the next token follows without a space
  bool may_close = true;   // false once a ｟ has found no ｠ after it
  for (;;) {
    while (p != end && *p == ' ') ++p;
    if (p == end) break;
    const bool left = JoinerAt(p, end);
    if (left) p += 3;
    // At least one space was read since the token before.
    if (!glue && !left) *w++ = ' ';
    char* const core = w;
    for (;;) {
      const char* stop = FindStop(wide, begin, p, end, ' ', '\xEF');
      w = MoveDown(w, p, stop, end);
      p = stop;
      if (p == end || *p == ' ') break;
      if (may_close && OpensPlaceholderAt(p, end)) {
        const char* close = p + 3;
        while (true) {
          close = static_cast<const char*>(std::memchr(close, '\xEF', static_cast<std::size_t>(end - close)));
          if (close == nullptr || ClosesPlaceholderAt(close, end)) break;
          ++close;
        }
        if (close != nullptr) {
          w = MoveDown(w, p, close + 3, end);
          p = close + 3;
          continue;
        }
        may_close = false;
      }
      *w++ = *p++;
    }
    bool right = w - core >= 3 && JoinerAt(w - 3, w);
    if (right) w -= 3;
    if (left && w == core) right = true;  // a lone ￭ joins both sides
    glue = right;
  }
  return w;
}

char* UndoJoinersScalar(char* begin, char* end) {
  char* w = begin;
  bool glue = true;
  bool may_close = true;
  for (const char* p = begin; p != end;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // The token: up to a space outside a placeholder.
    const char* token = p;
    while (p != end && *p != ' ') {
      if (may_close && OpensPlaceholderAt(p, end)) {
        const char* q = p + 3;
        while (q != end && !ClosesPlaceholderAt(q, end)) ++q;
        if (q != end) {
          p = q + 3;
          continue;
        }
        may_close = false;
      }
      ++p;
    }
    const char* core = token;
    const char* core_end = p;
    const bool left = JoinerAt(core, core_end);
    if (left) core += 3;
    bool right = core_end - core >= 3 && JoinerAt(core_end - 3, core_end);
    if (right) core_end -= 3;
    if (left && core == core_end) right = true;
    if (!glue && !left) *w++ = ' ';
    while (core != core_end) *w++ = *core++;
    glue = right;
  }
  return w;
}

// --- the forms the doors offer

namespace {

const SubwordForm kForms[kSubwordFormCount] = {
    {"bpe", "BPE pieces (Inter@@ esse): a piece ending in @@ goes on into the next; then the language's rules",
     true, UndoBpe, UndoBpeScalar},
    {"spm", "SentencePiece pieces (U+2581 a space, <0xNN> bytes), as spm_decode writes them; no language rules",
     false, DecodePieces, DecodePiecesScalar},
    {"spm-tok", "SentencePiece pieces of tokenized text: decoded as spm, then the language's rules", true,
     DecodePieces, DecodePiecesScalar},
    {"joiner", "joiner annotation (U+FFED on a token's side that had no space); no language rules", false,
     UndoJoiners, UndoJoinersScalar},
};

}  // namespace

const SubwordForm* SubwordForms() { return kForms; }

SubwordChoice ChooseSubwordForm(std::string_view name) {
  SubwordChoice choice;
  std::string names;
  for (std::size_t i = 0; i < kSubwordFormCount; ++i) {
    if (kForms[i].name == name) {
      choice.form = &kForms[i];
      return choice;
    }
    if (i > 0) names += i + 1 == kSubwordFormCount ? " or " : ", ";
    names += kForms[i].name;
  }
  choice.error = "unknown subword form '" + std::string(name) + "' (" + names + ")";
  return choice;
}

}  // namespace decoder_detokenizer
