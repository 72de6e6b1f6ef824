#pragma once

#include "plainsite.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

class BaseCell;

// The grid's cells, one slot of a pointer's size per site in site order.
// A slot holds either the pointer to a cell object or, in place, the handle
// of a plain fluid site (PlainSite, an object holding nothing but its
// virtual table pointer). The two are told apart by the slot's word: a
// handle's is the virtual table pointer every handle shares, which no cell
// object's address can equal. A handle lives as long as its slot holds it;
// its address is the slot's, so a handle finds its site from its address.
class CellSlots
{
public:
    CellSlots();

    std::size_t size() const { return places.size(); }
    bool empty() const { return places.empty(); }
    std::size_t capacity() const { return places.capacity(); }
    // n empty slots (null cells); handles in the old slots end with them.
    void assign(std::size_t n);
    void swap(CellSlots &other) noexcept;

    // The cell of site s: the stored pointer, or the address of the handle
    // the slot holds. Reads from several threads are safe while no thread
    // stores.
    BaseCell *operator[](std::size_t s) const
    {
        std::uintptr_t word;
        std::memcpy(&word, &places[s], sizeof word);
        if (word == handleWord)
            return std::launder(reinterpret_cast<PlainSite *>(const_cast<Slot *>(&places[s])));
        BaseCell *cell;
        std::memcpy(&cell, &places[s], sizeof cell);
        return cell;
    }
    // Stores cell at site s; the address of site s's own slot (handleAt)
    // forms the handle there, ending the cell pointer it held.
    void put(std::size_t s, BaseCell *cell)
    {
        if (cell == handleAt(s)) {
            ::new (static_cast<void *>(&places[s])) PlainSite;
            return;
        }
        std::memcpy(&places[s], &cell, sizeof cell);
    }
    // The address the handle of site s has while its slot holds one.
    BaseCell *handleAt(std::size_t s) const
    {
        return reinterpret_cast<PlainSite *>(const_cast<Slot *>(&places[s]));
    }
    // Whether the cell is a handle in these slots (its address lies in them).
    bool holds(const BaseCell *cell) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(cell);
        const auto first = reinterpret_cast<std::uintptr_t>(places.data());
        return at >= first && at < first + places.size() * sizeof(Slot);
    }
    // The first slot, for the handles' registry.
    const void *first() const { return places.data(); }
    // The slots read as cell pointers, for kernels that read only sites
    // that hold cell objects.
    BaseCell *const *pointers() const { return reinterpret_cast<BaseCell *const *>(places.data()); }
    // The cells of every site in order; there must be no handle.
    std::vector<BaseCell *> objects() const;

    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = BaseCell *;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = BaseCell *;
        Iterator(const CellSlots *cells, std::size_t s) : owner(cells), site(s) {}
        BaseCell *operator*() const { return (*owner)[site]; }
        Iterator &operator++()
        {
            ++site;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++site;
            return before;
        }
        bool operator==(const Iterator &other) const { return site == other.site; }
        bool operator!=(const Iterator &other) const { return site != other.site; }

    private:
        const CellSlots *owner;
        std::size_t site;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, places.size()); }

private:
    struct alignas(PlainSite) Slot {
        unsigned char bytes[sizeof(PlainSite)];
    };
    static_assert(sizeof(PlainSite) == sizeof(BaseCell *) && alignof(PlainSite) == alignof(BaseCell *),
                  "a handle must fit a cell pointer's slot");

    std::vector<Slot> places;
    // The word of every handle, read once from a handle of its own.
    std::uintptr_t handleWord;
};
