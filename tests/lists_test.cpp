// Index lists as a host that links the module sees them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "quorvel.h"
#include "support/allocation_counter.h"

namespace {

// Each key goes in front of the last, so {3, 1, 4} reads back as 4, 1, 3. The nodes of the list
// passed in become the tail of the result and are not copied, so freeing the result frees them
// too.
list_node *prepend_all(list_node *list, std::initializer_list<int32_t> keys)
{
    for (int32_t key : keys)
        list = head_insert(list, key);
    return list;
}

// The end is recognised by the sentinel's address, not by its key, since 0 is also an ordinary
// key. A list that ends at null must not be passed: the walk would go on through the null pointer.
std::vector<int32_t> keys_of(const list_node *list)
{
    std::vector<int32_t> keys;
    for (const list_node *node = list; node != init_list(); node = node->next)
        keys.push_back(node->key);
    return keys;
}

TEST(IndexLists, EmptyListHoldsNoKeyNotEvenTheSentinelsZero)
{
    list_node *empty = init_list();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->key, 0);
    EXPECT_EQ(empty->next, empty);
    // Key 0 is the telling case: the sentinel's own key field is 0, so a search that compared it
    // would wrongly answer 1.
    for (int32_t key : {0, 1, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(find_list(empty, key), 0) << key;

    list_node *zero = head_insert(empty, 0);
    EXPECT_EQ(find_list(zero, 0), 1);
    free_list(zero);
}

TEST(IndexLists, PrependedKeysReadNewestFirstAndCountAsTheyOccur)
{
    list_node *a = prepend_all(init_list(), {3, 1, 4, 1, 5});
    list_node *b = prepend_all(init_list(), {1, 9, 5, 5});
    EXPECT_EQ(keys_of(a), (std::vector<int32_t>{5, 1, 4, 1, 3}));
    EXPECT_EQ(keys_of(b), (std::vector<int32_t>{5, 5, 9, 1}));
    EXPECT_EQ(find_list(a, 4), 1);
    EXPECT_EQ(find_list(a, 9), 0);
    EXPECT_EQ(n_common(a, b), 3); // 5, 1, 1
    EXPECT_EQ(n_common(b, a), 3); // 5, 5, 1
    // Each of the five nodes finds itself, so the count is 5; counting matching pairs would give
    // 7, as the two 1s would match four times.
    EXPECT_EQ(n_common(a, a), 5);
    free_list(a);
    free_list(b);
}

TEST(IndexLists, RepeatsCountPerNodeOfTheFirstListOnly)
{
    list_node *twice = prepend_all(init_list(), {5, 5});
    list_node *once = prepend_all(init_list(), {5});
    EXPECT_EQ(n_common(twice, once), 2);
    EXPECT_EQ(n_common(once, twice), 1);
    free_list(twice);
    free_list(once);
}

TEST(IndexLists, CommonCountWithAnEmptyListIsZero)
{
    list_node *zero = prepend_all(init_list(), {0});
    // With key 0, a walk that took the sentinel for a member would count 1 here.
    EXPECT_EQ(n_common(zero, init_list()), 0);
    EXPECT_EQ(n_common(init_list(), zero), 0);
    free_list(zero);
}

TEST(IndexLists, NegativeKeysAreOrdinaryMembers)
{
    list_node *list = prepend_all(init_list(), {-7, INT32_MIN});
    EXPECT_EQ(find_list(list, -7), 1);
    EXPECT_EQ(find_list(list, INT32_MIN), 1);
    EXPECT_EQ(find_list(list, 7), 0);
    free_list(list);
}

TEST(IndexLists, FreeingAListReleasesItsSharedTailButNeverTheSentinel)
{
    list_node *tail = prepend_all(init_list(), {1, 2});
    list_node *other = prepend_all(init_list(), {8});
    // The new head links to the tail's two nodes, so the one free_list below releases 3, 2 and 1,
    // and `tail` must not be freed again.
    list_node *head = head_insert(tail, 3);
    {
        quorvel_test::CountedScope scope;
        free_list(head);
        EXPECT_EQ(scope.releases(), 3);
        free_list(init_list());
        EXPECT_EQ(scope.releases(), 3);
    }
    // The sentinel still ends every other list.
    EXPECT_EQ(keys_of(other), (std::vector<int32_t>{8}));
    EXPECT_EQ(find_list(other, 8), 1);
    free_list(other);
}

TEST(IndexLists, ListsEndingAtNullStayUsableOnceTheSentinelExists)
{
    // The sentinel is made first, so that the lists below mix both kinds of ending.
    ASSERT_NE(init_list(), nullptr);
    list_node *list = prepend_all(nullptr, {4, 2});
    list_node *other = prepend_all(init_list(), {2, 6});
    EXPECT_EQ(find_list(list, 4), 1);
    EXPECT_EQ(find_list(list, 0), 0);
    EXPECT_EQ(n_common(list, other), 1);
    EXPECT_EQ(n_common(other, list), 1);
    quorvel_test::CountedScope scope;
    free_list(list);
    EXPECT_EQ(scope.releases(), 2);
    free_list(other);
}

TEST(IndexLists, FailedPrependReturnsNullAndLeavesTheListAsItWas)
{
    QUORVEL_REQUIRE_FAILURE_INJECTION();
    list_node *list = prepend_all(init_list(), {1, 2});
    {
        quorvel_test::CountedScope scope;
        scope.fail_after(0);
        // The result is not assigned to `list`, as the null would lose the only pointer to its
        // nodes.
        EXPECT_EQ(head_insert(list, 3), nullptr);
        EXPECT_EQ(scope.live(), 0);
    }
    EXPECT_EQ(keys_of(list), (std::vector<int32_t>{2, 1}));
    free_list(list);
}

} // namespace
