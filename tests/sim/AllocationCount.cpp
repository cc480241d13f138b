/*
 * Replaces the global plain and nothrow operator new and new[], and their deletes, with malloc and
 * free, so each such allocation first calls countAllocation, which bumps only the innermost
 * AllocationCount alive on the calling thread. Counters nest through outer_: construction pushes
 * one onto the thread-local chain and destruction pops it, so they must end in reverse order of
 * creation.
 */
#include "AllocationCount.h"

#include <cstdlib>
#include <new>

namespace quor::test {

namespace {
thread_local AllocationCount* current = nullptr;

void* allocate(std::size_t size)
{
    countAllocation();
    // A zero-byte request asks malloc for one byte, so the throwing forms never hand back null for
    // new(0).
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
} // namespace

AllocationCount::AllocationCount() : outer_(current)
{
    current = this;
}

AllocationCount::~AllocationCount()
{
    current = outer_;
}

void countAllocation()
{
    if (current)
        ++current->count_;
}

} // namespace quor::test

void* operator new(std::size_t size)
{
    return quor::test::allocate(size);
}
void* operator new[](std::size_t size)
{
    return quor::test::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    quor::test::countAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    quor::test::countAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
