// links: pictavo_foundation
// TString copying (a shared block and a count), appending (amortised growth) and Find.
#include "foundation/text/TString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The argument sets the source length (16 or 4096 characters), so the two rows show whether a
// copy's cost grows with the length of the text; DoNotOptimize on the characters keeps the copy
// from being dropped as unused.
void BM_StringCopy(benchmark::State& state) {
  TString source(std::u16string(static_cast<std::size_t>(state.range(0)), u'x').c_str());
  for (auto _ : state) {
    TString copy(source);
    benchmark::DoNotOptimize(copy.Chars());
  }
}
BENCHMARK(BM_StringCopy)->Arg(16)->Arg(4096);

void BM_StringAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TString s;
    for (int i = 0; i < n; ++i) s.Append(u"name");
    benchmark::DoNotOptimize(s.Chars());
  }
  // One item is one Append of the four-character text, so each iteration counts n items.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringAppend)->Arg(1000)->Arg(100000);

// The same appends on std::u16string, as the baseline for the TString rows.
void BM_StdU16StringAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::u16string s;
    for (int i = 0; i < n; ++i) s.append(u"name");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdU16StringAppend)->Arg(1000)->Arg(100000);

void BM_StringFind(benchmark::State& state) {
  std::u16string text(static_cast<std::size_t>(state.range(0)), u'a');
  // The text ends in lower-case "needle" while Find asks for "NEEDLE", so the second argument, the
  // case flag, decides whether those last six characters can match.
  text += u"needle";
  TString s(text.c_str());
  const bool caseSensitive = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(s.Find(u"NEEDLE", caseSensitive));
  // Bytes count two per char16_t: 1000 'a's plus "needle" make 1006 characters, or 2012 bytes per
  // iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()) * 2);
}
BENCHMARK(BM_StringFind)->Args({1000, 1})->Args({1000, 0})->Args({100000, 0});

}  // namespace

BENCHMARK_MAIN();
