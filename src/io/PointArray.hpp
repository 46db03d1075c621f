#pragma once
// A growable array of doubles (coordinates in degrees, file order).
//
// Grown with realloc, so that a large array grows in place (the C library
// remaps its pages) instead of being copied into a second one: a run keeps
// about 16 bytes per point resident, even while the arrays grow. (The point
// reader reserves the room a file likely needs first, so that growing is
// rare.) Running out of memory is returned, not thrown.

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include "io/Prefault.hpp"

namespace geoidcalc::detail {

class PointArray {
public:
    PointArray() = default;
    ~PointArray() { std::free(data); }
    PointArray(const PointArray&) = delete;
    PointArray& operator=(const PointArray&) = delete;
    PointArray(PointArray&& other) noexcept
        : data(other.data), size(other.size), capacity(other.capacity), present(other.present)
    {
        other.data = nullptr;
        other.size = other.capacity = other.present = 0;
    }
    PointArray& operator=(PointArray&&) = delete;

    // Room for at least n values; false when memory is exhausted.
    bool Reserve(std::size_t n)
    {
        if (n <= capacity) {
            return true;
        }
        void* grown = std::realloc(data, n * sizeof(double));
        if (grown == nullptr) {
            return false;
        }
        data = static_cast<double*>(grown);
        capacity = n;
        return true;
    }

    // Appends value, doubling the room when it is full; false when memory is
    // exhausted (nothing is appended then).
    bool PushBack(double value)
    {
        if (size == capacity && !Reserve(capacity < 16 ? 16 : capacity * 2)) {
            return false;
        }
        data[size++] = value;
        return true;
    }

    void PopBack() { --size; }

    // How many values may be appended without growing: written from End()
    // on, then counted by Extend.
    std::size_t Room() const { return capacity - size; }
    double* End() { return data + size; }
    void Extend(std::size_t n) { size += n; }

    // How many values may be written from End() onto pages that are present,
    // at most Room(). When fewer than a page's worth are, the pages for the
    // next PrefaultStep values (or up to the capacity) are made present first,
    // in one request: at most PrefaultStep values are held ahead of the size.
    std::size_t PresentRoom()
    {
        if (present < size + PageValues) {
            const std::size_t want = capacity - size < PrefaultStep ? capacity : size + PrefaultStep;
            PrefaultForWrite(data + size, (want - size) * sizeof(double));
            present = want;
        }
        return present - size;
    }

    // Replaces the content (for tests and benchmarks).
    bool Assign(const double* first, const double* last)
    {
        size = 0;
        if (!Reserve(static_cast<std::size_t>(last - first))) {
            return false;
        }
        for (; first != last; ++first) {
            data[size++] = *first;
        }
        return true;
    }
    bool Assign(std::initializer_list<double> values) { return Assign(values.begin(), values.end()); }

    std::size_t Size() const { return size; }
    const double* Data() const { return data; }
    double operator[](std::size_t i) const { return data[i]; }

private:
    double* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::size_t present = 0;  // values [0, present) have their pages present

    static constexpr std::size_t PageValues = 4096 / sizeof(double);
    static constexpr std::size_t PrefaultStep = 32 * PageValues;  // 128 KiB
};

}  // namespace geoidcalc::detail
