/*
 * Exercises a doubly linked list that stores pointers to caller-owned objects and hands out
 * positions for its nodes. The fixture walks the list from both ends, so a change that mends only
 * one direction of the links shows up as a difference between the two walks. The tests go through
 * the empty list, insertion, removal and stepping by position, and last the reuse of freed nodes.
 */
#include "baseclasses/CGenericList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    int value;
};

class CGenericListTest : public ::testing::Test {
protected:
    // GetNext returns the object at pos and moves pos on, which is why the loop header has no
    // step; pos becomes null after the last node.
    std::vector<int> Forward() const {
        std::vector<int> values;
        for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
            values.push_back(list.GetNext(pos)->value);
        }
        return values;
    }
    std::vector<int> Backward() const {
        std::vector<int> values;
        for (POSITION pos = list.GetTailPosition(); pos != nullptr;) {
            values.push_back(list.GetPrev(pos)->value);
        }
        return values;
    }

    // Declared before the list so that the list, which holds pointers to these items, is destroyed
    // first.
    Item items[6] = {{0}, {1}, {2}, {3}, {4}, {5}};
    CGenericList<Item> list{NAME("test list")};
};

} // namespace

TEST_F(CGenericListTest, EmptyListAnswersNull) {
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.Remove(nullptr), nullptr);
    // GetNext updates its argument, so it needs a variable here and not a literal null.
    POSITION pos = nullptr;
    EXPECT_EQ(list.GetNext(pos), nullptr);
    EXPECT_EQ(list.Find(&items[0]), nullptr);
}

TEST_F(CGenericListTest, InsertionsKeepTheirPlaces) {
    ASSERT_NE(list.AddTail(&items[2]), nullptr);
    ASSERT_NE(list.AddHead(&items[0]), nullptr);
    // The position stays good while neighbours are inserted around it. The list grows as 2; 0 2; 0
    // 1 2; 0 1 2 4; 0 1 2 3 4; and then 5 goes at the end.
    POSITION two = list.Find(&items[2]);
    ASSERT_NE(list.AddBefore(two, &items[1]), nullptr);
    ASSERT_NE(list.AddAfter(two, &items[4]), nullptr);
    ASSERT_NE(list.AddBefore(list.Find(&items[4]), &items[3]), nullptr);
    ASSERT_NE(list.AddBefore(nullptr, &items[5]), nullptr) << "before NULL is the tail";
    EXPECT_EQ(Forward(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Backward(), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(list.GetCount(), 6);

    Item first{-1};
    ASSERT_NE(list.AddAfter(nullptr, &first), nullptr) << "after NULL is the head";
    EXPECT_EQ(list.GetHead(), &first);
    EXPECT_EQ(list.GetTail(), &items[5]);
}

TEST_F(CGenericListTest, RemovalsRelinkTheNeighbours) {
    for (Item& item : items) {
        list.AddTail(&item);
    }
    // Takes a middle node, then the head, then the tail, as each has different neighbours to
    // relink; 0 to 5 without 3, 0 and 5 leaves 1, 2, 4.
    EXPECT_EQ(list.Remove(list.Find(&items[3])), &items[3]);
    EXPECT_EQ(list.RemoveHead(), &items[0]);
    EXPECT_EQ(list.RemoveTail(), &items[5]);
    EXPECT_EQ(Forward(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Backward(), (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(list.GetCount(), 3);

    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    EXPECT_EQ(items[1].value, 1) << "the list never touches its objects";
}

TEST_F(CGenericListTest, NextAndPrevWalkPositions) {
    POSITION a = list.AddTail(&items[0]);
    POSITION b = list.AddTail(&items[1]);
    EXPECT_EQ(list.Next(a), b);
    EXPECT_EQ(list.Prev(b), a);
    EXPECT_EQ(list.Next(b), nullptr);
    EXPECT_EQ(list.Prev(a), nullptr);
    EXPECT_EQ(list.Next(nullptr), nullptr);
    EXPECT_EQ(list.Get(b), &items[1]);
}

TEST(CGenericList, FreedNodesAreReusedFromTheCache) {
    Item a{1}, b{2};
    CGenericList<Item> cached(NAME("cached"), 1);
    // A position identifies its node, so getting an equal position for a different object shows
    // that the node was reused.
    POSITION first = cached.AddTail(&a);
    cached.RemoveHead();
    EXPECT_EQ(cached.AddTail(&b), first) << "the freed node comes back from the cache";
    EXPECT_EQ(cached.GetHead(), &b);

    // With no cache every node is freed at once; ASan checks that none is lost or reused badly.
    CGenericList<Item> uncached(NAME("uncached"), 0);
    // A round adds a at the tail and b at the head, then removes that same a, for a net gain of
    // one b; 100 rounds leave 100 nodes.
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(uncached.AddTail(&a), nullptr);
        ASSERT_NE(uncached.AddHead(&b), nullptr);
        EXPECT_EQ(uncached.RemoveTail(), &a);
    }
    EXPECT_EQ(uncached.GetCount(), 100);
}
