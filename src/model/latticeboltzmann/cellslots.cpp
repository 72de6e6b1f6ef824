#include "cellslots.h"

#include <QtGlobal>

#include <utility>

namespace {

std::uintptr_t handleWordOnce()
{
    static const std::uintptr_t word = [] {
        const PlainSite prototype;
        std::uintptr_t w;
        std::memcpy(&w, static_cast<const void *>(&prototype), sizeof w);
        return w;
    }();
    return word;
}

} // namespace

CellSlots::CellSlots() : handleWord(handleWordOnce()) {}

void CellSlots::assign(std::size_t n)
{
    places.assign(n, Slot{});
}

void CellSlots::swap(CellSlots &other) noexcept
{
    places.swap(other.places);
}

std::vector<BaseCell *> CellSlots::objects() const
{
    std::vector<BaseCell *> cells(places.size());
    for (std::size_t s = 0; s < places.size(); ++s) {
        cells[s] = (*this)[s];
        Q_ASSERT(!holds(cells[s]));
    }
    return cells;
}
