// Compiling large templates: many blocks, several on each line, as generated pages and long design
// libraries have them.
#include <benchmark/benchmark.h>

#include <string>

#include "vanescript/compiler.h"

namespace {

std::string ManyBlocks(int blocks) {
    std::string text;
    text.reserve(std::size_t(blocks) * 40);
    for (int i = 0; i < blocks; ++i) {
        text += "<td><?cv= row[" + std::to_string(i) + "] ?></td>";
        if (i % 4 == 3)
            text += "\n";
    }
    return text;
}

void BM_CompileBlocks(benchmark::State& state) {
    const std::string text = ManyBlocks(int(state.range(0)));
    for (auto _ : state) {
        Corvane::VaneScript::CompiledText compiled = Corvane::VaneScript::CompileVaneScript(text);
        benchmark::DoNotOptimize(compiled.lua.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_CompileBlocks)->Arg(1000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
