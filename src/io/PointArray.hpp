#pragma once
// A growable array of doubles (coordinates in degrees, file order).
//
// Grown with realloc, so that a large array grows in place (the C library
// remaps its pages) instead of being copied into a second one: a run keeps
// about 16 bytes per point resident, even while the arrays grow. Running out
// of memory is returned, not thrown.

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

class PointArray {
public:
    PointArray() = default;
    ~PointArray() { std::free(data); }
    PointArray(const PointArray&) = delete;
    PointArray& operator=(const PointArray&) = delete;
    PointArray(PointArray&& other) noexcept : data(other.data), size(other.size), capacity(other.capacity)
    {
        other.data = nullptr;
        other.size = other.capacity = 0;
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
};
