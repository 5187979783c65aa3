#pragma once

/** How many stem requests each deck (clamped to 0..3) has had in this program. The stem
    engine counts every request it takes for a deck, whoever makes it; a requester that notes
    the count after its own request knows it was superseded once the count moves on (the
    superseded request delivers nothing more). Message thread. */
namespace stemrequests
{
int count (int deck) noexcept;
void countRequest (int deck) noexcept;
} // namespace stemrequests
