#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace pg {

// Asks the kernel to back [from, from + bytes) with memory now, in one call,
// instead of one page fault per 4 KB page as the values are written. On a
// virtual machine a fault costs several microseconds, which for a million
// rows of a report is a good part of the client's time. Best effort: where
// the kernel cannot, the pages fault in as before.
void prefault(void *from, size_t bytes);

// A growing array of plain values kept in fixed blocks of 64 K: appending a
// million rows never copies what is already stored (a doubling vector moves
// every byte again and touches fresh pages each time), and a block's unused
// tail is never written, so it costs no memory. The first block alone starts
// small and grows (by four, copying at most its own 64 K values): a result of
// a few rows, often of a hundred columns or more, then takes a few hundred
// bytes per array instead of a block the system maps and unmaps for each.
// Tight loops walk it block by block (blockCount, block, blockSize); single
// values by index.
template <class T>
class Chunks {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr size_t kShift = 16;
    static constexpr size_t kBlock = size_t(1) << kShift;
    static constexpr size_t kMask = kBlock - 1;
    // Values per prefault step: 64 KB of them.
    static constexpr size_t kStep = (size_t(64) << 10) / sizeof(T) < kBlock ? (size_t(64) << 10) / sizeof(T) : kBlock;
    static constexpr size_t kStepMask = kStep - 1;
    static constexpr size_t kFirst = 256; // the first block's first size, in values

    Chunks() = default;
    Chunks(Chunks &&) noexcept = default;
    Chunks &operator=(Chunks &&) noexcept = default;
    Chunks(const Chunks &o) { *this = o; }
    Chunks &operator=(const Chunks &o)
    {
        if (this == &o)
            return *this;
        clear();
        for (size_t b = 0; b < o.blockCount(); ++b) {
            m_blocks.emplace_back(new T[o.capacity(b)]);
            std::memcpy(m_blocks.back().get(), o.block(b), o.blockSize(b) * sizeof(T));
        }
        m_first = o.m_first;
        m_size = o.m_size;
        return *this;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T &operator[](size_t i) const { return m_blocks[i >> kShift][i & kMask]; }
    T &operator[](size_t i) { return m_blocks[i >> kShift][i & kMask]; }
    T &back() { return (*this)[m_size - 1]; }

    size_t blockCount() const { return (m_size + kMask) >> kShift; }
    const T *block(size_t b) const { return m_blocks[b].get(); }
    T *block(size_t b) { return m_blocks[b].get(); }
    size_t blockSize(size_t b) const { return std::min(kBlock, m_size - (b << kShift)); }

    void push_back(T v)
    {
        const size_t b = m_size >> kShift;
        if (b == m_blocks.size()) {
            // Left uninitialised: untouched pages stay free.
            m_blocks.emplace_back(new T[b == 0 ? kFirst : kBlock]);
            if (b == 0)
                m_first = kFirst;
        } else if (b == 0 && m_size == m_first) {
            const size_t grown = std::min(kBlock, m_first * 4);
            std::unique_ptr<T[]> block(new T[grown]);
            std::memcpy(block.get(), m_blocks[0].get(), m_size * sizeof(T));
            m_blocks[0] = std::move(block);
            m_first = grown;
        }
        T *at = &m_blocks[b][m_size & kMask];
        // Memory is taken 64 KB at a time as the block fills: fewer faults,
        // and a block's unused tail still costs nothing.
        if ((m_size & kStepMask) == 0 && m_size != 0)
            prefault(at, std::min(kStep, capacity(b) - (m_size & kMask)) * sizeof(T));
        *at = v;
        ++m_size;
    }
    void reserve(size_t n) { m_blocks.reserve((n + kMask) >> kShift); }
    void clear()
    {
        m_blocks.clear();
        m_size = 0;
        m_first = 0;
    }

    // Rare edits (a row inserted or deleted in the grid): values after pos
    // move by one, block by block.
    void insert(size_t pos, T v)
    {
        push_back(v);
        size_t hi = m_size - 1;
        while (hi > pos) {
            const size_t lo = std::max(pos + 1, hi & ~kMask);
            T *base = m_blocks[hi >> kShift].get();
            std::memmove(base + (lo & kMask) + 1, base + (lo & kMask), (hi - lo) * sizeof(T));
            base[lo & kMask] = (*this)[lo - 1];
            hi = lo - 1;
        }
        (*this)[pos] = v;
    }
    void erase(size_t pos)
    {
        size_t lo = pos;
        while (lo + 1 < m_size) {
            const size_t e = std::min(m_size - 1, lo | kMask); // last index of lo's block
            T *base = m_blocks[lo >> kShift].get();
            std::memmove(base + (lo & kMask), base + (lo & kMask) + 1, (e - lo) * sizeof(T));
            if (e + 1 < m_size)
                base[e & kMask] = (*this)[e + 1];
            lo = e + 1;
        }
        --m_size;
        if (m_blocks.size() > blockCount())
            m_blocks.pop_back();
    }

private:
    // Values block b has room for.
    size_t capacity(size_t b) const { return b == 0 ? m_first : kBlock; }

    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_size = 0;
    size_t m_first = 0; // the first block's size while it grows
};

// One bit per row saying whether its value is null: a million rows take 128
// KB where a byte per row would take a megabyte, for every column. Bits past
// the last row stay zero. Tight loops read the 64-bit words (words(): rows
// 64 k to 64 k + 63 in word k, the lowest bit first).
class NullBits {
public:
    size_t size() const { return m_size; }
    uint8_t operator[](size_t r) const { return uint8_t((m_words[r >> 6] >> (r & 63)) & 1); }
    void set(size_t r, bool null)
    {
        uint64_t &w = m_words[r >> 6];
        const uint64_t bit = uint64_t(1) << (r & 63);
        w = null ? (w | bit) : (w & ~bit);
    }
    void push_back(bool null)
    {
        if ((m_size & 63) == 0)
            m_words.push_back(0);
        if (null)
            m_words.back() |= uint64_t(1) << (m_size & 63);
        ++m_size;
    }
    void reserve(size_t n) { m_words.reserve((n + 63) / 64); }
    void clear()
    {
        m_words.clear();
        m_size = 0;
    }
    // Rare edits (a row inserted or deleted in the grid): the rows after pos
    // move by one, a bit at a time.
    void insert(size_t pos, bool null)
    {
        push_back(false);
        for (size_t r = m_size - 1; r > pos; --r)
            set(r, (*this)[r - 1]);
        set(pos, null);
    }
    void erase(size_t pos)
    {
        for (size_t r = pos; r + 1 < m_size; ++r)
            set(r, (*this)[r + 1]);
        set(m_size - 1, false);
        --m_size;
        if (m_words.size() > (m_size + 63) / 64)
            m_words.erase(m_words.size() - 1);
    }
    const Chunks<uint64_t> &words() const { return m_words; }

private:
    Chunks<uint64_t> m_words;
    size_t m_size = 0;
};

} // namespace pg
