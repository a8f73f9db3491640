// Item lookups on a tree of about 50,000 items: FindItemById beside a bare std::unordered_map of
// the same ids (the registry's cost over the table itself is its lock), and the path lookups both
// ways. Each iteration is one lookup, so the time per iteration is the time per lookup.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"

namespace {

// Builds one shared item tree on first use and times lookups on it. Each benchmark fetches the
// tree before its timed loop, then steps through lists prepared with the tree and starts again at
// their end, so neither building nor shuffling is measured.
class TBenchItem : public TCustomXItem {
 public:
  TBenchItem(std::string name, int32_t group) : TCustomXItem(std::move(name), 1, group) {}
  void ResetData(int) override {}
};

// Root, 50 folders, 50 sub-folders in each, 19 leaves in each sub-folder: 50,051 items.
struct TTree {
  TTree() {
    root = std::make_unique<TBenchItem>("Project", 3);
    ids.push_back(root->Id());
    for (int a = 0; a < 50; ++a) {
      auto* folder = Add(root.get(), "Folder_" + std::to_string(a));
      for (int b = 0; b < 50; ++b) {
        auto* sub = Add(folder, "Sub_" + std::to_string(b));
        for (int c = 0; c < 19; ++c) leaves.push_back(Add(sub, "Leaf_" + std::to_string(c))->Id());
      }
    }
    // Filled through the registry once all items exist, so both tables give the same pointer for
    // an id.
    for (uint32_t id : ids) plainMap.emplace(id, FindItemById(id));
    // The fixed seed repeats the same order on each run; shuffling keeps lookups from following
    // creation order.
    std::mt19937 random(42);
    std::shuffle(ids.begin(), ids.end(), random);
    std::shuffle(leaves.begin(), leaves.end(), random);
    // Must come after the shuffle, so that these are 4096 leaves from all over the 47,500 and not
    // just the first folders. Paths are relative to the root, so lookups must pass the same root
    // id.
    for (size_t i = 0; i < 4096; ++i) leafPaths.push_back(GetItemPath(leaves[i], root->Id()));
  }
  TCustomXItem* Add(TCustomXItem* parent, std::string name) {
    auto* item = new TBenchItem(std::move(name), 3);
    parent->AddChild(item);
    ids.push_back(item->Id());
    return item;
  }
  std::unique_ptr<TBenchItem> root;
  std::vector<uint32_t> ids;  // every id, shuffled
  std::vector<uint32_t> leaves;
  std::vector<std::string> leafPaths;
  std::unordered_map<uint32_t, TCustomXItem*> plainMap;
};

TTree& Tree() {
  static TTree tree;
  return tree;
}

void BM_FindItemById(benchmark::State& state) {
  const auto& ids = Tree().ids;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindItemById(ids[i]));
    if (++i == ids.size()) i = 0;
  }
  state.counters["items"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_FindItemById);

void BM_UnorderedMapLookup(benchmark::State& state) {
  const auto& ids = Tree().ids;
  const auto& map = Tree().plainMap;
  size_t i = 0;
  for (auto _ : state) {
    const auto it = map.find(ids[i]);
    benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    if (++i == ids.size()) i = 0;
  }
  state.counters["items"] = static_cast<double>(map.size());
}
BENCHMARK(BM_UnorderedMapLookup);

// Tree() is called only to fill the registry, so that misses are timed against a full one.
void BM_FindItemByIdMissing(benchmark::State& state) {
  (void)Tree();
  uint32_t id = MakeItemId(40, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindItemById(id));
    // The counter runs from 1 to 50000 and wraps: 1 gives 2, 50000 gives 1. The tree's items use
    // group 3, not 40.
    id = MakeItemId(40, (ItemIdCounter(id) % 50000) + 1);
  }
}
BENCHMARK(BM_FindItemByIdMissing);

void BM_FindItemByPath(benchmark::State& state) {
  const auto& paths = Tree().leafPaths;
  const uint32_t rootId = Tree().root->Id();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindItemByPath(paths[i], rootId));
    if (++i == paths.size()) i = 0;
  }
}
BENCHMARK(BM_FindItemByPath);

void BM_GetItemPath(benchmark::State& state) {
  const auto& leaves = Tree().leaves;
  const uint32_t rootId = Tree().root->Id();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetItemPath(leaves[i], rootId));
    // Cycles through all 47,500 leaves, while BM_FindItemByPath repeats 4096 paths, so the two
    // touch different amounts of memory.
    if (++i == leaves.size()) i = 0;
  }
}
BENCHMARK(BM_GetItemPath);

}  // namespace

BENCHMARK_MAIN();
