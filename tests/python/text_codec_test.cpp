// The Python module's str conversions: the AVX2 forms against the loops,
// on text that mixes every width of character, invalid sequences placed at
// every offset of a window, and lengths around the window sizes.
#include "python/src/text_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using detoken_python::AppendCodeUnits;
using detoken_python::AppendUtf8;
using detoken_python::Buffer;
using detoken_python::Codec;
using detoken_python::CodeUnits;

// What one conversion gives: success, and the bytes or units written.
struct Encoded {
  bool ok;
  std::string bytes;
  bool operator==(const Encoded& other) const { return ok == other.ok && (!ok || bytes == other.bytes); }
};

Encoded Encode(const std::vector<std::uint16_t>& units, Codec codec) {
  Buffer out;
  out.Room(3);  // a head already in the buffer
  out.EndAt(out.Bytes() + 3);
  const bool ok = AppendUtf8(units.data(), units.size(), 2, out, codec);
  return {ok, std::string(out.Bytes() + 3, out.Length() - 3)};
}

struct Decoded {
  bool ok;
  CodeUnits units;
  std::string bytes;
  bool operator==(const Decoded& other) const {
    return ok == other.ok && (!ok || (units.count == other.units.count && units.kind == other.units.kind &&
                                      units.max_char == other.units.max_char && bytes == other.bytes));
  }
};

Decoded Decode(const std::string& text, Codec codec) {
  Buffer units;
  CodeUnits result;
  const bool ok = AppendCodeUnits(text.data(), text.data() + text.size(), units, result, codec);
  return {ok, result, ok ? std::string(units.Bytes() + result.offset, result.count * result.kind) : ""};
}

std::string Utf8(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// A character of Chinese text with Latin in it: mostly Han and spaces,
// some ASCII, Latin-1, other two-byte letters, wide punctuation, now and
// then one above U+FFFF.
std::uint32_t MixedCharacter(std::mt19937& random) {
  const int pick = static_cast<int>(random() % 100);
  if (pick < 45) return 0x4E00 + random() % 0x5000;
  if (pick < 65) return ' ';
  if (pick < 80) return 'a' + random() % 26;
  if (pick < 85) return 0x80 + random() % 0x80;
  if (pick < 90) return 0x100 + random() % 0x700;
  if (pick < 97) return 0x3000 + random() % 0x40;
  if (pick < 99) return 0xE000 + random() % 0x2000;
  return 0x10000 + random() % 0x1000;
}

// The UTF-8 sequences that Python's strict decoder refuses, each of which
// must fail the conversion wherever it stands.
const std::vector<std::string>& InvalidSequences() {
  static const std::vector<std::string> sequences = {
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF",  // stray, overlong
      "\xED\xA0\x80", "\xED\xBF\xBF",                                              // surrogates
      "\xE4\xB8", "\xE4\x41\x80", "\xE4\xB8\xC0", "\xC3", "\xC3\x41",              // cut short
      "\xF4\x90\x80\x80", "\xF0\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"};
  return sequences;
}

TEST(TextCodec, Avx2EncodesAsTheLoop) {
  if (!detoken_python::CodecRuns(Codec::kAvx2)) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint16_t> units(static_cast<std::size_t>(round % 70));
    for (auto& unit : units) {
      std::uint32_t c = MixedCharacter(random);
      if (c > 0xFFFF) c = 0xD800 + random() % 0x800;  // a lone surrogate in a 2-byte str
      unit = static_cast<std::uint16_t>(c);
    }
    if (round % 3 == 0) {
      for (auto& unit : units) unit &= 0xD7FF;  // most rounds without a surrogate
    }
    const Encoded scalar = Encode(units, Codec::kScalar);
    ASSERT_EQ(Encode(units, Codec::kAvx2), scalar) << "round " << round;
  }
  // Each width class alone at each place of two windows.
  for (std::uint32_t c : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0x4E2Du, 0xD7FFu, 0xD800u, 0xDFFFu, 0xE000u, 0xFFFFu}) {
    for (std::size_t at = 0; at < 19; ++at) {
      std::vector<std::uint16_t> units(19, 0x4E2D);
      if (c < 0x800) units.assign(19, 'a');
      units[at] = static_cast<std::uint16_t>(c);
      ASSERT_EQ(Encode(units, Codec::kAvx2), Encode(units, Codec::kScalar)) << std::hex << c << " at " << at;
    }
  }
}

TEST(TextCodec, Avx2DecodesAsTheLoop) {
  if (!detoken_python::CodecRuns(Codec::kAvx2)) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(8);
  std::vector<std::string> texts;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = round % 60;
    for (int i = 0; i < length; ++i) text += Utf8(MixedCharacter(random));
    if (round % 4 == 0) {
      // Only Han and ASCII, as the Chinese pass writes.
      text.clear();
      for (int i = 0; i < length; ++i) text += Utf8(random() % 5 == 0 ? '0' + random() % 10 : 0x4E00 + random() % 0x5000);
    }
    texts.push_back(text);
  }
  // Each invalid sequence at each offset of Han text, which the vector
  // form decodes four characters at a time.
  for (const std::string& bad : InvalidSequences()) {
    for (std::size_t at = 0; at <= 40; ++at) {
      std::string text;
      for (int i = 0; i < 16; ++i) text += Utf8(0x4E2D + i);
      texts.push_back(text.substr(0, at) + bad + text.substr(at));
    }
  }
  // ASCII, Latin-1 and Han of every length around the windows.
  for (std::size_t n = 0; n < 40; ++n) {
    texts.push_back(std::string(n, 'x'));
    std::string latin;
    std::string han;
    for (std::size_t i = 0; i < n; ++i) {
      latin += Utf8(0xE9);
      han += Utf8(0x800 + i);
    }
    texts.push_back(latin);
    texts.push_back(han);
    texts.push_back("ab" + han + "c");
  }
  for (const std::string& text : texts) {
    const Decoded scalar = Decode(text, Codec::kScalar);
    ASSERT_EQ(Decode(text, Codec::kAvx2), scalar) << "text of " << text.size() << " bytes";
  }
  // The invalid sequences fail, both ways.
  for (const std::string& bad : InvalidSequences()) {
    EXPECT_FALSE(Decode(std::string(20, 'a') + bad + std::string(20, 'a'), Codec::kAvx2).ok);
  }
}

}  // namespace
