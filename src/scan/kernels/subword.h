// The subword forms' kernels (steps/subword.h says what each form does),
// written once over two choices that each kernel's file makes: how the
// next byte of two is found (eight bytes at a time in the portable twin,
// sixteen in SSE2) and, for the AVX2 kernel, windows that rewrite many
// marks or pieces at a time. Each rewrites its text in place and never
// writes a byte it has not read yet. Private to src/scan/kernels/.
#ifndef DETOKEN_SCAN_KERNELS_SUBWORD_H_
#define DETOKEN_SCAN_KERNELS_SUBWORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/kernels/common.h"
#include "scan/text_scan.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace decoder_detokenizer {
namespace kernels {

inline unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

// ▁ (U+2581, E2 96 81) at p.
DETOKEN_INLINE bool SpaceMarkAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xE2 && Byte(p + 1) == 0x96 && Byte(p + 2) == 0x81;
}

// ￭ (U+FFED, EF BF AD) at p.
DETOKEN_INLINE bool JoinerAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xEF && Byte(p + 1) == 0xBF && Byte(p + 2) == 0xAD;
}

// ｟ (U+FF5F, EF BD 9F) and ｠ (U+FF60, EF BD A0), a placeholder's ends.
DETOKEN_INLINE bool OpensPlaceholderAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xEF && Byte(p + 1) == 0xBD && Byte(p + 2) == 0x9F;
}

DETOKEN_INLINE bool ClosesPlaceholderAt(const char* p, const char* end) {
  return end - p >= 3 && Byte(p) == 0xEF && Byte(p + 1) == 0xBD && Byte(p + 2) == 0xA0;
}

// The bytes a continuation mark "@@" at p takes: 3 with the space after
// it, 2 where a line ends after it (a line feed or end), 0 when it is no
// mark.
DETOKEN_INLINE std::ptrdiff_t BpeMarkAt(const char* p, const char* end) {
  if (end - p < 2 || p[0] != '@' || p[1] != '@') return 0;
  if (end - p == 2 || p[2] == '\n') return 2;
  return p[2] == ' ' ? 3 : 0;
}

// The piece of [p, end) ends at p + n: the line ends there or a space
// follows.
DETOKEN_INLINE bool PieceEndsAt(const char* p, const char* end, std::ptrdiff_t n) {
  return end - p == n || (end - p > n && p[n] == ' ');
}

DETOKEN_INLINE int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the piece "<0xNN>" at p, or -1 when the piece at p is not one.
DETOKEN_INLINE int BytePieceAt(const char* p, const char* end) {
  if (!PieceEndsAt(p, end, 6) || p[0] != '<' || p[1] != '0' || p[2] != 'x' || p[5] != '>') return -1;
  const int high = UpperHexDigit(p[3]);
  const int low = UpperHexDigit(p[4]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The piece at p is the whole text of [piece, piece + n).
DETOKEN_INLINE bool PieceIs(const char* p, const char* end, const char* piece, std::ptrdiff_t n) {
  return PieceEndsAt(p, end, n) && std::memcmp(p, piece, static_cast<std::size_t>(n)) == 0;
}

inline constexpr char kUnknownPiece[] = "<unk>";
inline constexpr char kUnknownText[] = " \xE2\x81\x87 ";  // " ⁇ ", as long as "<unk>"
static_assert(sizeof kUnknownPiece == sizeof kUnknownText, "<unk> is written in its own room");

DETOKEN_INLINE char* WriteReplacement(char* w) {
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

// --- moving kept bytes down

// Copies the n bytes at p down to w (w <= p, in the same text), exactly:
// each load is made before any store that could reach its bytes.
DETOKEN_INLINE void CopyDown(char* w, const char* p, std::size_t n) {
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
// the text's. Once w is 16 bytes behind, 16 bytes are copied at a time,
// the last store reaching past the new end but never up to from: no byte
// still to be read is written over.
DETOKEN_INLINE char* MoveDown(char* w, const char* from, const char* to, const char* end) {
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

// --- the finds: the first byte of [p, end) that is a or b, or end; begin
// is the start of the text (its bytes before p may have been rewritten).

// Eight bytes at a time.
struct FindBySwar {
  static DETOKEN_INLINE const char* Find(const char*, const char* p, const char* end, char a, char b) {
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
};

#if defined(__x86_64__)
// Sixteen bytes at a time, the text's last sixteen once more for its tail
// (the bytes before p masked off); a text shorter than that eight bytes
// at a time.
struct FindBySse2 {
  static DETOKEN_INLINE const char* Find(const char* begin, const char* p, const char* end, char a, char b) {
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
    return FindBySwar::Find(begin, p, end, a, b);
  }
};
#endif

// No windows: the kernels that take the forms a mark or piece at a time.
struct NoWindows {
  static DETOKEN_INLINE const char* Bpe(const char* p, const char*, char*&) { return p; }
  static constexpr bool kPieces = false;
  static DETOKEN_INLINE const char* Pieces(const char* p, const char*, char*&, bool*, bool*) { return p; }
};

// --- continuation marks

// UndoBpe: [begin, end) is one line, or lines each ended by a line feed.
template <typename Finder, typename Windows>
DETOKEN_INLINE char* UndoBpeWith(char* begin, char* end) {
  char* w = begin;
  const char* p = Windows::Bpe(begin, end, w);
  const char* from = p;  // the bytes from here on are kept until a mark
  for (p = Finder::Find(begin, p, end, '@', '@'); p != end; p = Finder::Find(begin, p, end, '@', '@')) {
    const std::ptrdiff_t taken = BpeMarkAt(p, end);
    if (taken == 0) {
      // Not "@@" before a space or a line's end; the next byte may start one.
      ++p;
      continue;
    }
    w = MoveDown(w, from, p, end);
    from = p + taken;
    p = from;
  }
  return MoveDown(w, from, end, end);
}

// --- SentencePiece pieces

template <typename Finder, typename Windows>
DETOKEN_INLINE char* DecodePiecesWith(char* begin, char* end) {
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
  const char* windows_from = begin;  // no window before here: one held a '<'
  while (p != end) {
    // The windows write each ▁ as a space: the output is not empty there,
    // as the first byte the loop above stopped at is text, or a piece
    // that starts with '<', which no window takes.
    if (Windows::kPieces && p >= windows_from && run.empty() && end - p >= 18) {
      bool special;
      p = Windows::Pieces(p, end, w, &piece_start, &special);
      windows_from = special ? p + 16 : end;
    }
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
      const char* stop = Finder::Find(begin, p, end, ' ', '\xE2');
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

// --- joiner annotation

template <typename Finder>
DETOKEN_INLINE char* UndoJoinersWith(char* begin, char* end) {
  const char* p = begin;
  char* w = begin;
  bool glue = true;       // the next token follows without a space
  bool may_close = true;  // false once a ｟ has found no ｠ after it
  for (;;) {
    while (p != end && *p == ' ') ++p;
    if (p == end) break;
    const bool left = JoinerAt(p, end);
    if (left) p += 3;
    // At least one space was read since the token before.
    if (!glue && !left) *w++ = ' ';
    char* const core = w;
    for (;;) {
      const char* stop = Finder::Find(begin, p, end, ' ', '\xEF');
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

}  // namespace kernels
}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_KERNELS_SUBWORD_H_
