/*
 * Cuts a plain vector of rows into shared blocks and pairs them with an order of positions, so
 * that such a list is read just like one built from the library's own blocks.
 */
#include "library/TrackList.h"

#include <algorithm>
#include <numeric>

TrackList::TrackList (std::vector<TrackRow> rows)
{
    Blocks blocks;
    for (std::size_t first = 0; first < rows.size(); first += blockRows)
    {
        auto block = std::make_shared<Block>();
        const auto last = std::min (rows.size(), first + blockRows);
        block->reserve (last - first);
        std::move (rows.begin() + (std::ptrdiff_t) first, rows.begin() + (std::ptrdiff_t) last, std::back_inserter (*block));
        blocks.push_back (std::move (block));
    }
    // Rows keep their given order: position 1500 is found in block 1 at 476.
    std::vector<std::uint32_t> order (rows.size());
    std::iota (order.begin(), order.end(), 0u);
    *this = TrackList (std::move (blocks), std::move (order));
}

TrackList::TrackList (Blocks blocks, std::vector<std::uint32_t> order)
{
    // An empty order leaves shared null, which size() reports as 0.
    if (!order.empty())
        shared = std::make_shared<const Shared> (Shared{std::move (blocks), std::move (order)});
}

std::vector<TrackRow> TrackList::toVector() const
{
    return {begin(), end()};
}
