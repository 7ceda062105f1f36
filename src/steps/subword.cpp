#include "steps/subword.h"

#include <cstdint>
#include <cstring>

#include "scan/kernels.h"

namespace decoder_detokenizer {

namespace {

inline unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

constexpr char kUnknownText[] = " \xE2\x81\x87 ";  // what "<unk>" is written as

inline char* WriteReplacement(char* w) {
  w[0] = '\xEF';
  w[1] = '\xBF';
  w[2] = '\xBD';
  return w + 3;
}

}  // namespace

// The scalar kernel is the references below, as the passes' own loops are
// theirs.
char* UndoBpe(char* begin, char* end) {
  const ScanKernels* const scans = ActiveScans();
  return scans != nullptr ? scans->undo_bpe(begin, end) : UndoBpeScalar(begin, end);
}

char* DecodePieces(char* begin, char* end) {
  const ScanKernels* const scans = ActiveScans();
  return scans != nullptr ? scans->decode_pieces(begin, end) : DecodePiecesScalar(begin, end);
}

char* UndoJoiners(char* begin, char* end) {
  const ScanKernels* const scans = ActiveScans();
  return scans != nullptr ? scans->undo_joiners(begin, end) : UndoJoinersScalar(begin, end);
}

char* (*StepFunction(SubwordStep step))(char* begin, char* end) {
  switch (step) {
    case SubwordStep::kContinuationMarks:
      return UndoBpe;
    case SubwordStep::kPieces:
      return DecodePieces;
    case SubwordStep::kJoiners:
      return UndoJoiners;
  }
  return UndoBpe;
}

char* (*StepWithOrigins(SubwordStep step))(char* begin, char* end, std::uint32_t* origins) {
  switch (step) {
    case SubwordStep::kContinuationMarks:
      return UndoBpeWithOrigins;
    case SubwordStep::kPieces:
      return DecodePiecesWithOrigins;
    case SubwordStep::kJoiners:
      return UndoJoinersWithOrigins;
  }
  return UndoBpeWithOrigins;
}

namespace {

// Where a reference writes a byte's origin: nowhere (the references as the
// kernels are held to them), or into the origins of the line, which begins
// at base.
template <bool kKeep>
struct Origins {
  char* base;
  std::uint32_t* origins;
  std::uint32_t Of(const char* p) const {
    if constexpr (kKeep) return origins[p - base];
    return 0;
  }
  void Set(const char* w, std::uint32_t origin) const {
    if constexpr (kKeep) origins[w - base] = origin;
  }
};

constexpr std::uint32_t kNoOrigin = UINT32_MAX;  // the record's kNoToken

}  // namespace

// --- continuation marks

namespace {

template <bool kKeep>
char* UndoBpeBytes(char* begin, char* end, Origins<kKeep> origins) {
  char* w = begin;
  for (const char* p = begin; p != end;) {
    if (p[0] == '@' && end - p >= 2 && p[1] == '@' && (end - p == 2 || p[2] == ' ' || p[2] == '\n')) {
      p += end - p > 2 && p[2] == ' ' ? 3 : 2;  // the space goes with the mark, a line feed stays
    } else {
      origins.Set(w, origins.Of(p));
      *w++ = *p++;
    }
  }
  return w;
}

}  // namespace

char* UndoBpeScalar(char* begin, char* end) { return UndoBpeBytes<false>(begin, end, {begin, nullptr}); }

char* UndoBpeWithOrigins(char* begin, char* end, std::uint32_t* origins) {
  return UndoBpeBytes<true>(begin, end, {begin, origins});
}

// --- SentencePiece pieces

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
// (or the run ends), and then the first is decided on. Each byte keeps the
// origin of its piece.
template <bool kKeep>
struct HeldBytes {
  unsigned char bytes[4] = {};
  std::uint32_t from[4] = {};
  int size = 0;

  char* Decide(char* w, Origins<kKeep> origins) {
    const int length = WholeCharacter(bytes, size);
    const int n = length > 0 ? length : 1;
    // A character's bytes are its first piece's, as a step gives a byte it
    // writes for a sequence the sequence's first origin.
    for (int i = 0; i < (length > 0 ? length : 3); ++i) origins.Set(w + i, from[0]);
    if (length > 0) {
      for (int i = 0; i < length; ++i) *w++ = static_cast<char>(bytes[i]);
    } else {
      w = WriteReplacement(w);
    }
    for (int i = n; i < size; ++i) {
      bytes[i - n] = bytes[i];
      from[i - n] = from[i];
    }
    size -= n;
    return w;
  }
  char* Add(unsigned char byte, std::uint32_t origin, char* w, Origins<kKeep> origins) {
    bytes[size] = byte;
    from[size++] = origin;
    return size == 4 ? Decide(w, origins) : w;
  }
  char* Finish(char* w, Origins<kKeep> origins) {
    while (size > 0) w = Decide(w, origins);
    return w;
  }
};

bool PieceEquals(const char* piece, const char* piece_end, const char* text) {
  const std::size_t n = std::strlen(text);
  return static_cast<std::size_t>(piece_end - piece) == n && std::memcmp(piece, text, n) == 0;
}

template <bool kKeep>
char* DecodePiecesBytes(char* begin, char* end, Origins<kKeep> origins) {
  char* w = begin;
  bool written = false;  // the output is not empty
  HeldBytes<kKeep> held;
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
      w = held.Add(static_cast<unsigned char>(HexDigit(piece[3]) * 16 + HexDigit(piece[4])), origins.Of(piece), w,
                   origins);
      written = true;
      continue;
    }
    w = held.Finish(w, origins);
    if (PieceEquals(piece, p, "<s>") || PieceEquals(piece, p, "</s>")) continue;
    if (PieceEquals(piece, p, "<unk>")) {
      const std::uint32_t origin = origins.Of(piece);
      for (const char* u = kUnknownText; *u != '\0'; ++u) {
        origins.Set(w, *u == ' ' ? kNoOrigin : origin);
        *w++ = *u;
      }
      written = true;
      continue;
    }
    for (const char* q = piece; q != p;) {
      if (p - q >= 3 && Byte(q) == 0xE2 && Byte(q + 1) == 0x96 && Byte(q + 2) == 0x81) {
        if (written) {
          origins.Set(w, kNoOrigin);
          *w++ = ' ';
        }
        q += 3;
      } else {
        origins.Set(w, origins.Of(q));
        *w++ = *q++;
        written = true;
      }
    }
  }
  return held.Finish(w, origins);
}

}  // namespace

char* DecodePiecesScalar(char* begin, char* end) { return DecodePiecesBytes<false>(begin, end, {begin, nullptr}); }

char* DecodePiecesWithOrigins(char* begin, char* end, std::uint32_t* origins) {
  return DecodePiecesBytes<true>(begin, end, {begin, origins});
}

// --- joiner annotation

namespace {

template <bool kKeep>
char* UndoJoinersBytes(char* begin, char* end, Origins<kKeep> origins) {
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
    if (!glue && !left) {
      origins.Set(w, kNoOrigin);
      *w++ = ' ';
    }
    while (core != core_end) {
      origins.Set(w, origins.Of(core));
      *w++ = *core++;
    }
    glue = right;
  }
  return w;
}

}  // namespace

char* UndoJoinersScalar(char* begin, char* end) { return UndoJoinersBytes<false>(begin, end, {begin, nullptr}); }

char* UndoJoinersWithOrigins(char* begin, char* end, std::uint32_t* origins) {
  return UndoJoinersBytes<true>(begin, end, {begin, origins});
}

}  // namespace decoder_detokenizer
