// The module's state from the moment it is loaded: when the sentinel is made,
// what making it costs, and that unloading really discards it.
#include <gtest/gtest.h>

#include "support/allocation_counter.h"
#include "support/fresh_module.h"

namespace {

using quorvel_test::CountedScope;
using quorvel_test::FreshModule;

// Each test works on a FreshModule of its own, so it starts without a sentinel, and calls the
// module's functions through that object. A CountedScope opened around a step counts the
// allocations and releases made in it. One allocation during init_list means that it has just made
// the sentinel, none that an earlier call had done so. The tests read that count after null walks,
// a failed attempt, a reload and matrix calls.
TEST(ModuleState, WalksOnNullBeforeTheSentinelAllocateNothingAndMakeNoSentinel)
{
    FreshModule module;
    {
        CountedScope scope;
        EXPECT_EQ(module.find_list(nullptr, 0), 0);
        EXPECT_EQ(module.n_common(nullptr, nullptr), 0);
        module.free_list(nullptr);
        EXPECT_EQ(scope.allocations(), 0);
        EXPECT_EQ(scope.releases(), 0);
    }
    CountedScope scope;
    EXPECT_NE(module.init_list(), nullptr);
    EXPECT_EQ(scope.allocations(), 1) << "an earlier walk made the sentinel";
}

TEST(ModuleState, SentinelIsMadeOnceAndCostsOneNode)
{
    FreshModule module;
    CountedScope scope;
    list_node *first = module.init_list();
    list_node *second = module.init_list();
    EXPECT_EQ(first, second);
    EXPECT_EQ(scope.allocations(), 1);
    EXPECT_EQ(scope.releases(), 0);
}

TEST(ModuleState, ListBuiltOnNullBeforeTheSentinelSurvivesItsMaking)
{
    FreshModule module;
    list_node *list = module.head_insert(nullptr, 7);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(module.find_list(list, 7), 1);

    ASSERT_NE(module.init_list(), nullptr);
    EXPECT_EQ(module.find_list(list, 7), 1);
    EXPECT_EQ(module.find_list(list, 8), 0);
    CountedScope scope;
    module.free_list(list);
    // The list ends in the null it was built on, not in the sentinel made later, so the walk
    // releases its single node and stops.
    EXPECT_EQ(scope.releases(), 1);
}

TEST(ModuleState, FailedSentinelAllocationLeavesNoSentinelAndIsRetried)
{
    QUORVEL_REQUIRE_FAILURE_INJECTION();
    FreshModule module;
    {
        CountedScope scope;
        // Room for 0 successes makes the very first allocation fail. The scope closes before the
        // retry, which has to succeed.
        scope.fail_after(0);
        EXPECT_EQ(module.init_list(), nullptr);
    }
    CountedScope scope;
    list_node *sentinel = module.init_list();
    ASSERT_NE(sentinel, nullptr);
    EXPECT_EQ(sentinel->next, sentinel);
    EXPECT_EQ(scope.allocations(), 1);
}

TEST(ModuleState, ReloadedModuleStartsWithoutASentinel)
{
    // Held by pointer so that it can be unloaded in mid-test. The check after the delete is fatal,
    // because a library still loaded would keep its sentinel and the rest would prove nothing.
    auto *module = new FreshModule;
    list_node *old_sentinel = module->init_list();
    delete module;
    ASSERT_FALSE(FreshModule::is_loaded()) << "the module stayed loaded after dlclose";

    FreshModule reloaded;
    CountedScope scope;
    list_node *new_sentinel = reloaded.init_list();
    EXPECT_EQ(scope.allocations(), 1);
    // The old node is still allocated, so an equal address would mean the
    // sentinel was kept across the reload.
    EXPECT_NE(new_sentinel, old_sentinel);
    EXPECT_EQ(old_sentinel->next, old_sentinel);
}

} // namespace

namespace {

TEST(ModuleState, OnlyAShapedMatrixCallMakesTheSentinel)
{
    FreshModule module;
    auto chua_like_norm = module.get<decltype(&::chua_like_norm)>("chua_like_norm");
    double matrix[1] = {1.0};
    // None of these sizes gives a column to work on. Had one of the calls made the sentinel,
    // init_list below would count 0 allocations, not 1.
    for (int32_t n : {0, -1, INT32_MIN})
        chua_like_norm(matrix, &n);
    {
        CountedScope scope;
        ASSERT_NE(module.init_list(), nullptr);
        EXPECT_EQ(scope.allocations(), 1) << "a call with nothing to do made the sentinel";
    }
}

TEST(ModuleState, MatrixCallWithWorkMakesTheSentinel)
{
    FreshModule module;
    auto chua_like_norm = module.get<decltype(&::chua_like_norm)>("chua_like_norm");
    double matrix[1] = {1.0};
    const int32_t n = 1;
    chua_like_norm(matrix, &n);
    // The change from 1.0 to 0.0 shows that the call did its work and did not return early.
    EXPECT_EQ(matrix[0], 0.0);
    CountedScope scope;
    list_node *sentinel = module.init_list();
    EXPECT_EQ(scope.allocations(), 0) << "chua_like_norm did not make the sentinel";
    EXPECT_EQ(sentinel->next, sentinel);
}

} // namespace
