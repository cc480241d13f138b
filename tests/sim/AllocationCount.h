#pragma once
// Counts the heap allocations (operator new) that the calling thread makes while a counter is
// alive; test_sim replaces the global operator new for it.

#include <cstddef>

namespace quor::test {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    std::size_t count() const { return count_; }

private:
    AllocationCount* outer_;
    std::size_t count_ = 0;

    friend void countAllocation();
};

void countAllocation();

} // namespace quor::test
