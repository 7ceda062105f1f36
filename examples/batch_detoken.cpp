// Detokenizes a whole file with the library's batch mode.
//
//   batch_detoken -input FILE [-output FILE] [-lang en|zh] [-dict DICTIONARY]
//
// English unless -lang is zh; Chinese needs a punctuation dictionary
// (default conf/punct.dict). The output defaults to FILE.detoken.
#include <iostream>
#include <string>

#include "detokenizer.h"

int main(int argc, char** argv) {
  if (argc % 2 != 1) {
    std::cerr << "usage: batch_detoken -input FILE [-output FILE] [-lang en|zh] "
                 "[-dict DICTIONARY]\n";
    return 1;
  }
  decoder_detokenizer::ParameterMap params;
  std::string dictionary = "conf/punct.dict";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "-dict") {
      dictionary = argv[i + 1];
    } else {
      params[key] = argv[i + 1];
    }
  }

  decoder_detokenizer::Detokenizer detokenizer;
  detokenizer.PrintDetokenizerLogo();
  const auto lang = params.find("-lang");
  if (lang != params.end() && lang->second == "zh") {
    decoder_detokenizer::PunctuationMap punctuation;
    punctuation.LoadPunctuation(dictionary);
    detokenizer.DetokenizerZh(params, punctuation);
  } else {
    detokenizer.DetokenizerEn(params);
  }
  return 0;
}
