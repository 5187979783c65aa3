#pragma once

#include "library/TrackRow.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

/** The rows of a track query, in its order, read-only.

    The rows are not copied into the answer: it shares the blocks of rows the library keeps
    from one query to the next and holds only the order it picked from them. The library never
    changes a block an answer still holds (it changes a copy), so an answer stays what it was
    when it was made and may be read, copied and dropped on any thread. Copying one costs a
    reference count.
*/
class TrackList
{
public:
    /** How many rows a block holds; a row's place in the library's rows picks the block. */
    static constexpr std::size_t blockRows = 1024;
    using Block = std::vector<TrackRow>;
    using Blocks = std::vector<std::shared_ptr<const Block>>;

    TrackList() = default;
    /** A list of these rows in this order (for rows that did not come from the library). */
    TrackList (std::vector<TrackRow> rows);
    /** The rows at these places of the blocks, in this order. */
    TrackList (Blocks blocks, std::vector<std::uint32_t> order);

    std::size_t size() const noexcept { return shared == nullptr ? 0 : shared->order.size(); }
    bool empty() const noexcept { return size() == 0; }

    const TrackRow& operator[] (std::size_t i) const noexcept
    {
        const auto at = shared->order[i];
        return (*shared->blocks[at / blockRows])[at % blockRows];
    }
    const TrackRow& front() const noexcept { return (*this)[0]; }
    const TrackRow& back() const noexcept { return (*this)[size() - 1]; }

    /** A copy of the rows, for a caller that changes or keeps them. */
    std::vector<TrackRow> toVector() const;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TrackRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const TrackRow*;
        using reference = const TrackRow&;

        const_iterator() = default;
        const_iterator (const TrackList* l, std::size_t i) : list (l), index (i) {}
        reference operator*() const { return (*list)[index]; }
        pointer operator->() const { return &(*list)[index]; }
        reference operator[] (difference_type d) const { return (*list)[(std::size_t) ((difference_type) index + d)]; }
        const_iterator& operator++()
        {
            ++index;
            return *this;
        }
        const_iterator operator++ (int)
        {
            auto before = *this;
            ++index;
            return before;
        }
        const_iterator& operator--()
        {
            --index;
            return *this;
        }
        const_iterator operator-- (int)
        {
            auto before = *this;
            --index;
            return before;
        }
        const_iterator& operator+= (difference_type d)
        {
            index = (std::size_t) ((difference_type) index + d);
            return *this;
        }
        const_iterator& operator-= (difference_type d) { return *this += -d; }
        friend const_iterator operator+ (const_iterator it, difference_type d) { return it += d; }
        friend const_iterator operator+ (difference_type d, const_iterator it) { return it += d; }
        friend const_iterator operator- (const_iterator it, difference_type d) { return it -= d; }
        friend difference_type operator- (const const_iterator& a, const const_iterator& b)
        {
            return (difference_type) a.index - (difference_type) b.index;
        }
        friend bool operator== (const const_iterator& a, const const_iterator& b) { return a.index == b.index; }
        friend auto operator<=> (const const_iterator& a, const const_iterator& b) { return a.index <=> b.index; }

    private:
        const TrackList* list = nullptr;
        std::size_t index = 0;
    };
    using iterator = const_iterator;

    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }

private:
    struct Shared
    {
        Blocks blocks;
        std::vector<std::uint32_t> order;
    };
    std::shared_ptr<const Shared> shared;
};
